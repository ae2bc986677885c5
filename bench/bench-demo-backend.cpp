// brinvalk::demo
#include <benchmark/benchmark.h>

#include <fstream>

#include "backend/demo/broken_links.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_counts.hpp"
#include "backend/demo/page_query.hpp"

namespace demo = brinvalk::backend::demo;

namespace {

// Throughput in the first three benchmarks is iterations times this count, so items per second
// reads as pages per second.
constexpr std::uint64_t kPages = 1'000'000;

void count_filters_million(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(demo::count_filters(0, kPages));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPages));
}

// Scans from the first page with no sort or with the one captured at registration, so the gap
// between the two registered runs is what sorting adds.
void query(benchmark::State& state, std::optional<brinvalk::backend::TableSort> sort) {
  for (auto _ : state) benchmark::DoNotOptimize(demo::scan_pages(kPages, 0, "", sort));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPages));
}

// The broken-link list a million-page crawl builds once per revision.
void broken_links_million(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(demo::build_broken_links(kPages));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPages));
}

// Reads the first two fields of statm, which count pages rather than bytes. If the file cannot be
// read both stay 0, and the result is 0. The factor 4096 holds for kernels with 4 KiB pages.
std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// A staged million-page crawl with its counts done and one sorted view cached.
void staged_backend_memory(benchmark::State& state) {
  for (auto _ : state) {
    demo::DemoBackend b;
    auto rx = b.take_event_receiver();
    b.demo_stage_analysis(kPages);
    // Staging is waited for here: other events are dropped until the Finished state arrives, or
    // until the receiver yields nothing more.
    while (auto e = rx.blocking_recv()) {
      const auto* s = std::get_if<brinvalk::backend::CrawlEvent::State>(&e->value);
      if (s && s->state == brinvalk::core::CrawlState::Finished) break;
    }
    benchmark::DoNotOptimize(b.page_count({"internal.all", "", brinvalk::backend::TableSort{21, true}}));
    // Read while `b` is still alive, so the staged crawl and the sorted view count. The figure
    // covers the whole process and is in units of 1,000,000 bytes.
    state.counters["resident_MB"] = static_cast<double>(resident_bytes()) / 1e6;
  }
}

}  // namespace

BENCHMARK(count_filters_million)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, unsorted, std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(query, by_response_time, brinvalk::backend::TableSort{21, true})->Unit(benchmark::kMillisecond);
BENCHMARK(broken_links_million)->Unit(benchmark::kMillisecond);
BENCHMARK(staged_backend_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
