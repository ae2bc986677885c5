// brinvalk::service brinvalk::store brinvalk::parse brinvalk::analysis brinvalk::core
// Two steps of the desktop's background jobs on real-sized crawl files: the
// card step over the JDK 17 API pages (Debian openjdk-17-doc, parsed and
// stored with their HTML, about 10,000 pages), reported in pages per second,
// and the issue page count with and without an exclusion pattern over a
// crawl file of 100,000 pages of which a third carry the finding.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "brinvalk/parse/parse.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/store/crawl_store.hpp"

using namespace brinvalk;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDocs = "/usr/share/doc/openjdk-17-doc/api";

// The directory is made on the first call and the same path is returned from then on. mkdtemp
// writes the final name over the X characters, so the template has to be a mutable string. main
// calls this too, to find what to delete.
fs::path scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "bench-job-steps-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

// A failed create is thrown, not returned, because the callers are initialisers of static
// variables that must end up with a usable store.
std::shared_ptr<store::CrawlStore> new_store(const std::string& name) {
  auto config = core::default_crawl_config();
  config.start_urls = {"http://127.0.0.1/"};
  config.store_html = true;
  auto store = store::CrawlStore::create((scratch() / name).string(), config);
  if (!store) throw std::runtime_error(store.error().display());
  return std::move(*store);
}

// The library may call a benchmark function several times while it settles the iteration count.
// The static keeps the parsing of the whole tree to one run, outside the timed loop. If the
// initialiser throws, the next call tries again.
store::CrawlStore& jdk_store() {
  static const std::shared_ptr<store::CrawlStore> store = [] {
    auto s = new_store("jdk.brinvalk");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(kDocs))
      if (e.path().extension() == ".html") files.push_back(e.path());
    // Directory iteration has no defined order, so sorting fixes the order in which pages are
    // queued.
    std::sort(files.begin(), files.end());
    const auto config = s->config();
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      core::PageRecord r;
      r.url = "http://127.0.0.1/" + fs::relative(f, kDocs).string();
      r.is_internal = true;
      r.resource_type = core::ResourceType::Html;
      r.fetch.url = r.fetch.final_url = r.url;
      r.fetch.status = 200;
      r.fetch.content_type = "text/html";
      r.fetch.body = ss.str();
      r.data = parse::parse_page(r.fetch, config);
      if (!s->queue_page(r)) throw std::runtime_error("queue_page");
    }
    // Pages are only queued in the loop above. The store is handed out after one flush has
    // succeeded, so a failure shows up here and not in the measurements.
    if (!s->flush()) throw std::runtime_error("flush");
    return s;
  }();
  return *store;
}

store::CrawlStore& issue_store() {
  static const std::shared_ptr<store::CrawlStore> store = [] {
    auto s = new_store("issues.brinvalk");
    std::vector<core::Issue> issues;
    for (int i = 0; i < 100000; ++i) {
      core::PageRecord r;
      // Every tenth page goes under wp-admin/, which makes 10,000, and every third gets the
      // finding below, which makes 33,334. Both hold where i is a multiple of 30, so 3,334 pages
      // with the finding lie under wp-admin/.
      r.url = std::string("http://127.0.0.1/") + (i % 10 == 0 ? "wp-admin/" : "p/") + std::to_string(i);
      r.is_internal = true;
      r.resource_type = core::ResourceType::Html;
      r.fetch.url = r.fetch.final_url = r.url;
      r.fetch.status = 200;
      r.fetch.content_type = "text/html";
      r.data = core::PageData{};
      if (!s->queue_page(r)) throw std::runtime_error("queue_page");
      if (i % 3 == 0) issues.push_back({"page_titles.missing", r.url, std::nullopt});
    }
    if (!s->queue_issues(issues) || !s->flush()) throw std::runtime_error("issues");
    return s;
  }();
  return *store;
}

void CardStep(benchmark::State& state) {
  // The check has to come before jdk_store, whose directory iterator throws when the path does not
  // exist.
  if (!fs::exists(kDocs)) return state.SkipWithError("install openjdk-17-doc (scripts/install-deps)");
  auto& store = jdk_store();
  std::atomic<bool> cancel{false};
  std::int64_t pages = 0;
  for (auto _ : state) {
    // A new build for each iteration starts with no cards, so one pass does not add to the result
    // of the one before.
    service::cards::CardBuild build(cancel);
    std::int64_t seen = 0;
    auto ok = store.for_each_page_record([&](const core::PageRecord& p) {
      ++seen;
      return service::cards::build_card_for_page(build, store, p);
    });
    // The walk's own result and the flag on the build are checked separately, and either one ends
    // the benchmark with an error.
    if (!ok || build.failed) return state.SkipWithError("card step failed");
    benchmark::DoNotOptimize(build.cards.data());
    pages += seen;
  }
  // kIsRate divides the total by the measured time, which is wall time because of UseRealTime.
  // Three passes over 10,000 pages in 6 seconds would show 5,000.
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}

void IssueCount(benchmark::State& state) {
  auto& store = issue_store();
  // The set is built once before the loop, so only the counting is timed. Argument 0 gives an
  // empty pattern list and 1 gives the single wp-admin pattern.
  auto exclusions = service::queries::build_exclusion_set(
      state.range(0) ? std::vector<std::string>{"/wp-admin/"} : std::vector<std::string>{});
  const std::vector<std::string> ids = {"page_titles.missing"};
  for (auto _ : state) {
    auto n = service::queries::count_issue_group_urls(*exclusions, store, ids);
    if (!n) return state.SkipWithError("count failed");
    state.counters["pages"] = static_cast<double>(*n);
  }
}

BENCHMARK(CardStep)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(IssueCount)->Arg(0)->Arg(1)->ArgName("excluding")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A main of its own, in place of BENCHMARK_MAIN, gives a point after the last run at which the
// scratch directory can go. The error_code overload keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
}
