// brinvalk::screens brinvalk::testkit
// The crawl tables' figures: scrolling the million-page demo table (frames
// and jumps, as the screenshot script's fps step counts them), and on a live
// crawl file of N pages the answer times of the pages and broken-links
// windows and the resident memory after scrolling the pages table end to end,
// and the crawl screen's overview reload for each right-panel tab.
//
//   bench-crawl-tables scroll [seconds]      (QT_QPA_PLATFORM offscreen, or under Xvfb)
//   bench-crawl-tables live <pages> <dir>
//   bench-crawl-tables overview <pages> <dir>        (on the crawl file)
//   bench-crawl-tables overview-crawl <pages> <dir>  (while crawling a loopback site)
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "backend/demo/demo_backend.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "i18n/locale.hpp"
#include "screens/crawl/panel/overview_load.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screens/crawl/tables/pages_model.hpp"

namespace tables = brinvalk::desktop::screens::crawl::tables;
namespace backend = brinvalk::backend;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Four measurements, chosen by the first argument. scroll jumps about in a demo table and counts
// paint events; live times row windows of a crawl file and scrolls its pages table to the end;
// overview times the crawl screen's reload on such a file, and overview_crawl does so while a
// local server is being crawled. live and overview get their backend from open_crawl, which has
// make_crawl write the file when there is none. Durations are collected in milliseconds and
// sorted, so that medians and maxima can be read off by index.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(std::uint64_t& frames) : frames_(frames) {}
  // Returning false passes the event on to the viewport; returning true would swallow the paint
  // that is being counted.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++frames_;
    return false;
  }

 private:
  // Refers to the caller's variable, which must outlive the filter. scroll declares frames before
  // the counter for this reason.
  std::uint64_t& frames_;
};

// Gives 0 when no VmRSS line can be read.
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int scroll(int seconds) {
  auto demo = backend::demo::new_demo_backend();
  // The stage runs on its own, so the loop below polls every 20 ms and the model is created only
  // once the crawl reads Finished.
  demo->demo_stage_analysis(1'000'000);
  while (demo->crawl_state() != backend::CrawlState::Finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto* model = new tables::PagesModel(demo);
  tables::PagedTable table(model);
  table.resize(1480, 800);
  table.show();
  model->reload(false);
  // Rows reach the model through the event loop, so events are processed until the first ones
  // arrive, for 10 seconds at most. Starting earlier would time jumps in an empty table.
  QElapsedTimer wait;
  wait.start();
  while (model->rowCount() == 0 && wait.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::uint64_t frames = 0, jumps = 0;
  std::size_t most_cached = 0;
  PaintCounter counter(frames);
  table.view()->viewport()->installEventFilter(&counter);
  QElapsedTimer clock;
  clock.start();
  QTimer timer;
  // The handler captures locals by reference, which holds because it runs only inside the exec()
  // call below. It also ends that call once the time is up.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (clock.elapsed() >= seconds * 1000) {
      QApplication::quit();
      return;
    }
    ++jumps;
    auto* bar = table.view()->verticalScrollBar();
    // Successive jumps land far apart, so neighbouring rows seldom help: jump 1 goes to 7919, and
    // jump 114 wraps from 902,766 to 2766. The second remainder keeps the value below the bar's
    // maximum, and max() avoids a division by zero while the bar has no range.
    bar->setValue(static_cast<int>((jumps * 7919) % 900000) % std::max(bar->maximum(), 1));
    most_cached = std::max(most_cached, model->cached_rows());
  });
  // Asks for up to 500 jumps a second. Qt merges pending repaints, so the frame count can stay
  // below the jump count.
  timer.start(2);
  QApplication::exec();
  // 600 frames in 10 seconds, for instance, print as 60 fps and 16.7 ms a frame; with no frames
  // the frame time prints as 0.0.
  std::printf("scroll benchmark: %llu frames in %ds = %.0f fps (frame time %.1f ms), %llu jumps, cache at most %zu rows\n",
              static_cast<unsigned long long>(frames), seconds, double(frames) / seconds,
              frames ? 1000.0 * seconds / double(frames) : 0.0, static_cast<unsigned long long>(jumps), most_cached);
  return 0;
}

