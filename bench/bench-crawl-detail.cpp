// brinvalk::screens
// The URL detail panel's figures: from choosing a row's URL to its detail
// shown, for 100 rows in turn, and the resident memory after them. On the
// demo backend, or on the crawl file that `bench-crawl-tables live` wrote.
//
//   bench-crawl-detail demo              (QT_QPA_PLATFORM offscreen, or under Xvfb)
//   bench-crawl-detail live <dir>        (<dir>/crawls/bench.brinvalk)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "backend/demo/demo_backend.hpp"
#include "backend/service_backend.hpp"
#include "i18n/locale.hpp"
#include "screens/crawl/detail/detail_panel.hpp"

namespace backend = brinvalk::backend;
namespace detail = brinvalk::desktop::screens::crawl::detail;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how long the detail panel takes to show a URL and how resident memory changes over many
// of them. main chooses the demo backend or a stored crawl and passes it to run, which collects
// the URLs first and then shows them one by one in a single panel. No event loop is running, so
// run processes the events itself; without that the panel would not leave its loading phase.
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  // Reached when the status file has no VmRSS line or cannot be opened. Otherwise stoull skips the
  // blanks after the label and stops at the unit.
  return 0;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int run(const backend::BackendHandle& b, const char* name) {
  const backend::TableQuery all{"internal.all", "", std::nullopt};
  const auto total = b->page_count(all);
  std::vector<std::string> urls;
  // The stride spreads the rows over the table: with 100,000 pages it takes rows 0, 7919, 15838
  // and so on, and k = 13 wraps round to 2947. An empty table yields no URLs.
  for (std::uint64_t k = 0; k < 100 && total > 0; ++k)
    urls.push_back(b->page_rows(all, (k * 7919) % total, 1).rows.at(0).url);
  detail::DetailPanel panel(b);
  panel.resize(1200, 360);
  panel.show();
  // Lets the first layout and paint happen before the memory reading and the first timing.
  QApplication::processEvents();
  const auto rss_before = resident_kib();
  std::vector<double> times;
  for (const auto& url : urls) {
    const auto t = Clock::now();
    panel.show_url(url);
    while (panel.state().phase == detail::DetailPanelState::Phase::Loading) QApplication::processEvents();
    QApplication::processEvents();  // the rebuilt body laid out and painted
    times.push_back(ms_since(t));
    // processEvents leaves deleteLater requests pending, so widgets released that way would pile
    // up and raise the closing memory figure. The call comes after the time is taken and is not
    // part of it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as the window's event loop does
  }
  std::sort(times.begin(), times.end());
  std::printf("%s: row chosen to detail shown over %zu rows: median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n",
              name, times.size(), times[times.size() / 2], times[times.size() * 9 / 10], times.back());
  std::printf("%s: resident memory %llu KiB before, %llu KiB after selecting %zu rows in turn\n", name,
              static_cast<unsigned long long>(rss_before), static_cast<unsigned long long>(resident_kib()),
              urls.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  brinvalk::desktop::i18n::init_locale();
  QApplication app(argc, argv);
  // Must follow the QApplication, which on Unix adopts the locale of the environment; otherwise
  // printf could write decimal commas.
  std::setlocale(LC_NUMERIC, "C");
  const std::string mode = argc > 1 ? argv[1] : "demo";
  if (mode == "demo") return run(backend::demo::new_demo_backend(), "demo");
  if (mode != "live" || argc < 3) {
    std::cerr << "usage: bench-crawl-detail demo | live <dir>\n";
    return 2;
  }
  const fs::path dir = argv[2];
  brinvalk::service::ServiceOptions options;
  options.data_dir = dir;
  auto opened = backend::open_service_for_gui(std::move(options));
  if (!opened) {
    std::cerr << opened.error() << "\n";
    return 1;
  }
  auto svc = *opened;
  if (auto ok = svc->open_stored_crawl((dir / "crawls" / "bench.brinvalk").string()); !ok) {
    std::cerr << ok.error() << "\n";
    return 1;
  }
  const int rc = run(svc, "live");
  // The panel is local to run and already destroyed here, so nothing of it still uses the service.
  svc->shutdown();
  return rc;
}
