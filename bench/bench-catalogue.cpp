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
  std::size_t packed_bytes = 0;
  for (const auto& [code, packed] : packed_tables()) packed_bytes += packed.size();
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["tables"] = static_cast<double>(packed_tables().size());
  state.counters["packed_bytes"] = static_cast<double>(packed_bytes);
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
