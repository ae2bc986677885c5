// brinvalk::downloadscreen
// One edit of the download form (reading it, the glance, warnings, preset
// match and changed options), with and without the screen's widgets, and a
// refresh of the jobs column holding 200 running jobs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <thread>

#include "app/brinvalk_app.hpp"
#include "backend/demo/demo_backend.hpp"
#include "i18n/locale.hpp"
#include "screens/download/download_screen.hpp"

namespace {

using namespace brinvalk::desktop;
using namespace brinvalk::desktop::screens::download;

// The options and texts are made once, outside the timed loop. Each iteration reads the same form
// again and derives everything from that reading, so no iteration depends on the one before.
void FormEditLogic(benchmark::State& state) {
  auto options = apply_download_preset(brinvalk::core::default_mirror_options(), DownloadPreset::OfflineCopy);
  auto texts = form_texts(options);
  texts[FormInput::Urls] = "https://example.com/\nhttps://docs.example.org/blog/";
  for (auto _ : state) {
    auto read = read_form(texts, options);
    benchmark::DoNotOptimize(download_glance_summary(read.options));
    benchmark::DoNotOptimize(download_warnings(read.options));
    benchmark::DoNotOptimize(form_matches_preset(read.options));
    benchmark::DoNotOptimize(changed_download_options(read.options));
  }
}
BENCHMARK(FormEditLogic)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A shown main window on its download screen. The backend has a member initialiser, so it exists
// before the constructor body hands it to the app, and being declared before `app` it is destroyed
// after it. The screen must be installed before the app is built and looked up.
struct Window {
  Window() {
    install_download_screen();
    app = std::make_unique<app::BrinvalkApp>(backend, nullptr);
    app->resize(1480, 920);
    app->show();
    app->show_screen(app::ScreenId::Download);
    screen = dynamic_cast<DownloadScreen*>(app->screen(app::ScreenId::Download));
  }
  brinvalk::backend::BackendHandle backend = brinvalk::backend::demo::new_demo_backend();
  std::unique_ptr<app::BrinvalkApp> app;
  // Borrowed from `app`, which must outlive its use. The cast leaves it null if the screen
  // registered under that id is of another type.
  DownloadScreen* screen = nullptr;
};

// The window is built before the loop, so only the recalculation of the derived parts is timed.
void FormEditScreen(benchmark::State& state) {
  Window w;
  for (auto _ : state) w.screen->update_derived();
}
BENCHMARK(FormEditScreen)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void JobsRefresh200Running(benchmark::State& state) {
  Window w;
  brinvalk::core::MirrorOptions o;
  o.urls = {"https://shop.example/"};
  for (int i = 0; i < 200; ++i) (void)w.backend->start_download(o);
  // One refresh before timing, so the first measured one already replaces existing cards instead
  // of filling an empty column.
  w.screen->refresh_jobs();
  for (auto _ : state) {
    w.screen->refresh_jobs();  // a running job rebuilds every card
    // Events that the refresh posted, such as layout requests, are handled inside the timing, and
    // do not pile up from one iteration to the next.
    QApplication::processEvents();
  }
  state.counters["jobs"] = double(w.screen->jobs().size());
}
BENCHMARK(JobsRefresh200Running)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment, so the benchmark can also
  // be run on a real display. It must precede QApplication, which picks its platform plugin when
  // constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  brinvalk::desktop::i18n::init_locale();
  brinvalk::desktop::i18n::set_current_locale("en");
  QApplication app(argc, argv);
  // On Unix QApplication adopts the locale of the environment, so the numeric part is set back
  // after it; otherwise C functions could read and write decimals with a comma.
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