// Writes a finished crawl whose pages depend only on their index, and throws with the store's
// message if the file cannot be created.
void make_crawl(const fs::path& path, int pages) {
  auto config = brinvalk::core::default_crawl_config();
  config.start_urls = {"https://site.test/"};
  auto store = brinvalk::store::CrawlStore::create(path.string(), config);
  if (!store) throw std::runtime_error(store.error().display());
  for (int i = 0; i < pages; ++i) {
    brinvalk::core::PageRecord r;
    r.url = "https://site.test/p/" + std::to_string(i);
    r.is_internal = true;
    r.fetch.url = r.fetch.final_url = r.url;
    // Pages 49, 99, 149 and so on answer 404, one in fifty.
    r.fetch.status = i % 50 == 49 ? 404 : 200;
    r.fetch.status_text = r.fetch.status == 200 ? "OK" : "Not Found";
    r.fetch.content_type = "text/html; charset=utf-8";
    r.fetch.response_ms = static_cast<std::uint32_t>(i % 4000);
    brinvalk::core::PageData d;
    d.titles = {"Page " + std::to_string(i) + " of the shop"};
    d.word_count = static_cast<std::uint32_t>(200 + i % 900);
    r.data = d;
    std::vector<brinvalk::core::Link> links;
    // The step of 49 makes some links hit the 404 pages: page 0 links to 49, page 1 to 99 and page
    // 2 to 149. With 1000 pages that is 20 missing pages and 60 links to them. The remainder wraps
    // links past the end back to the start.
    for (int k = 1; k <= 3; ++k) {
      brinvalk::core::Link l;
      l.from = r.url;
      l.to = "https://site.test/p/" + std::to_string((i + k * 49) % pages);
      l.anchor = "link " + std::to_string(k);
      links.push_back(l);
    }
    (void)(*store)->queue_page_with(r, links, {});
  }
  (void)(*store)->flush();
  (void)(*store)->set_state(brinvalk::core::CrawlState::Finished);
}

std::shared_ptr<backend::ServiceBackend> open_crawl(int pages, const fs::path& dir);

// The reload's backend calls as the screen makes them, for each right tab.
int overview(int pages, const fs::path& dir) {
  auto svc = open_crawl(pages, dir);
  if (!svc) return 1;
  namespace crawl = brinvalk::desktop::screens::crawl;
  using crawl::RightTab;
  const std::pair<const char*, RightTab> tabs[] = {{"Summary", RightTab::Summary},
                                                   {"Findings", RightTab::Findings},
                                                   {"Folders", RightTab::Folders},
                                                   {"Speed", RightTab::Speed},
                                                   {"Bots", RightTab::Bots}};
  for (const auto& [name, tab] : tabs) {
    std::vector<double> times;
    for (int k = 0; k < 20; ++k) {
      const auto t = Clock::now();
      auto o = crawl::load_overview(*svc, tab);
      times.push_back(ms_since(t));
      if (o.filter_counts.empty()) std::cerr << "no counts\n";
    }
    std::sort(times.begin(), times.end());
    // Of the 20 sorted samples, index 10 serves as the median, 18 as the 90th percentile and 19 as
    // the maximum.
    std::printf("overview reload, %s tab: median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n", name,
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());
  }
  svc->shutdown();
  return 0;
}

