// brinvalk::translations
// The desktop program's start-up cost of its translation catalogue: every
// packed table read into its lookup table.
#include <benchmark/benchmark.h>

#include "i18n/catalogue.hpp"

using namespace brinvalk::desktop::i18n;

static void BM_BuildCatalogue(benchmark::State& state) {
  std::size_t entries = 0;
  for (auto _ : state) {
    Catalogue c = build_catalogue(packed_tables());
    entries = 0;
    for (const auto& [code, table] : c) entries += table.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
