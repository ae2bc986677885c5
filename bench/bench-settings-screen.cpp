// brinvalk::settings brinvalk::demo
// The settings screen on the demo backend: what one app tick's status
// refresh costs the UI thread, and opening the MCP section by name until it
// is painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>

#include "backend/demo/demo_backend.hpp"
#include "i18n/locale.hpp"
#include "screens/settings/settings_screen.hpp"

using namespace brinvalk::desktop;

namespace {

screens::settings::SettingsScreen& screen() {
  static auto* s = [] {
    auto* w = new screens::settings::SettingsScreen(brinvalk::backend::demo::new_demo_backend());
    w->resize(1200, 860);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *s;
}

void wait_for_job(screens::settings::SettingsScreen& s) {
  QEventLoop loop;
  QObject::connect(&s, &screens::settings::SettingsScreen::job_applied, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_StatusRefreshOnTheUiThread(benchmark::State& state) {
  auto& s = screen();
  s.open_section_by_name("mcp");
  for (auto _ : state) {
    s.refresh();  // the tick's part: it only starts the read
    state.PauseTiming();
    wait_for_job(s);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StatusRefreshOnTheUiThread)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_OpenMcpSectionUntilPainted(benchmark::State& state) {
  auto& s = screen();
  for (auto _ : state) {
    s.open_section_by_name("appearance");
    s.repaint();
    QElapsedTimer t;
    t.start();
    s.open_section_by_name("mcp");
    s.repaint();
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_OpenMcpSectionUntilPainted)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  i18n::init_locale();
  i18n::set_current_locale("en");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