// A site of `pages` pages, each linking to ten further ones, crawled while
// the overview reload runs once a second for each right tab in turn.
int overview_crawl(int pages, const fs::path& dir) {
  namespace crawl = brinvalk::desktop::screens::crawl;
  using crawl::RightTab;
  // Declared before the service so that it is destroyed after it, and the crawl has a server for
  // as long as it runs.
  brinvalk::testkit::HttpServer server;
  server.fallback([pages](const brinvalk::testkit::Request& req) {
    const std::string path = req.path();
    // The number after the last slash identifies the page, so "/s13/53" is page 53; the folder
    // part plays no role in the answer. The root is page 0.
    const long n = path == "/" ? 0 : std::atol(path.c_str() + path.rfind('/') + 1);
    std::string body = "<html><head><title>Page " + std::to_string(n) + "</title></head><body><h1>Page</h1><p>Words.</p>";
    // Forms a tree: page 0 links to 1 to 10, page 1 to 11 to 20, page 5 to 51 to 60. Each number
    // below the limit thus has exactly one parent and can be reached from the root. The folder is
    // the number modulo 40, which gives the site structure up to 40 folders to group.
    for (long k = n * 10 + 1; k <= n * 10 + 10 && k < pages; ++k)
      body += "<a href=\"/s" + std::to_string(k % 40) + "/" + std::to_string(k) + "\">" + std::to_string(k) + "</a>";
    return brinvalk::testkit::Response::html(body + "</body></html>");
  });
  fs::create_directories(dir);
  brinvalk::service::ServiceOptions options;
  options.data_dir = dir;
  auto opened = backend::open_service_for_gui(std::move(options));
  if (!opened) return 1;
  auto svc = *opened;
  auto config = brinvalk::core::default_crawl_config();
  config.start_urls = {server.url("/")};
  config.max_urls = static_cast<std::uint64_t>(pages);
  config.threads = 16;
  config.crawl_images = config.crawl_css = config.crawl_js = false;
  if (!svc->start_crawl(config)) return 1;
  // The k % 4 below must match the number of entries here.
  const std::pair<const char*, RightTab> tabs[] = {
      {"Summary", RightTab::Summary}, {"Findings", RightTab::Findings}, {"Folders", RightTab::Folders},
      {"Speed", RightTab::Speed}};
  std::map<std::string, std::vector<std::pair<std::uint64_t, double>>> times;
  const auto start = Clock::now();
  // The k == 0 case guarantees one round even if the crawl is not active at the first check, for
  // example because it has already ended.
  for (int k = 0; backend::is_active(svc->crawl_state()) || k == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto& [name, tab] = tabs[k % 4];
    // Read before the reload, so each sample is filed under the page count at which it began.
    const auto crawled = svc->progress_snapshot().crawled;
    const auto t = Clock::now();
    (void)crawl::load_overview(*svc, tab);
    times[name].push_back({crawled, ms_since(t)});
    // Which call the time goes to, every fourth round.
    if (k % 4 == 3) {
      std::string line;
      // Runs the call at once, drops its result and appends its name and time to the line. The
      // probes start after the round's reload time is stored, so they do not count towards a tab's
      // figures.
      const auto part = [&](const char* call, auto&& f) {
        const auto t0 = Clock::now();
        (void)f();
        char buf[64];
        std::snprintf(buf, sizeof buf, " %s %.0f ms", call, ms_since(t0));
        line += buf;
      };
      part("filter_counts", [&] { return svc->filter_counts(); });
      part("findings_overview", [&] { return svc->findings_overview(); });
      part("site_structure", [&] { return svc->site_structure(); });
      part("response_time_buckets", [&] { return svc->response_time_buckets(); });
      part("broken_link_count", [&] { return svc->broken_link_count(); });
      part("link_opportunity_count", [&] { return svc->link_opportunity_count(); });
      part("bot_hits_summary", [&] { return svc->bot_hits_summary(); });
      part("health_summary", [&] { return svc->health_summary(); });
      std::printf("at %llu pages:%s\n", static_cast<unsigned long long>(crawled), line.c_str());
    }
  }
  // The end is noticed only between rounds, so the figure includes the rest of the last round,
  // with its one-second sleep and its reload.
  std::printf("crawl of %d pages took %.0f s\n", pages, ms_since(start) / 1000);
  // A tab gets an entry only together with its first sample, so no list here is empty. In a short
  // crawl some tabs may be absent.
  for (const auto& [name, list] : times) {
    std::vector<double> late, all;
    for (const auto& [crawled, ms] : list) {
      all.push_back(ms);
      // Doubling the count avoids halving an odd page total: with 10,000 pages, samples from 5000
      // crawled pages on count as late. There may be none, and the line then prints 0.0.
      if (crawled * 2 >= static_cast<std::uint64_t>(pages)) late.push_back(ms);
    }
    std::sort(all.begin(), all.end());
    std::sort(late.begin(), late.end());
    std::printf("overview reload during the crawl, %s tab: median %.1f ms, max %.1f ms; past half the pages median %.1f ms, "
                "max %.1f ms (%zu runs)\n",
                name.c_str(), all[all.size() / 2], all.back(), late.empty() ? 0.0 : late[late.size() / 2],
                late.empty() ? 0.0 : late.back(), all.size());
  }
  svc->shutdown();
  return 0;
}

// Returns null after printing the error when the service or the crawl cannot be opened. The caller
// has to call shutdown() on the result.
std::shared_ptr<backend::ServiceBackend> open_crawl(int pages, const fs::path& dir) {
  fs::create_directories(dir / "crawls");
  const auto file = dir / "crawls" / "bench.brinvalk";
  // A file already present is used whatever its size, so another page count needs another folder.
  if (!fs::exists(file)) {
    const auto t = Clock::now();
    make_crawl(file, pages);
    std::printf("crawl file of %d pages written in %.0f ms\n", pages, ms_since(t));
  }
  brinvalk::service::ServiceOptions options;
  options.data_dir = dir;
  auto opened = backend::open_service_for_gui(std::move(options));
  if (!opened) {
    std::cerr << opened.error() << "\n";
    return nullptr;
  }
  if (auto ok = (*opened)->open_stored_crawl(file.string()); !ok) {
    std::cerr << ok.error() << "\n";
    return nullptr;
  }
  return *opened;
}

