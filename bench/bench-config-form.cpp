// brinvalk::configform
// The crawl configuration form with 500 custom rules (200 searches, 150
// extractors, 150 scripts): building its twelve pages, and Apply's read-back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "i18n/locale.hpp"
#include "screens/config/config_form.hpp"

using namespace brinvalk;
using namespace brinvalk::desktop::screens::config;

// Times the configuration form both ways: filled from a config with many rules, and read back into
// a config. The two benchmarks share the generated rules, but building makes and destroys a form
// inside the timed loop, while read-back reuses one form made before it. main sets the platform
// and the locale first and keeps the QApplication alive while the benchmarks run.
static core::CrawlConfig config_with_rules() {
  auto c = core::default_crawl_config();
  for (int i = 0; i < 200; ++i)
    c.custom_searches.push_back({"search " + std::to_string(i), "price[0-9]+ " + std::to_string(i), i % 2 == 0, true});
  // Every third extractor, 50 of the 150, carries "href" and the others no value, so both states
  // of the optional field pass through the form.
  for (int i = 0; i < 150; ++i)
    c.custom_extractors.push_back({"field " + std::to_string(i), core::ExtractorKind::CssPath,
                                   ".product .f" + std::to_string(i), i % 3 == 0 ? std::optional<std::string>("href")
                                                                                 : std::nullopt});
  for (int i = 0; i < 150; ++i)
    c.custom_scripts.push_back({"script " + std::to_string(i), "return document.querySelectorAll('h" +
                                                                   std::to_string(i % 6 + 1) + "').length;",
                                false});
  return c;
}

static void BM_BuildForm(benchmark::State& state) {
  const auto config = config_with_rules();
  for (auto _ : state) {
    ConfigForm form(config);
    benchmark::DoNotOptimize(form.state().searches.data());
  }
}
// One iteration per repetition makes each of the 20 samples a single build, so the reported median
// and deviation describe separate builds.
BENCHMARK(BM_BuildForm)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

static void BM_ApplyReadBack(benchmark::State& state) {
  ConfigForm form(config_with_rules());
  for (auto _ : state) {
    auto c = form.read_back();
    if (!c) state.SkipWithError(c.error().c_str());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ApplyReadBack)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform when constructed. The final 0
  // leaves a value set by the caller in place.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  desktop::i18n::init_locale();
  desktop::i18n::set_current_locale("en");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
