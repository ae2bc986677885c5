// brinvalk::analysis brinvalk::core brinvalk::parse
// The duplicate search of the post-crawl analysis at the default threshold
// (0.85) on 100,000, 300,000 and 1,000,000 pages like those of make-site:
// 300 words drawn from 32 and a title; every page's print is the SimHash
// of its text, so prints are about as spread as on that site, and its
// title, description and heading are its own. Reports the
// wall time per run on all CPUs.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <thread>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/analysis/post/duplicates.hpp"

namespace {

using namespace brinvalk::analysis;

const std::vector<post::PageSummary>& pages_of(std::size_t n) {
  static std::map<std::size_t, std::vector<post::PageSummary>> made;
  auto& pages = made[n];
  if (!pages.empty()) return pages;
  static const char* const kWords[] = {
      "alpha",   "beta",  "gamma", "delta", "epsilon", "zeta",    "eta",   "theta",  "iota",   "kappa",  "lambda",
      "mu",      "nu",    "xi",    "omicron", "pi",    "rho",     "sigma", "tau",    "upsilon", "phi",   "chi",
      "psi",     "omega", "coffee", "grinder", "roast", "bean",   "espresso", "filter", "kettle", "water"};
  pages.resize(n);
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> pool;
  for (unsigned w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      std::mt19937_64 rng(w + 1);
      for (std::size_t i = w; i < n; i += workers) {
        std::string text = "Page " + std::to_string(i) + " about " + kWords[rng() % 32] + " Heading " + std::to_string(i);
        for (int k = 0; k < 300; ++k) (text += ' ') += kWords[rng() % 32];
        auto& s = pages[i];
        s.url = "https://s/s" + std::to_string(i / 1000) + "/p" + std::to_string(i) + ".html";
        s.flags = post::kFlagInternal | post::kFlagHtml | post::kFlagIndexable | post::kFlagCandidate;
        s.status = 200;
        s.depth = static_cast<std::uint32_t>(rng() % 8);
        s.word_count = 305;
        s.content_key = rng() | 1;
        // Every page its own title, description and heading, as there.
        s.title_key = rng() | 1;
        s.description_key = rng() | 1;
        s.h1_key = rng() | 1;
        s.simhash = text::simhash64(text);
      }
    });
  pool.clear();
  return pages;
}

void BM_Duplicates(benchmark::State& state) {
  const auto& pages = pages_of(static_cast<std::size_t>(state.range(0)));
  std::size_t near = 0;
  for (auto _ : state) {
    post::Findings findings;
    const auto sets = dup::find_duplicates(pages, findings, 0.85);
    near = 0;
    for (const auto p : sets.near_duplicate_of) near += p != post::kNoPage;
    benchmark::DoNotOptimize(findings);
  }
  state.counters["near"] = static_cast<double>(near);
}
BENCHMARK(BM_Duplicates)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