int live(int pages, const fs::path& dir) {
  auto svc = open_crawl(pages, dir);
  if (!svc) return 1;
  const backend::TableQuery all{"internal.all", "", std::nullopt};
  // Times 40 windows through the given fetch call; total only limits the offsets and appears in
  // the printed line.
  auto time_windows = [&](const char* name, auto&& fetch, std::uint64_t total) {
    std::vector<double> times;
    for (int k = 0; k < 40; ++k) {
      // The stride comes to 102,947 rows, so each window lies far from the last. With 1,000,000
      // rows, k = 10 wraps to 29,630. Subtracting 160 keeps the window inside the table, and a
      // table of 160 rows or fewer is read from row 0.
      const std::uint64_t offset = total > 160 ? (static_cast<std::uint64_t>(k) * 7919 * 13) % (total - 160) : 0;
      const auto t = Clock::now();
      fetch(offset);
      times.push_back(ms_since(t));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: 160-row window answer median %.1f ms, 90th percentile %.1f ms, max %.1f ms (total %llu rows)\n",
                name, times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
                static_cast<unsigned long long>(total));
  };
  auto t = Clock::now();
  const auto total = svc->page_count(all);
  std::printf("pages count probe: %.1f ms\n", ms_since(t));
  time_windows("pages table", [&](std::uint64_t o) { (void)svc->page_rows(all, o, 160); }, total);
  backend::BrokenLinkQuery broken;
  t = Clock::now();
  // Asks for zero rows because only the total is wanted, so the probe times the count and no row
  // window.
  const auto broken_total = svc->broken_link_rows(broken, 0, 0).total;
  std::printf("broken-links count probe: %.1f ms\n", ms_since(t));
  time_windows("broken-links table", [&](std::uint64_t o) { (void)svc->broken_link_rows(broken, o, 160); }, broken_total);

  // The pages table scrolled end to end through its model and view.
  const auto rss_before = resident_kib();
  auto* model = new tables::PagesModel(svc);
  tables::PagedTable table(model);
  table.resize(1480, 800);
  table.show();
  model->reload(false);
  QElapsedTimer wait;
  wait.start();
  while (model->rowCount() == 0 && wait.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  auto* bar = table.view()->verticalScrollBar();
  t = Clock::now();
  // Every stop waits until its window has been answered, up to 5 seconds; moving on at once would
  // let the view skip windows, and the memory figure would not stand for the whole table.
  for (int v = 0; v <= bar->maximum(); v += 25) {
    bar->setValue(v);
    QElapsedTimer settle;
    settle.start();
    while (model->pending_window() && settle.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 2);
    // Paints the rows that have just arrived before the next move.
    QApplication::processEvents();
  }
  std::printf("scrolled %d rows end to end in %.1f s; cache %zu rows; resident memory %llu MiB (before the table %llu MiB)\n",
              model->rowCount(), ms_since(t) / 1000, model->cached_rows(),
              static_cast<unsigned long long>(resident_kib() / 1024), static_cast<unsigned long long>(rss_before / 1024));
  svc->shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  brinvalk::desktop::i18n::init_locale();
  QApplication app(argc, argv);
  // Placed after the QApplication, which on Unix takes over the environment's locale, so that
  // printed figures keep a decimal point.
  std::setlocale(LC_NUMERIC, "C");
  const std::string mode = argc > 1 ? argv[1] : "scroll";
  if (mode == "scroll") return scroll(argc > 2 ? std::atoi(argv[2]) : 10);
  // The other modes need both a page count and a folder; with fewer arguments control falls
  // through to the usage text and exit code 2.
  if (mode == "live" && argc > 3) return live(std::atoi(argv[2]), argv[3]);
  if (mode == "overview" && argc > 3) return overview(std::atoi(argv[2]), argv[3]);
  if (mode == "overview-crawl" && argc > 3) return overview_crawl(std::atoi(argv[2]), argv[3]);
  std::cerr << "usage: bench-crawl-tables scroll [seconds] | live <pages> <dir> | overview[-crawl] <pages> <dir>\n";
  return 2;
}
