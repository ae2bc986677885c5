// brinvalk::screens
// The AI pages screen on a crawl file of N cards (100,000 by default) over
// the live backend: the cards reload (first page and the six strip counts),
// the latency from a keystroke in the cards search to its applied result, and
// the frame time while scrolling the cards table (median, 95th percentile).
//
//   bench-ai-pages <dir> [cards]      (QT_QPA_PLATFORM offscreen, or under Xvfb)
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "backend/service_backend.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "i18n/locale.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"

namespace ai = brinvalk::desktop::screens::ai_pages;
namespace backend = brinvalk::backend;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes the samples by value because it sorts them, and needs at least one. Indexes round down: of
// 36 samples the percentile is the one at index 34, while of 20 it is index 19, the same as the
// maximum.
void report(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%s: median %.1f ms, 95th percentile %.1f ms, max %.1f ms (%zu samples)\n", name,
              times[times.size() / 2], times[times.size() * 95 / 100], times.back(), times.size());
}

// Fills the file with one page record and one card per index. Apart from built_at, the values
// derive from the index, so files of the same size hold comparable data. Throws when the store
// cannot be created or the cards cannot be replaced.
void make_crawl(const fs::path& path, int n) {
  auto config = brinvalk::core::default_crawl_config();
  config.start_urls = {"https://shop.test/"};
  auto store = brinvalk::store::CrawlStore::create(path.string(), config);
  if (!store) throw std::runtime_error(store.error().display());
  std::vector<brinvalk::core::Card> cards;
  cards.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    brinvalk::core::PageRecord r;
    r.url = "https://shop.test/p/" + std::to_string(i);
    r.is_internal = true;
    r.fetch.url = r.fetch.final_url = r.url;
    r.fetch.status = 200;
    r.fetch.status_text = "OK";
    r.fetch.content_type = "text/html; charset=utf-8";
    (void)(*store)->queue_page_with(r, {}, {});
    brinvalk::core::Card c;
    c.url = r.url;
    c.kind = i % 3 == 0 ? brinvalk::core::CardKind::Page : brinvalk::core::CardKind::Product;
    c.title = "Product " + std::to_string(i) + " of the shop";
    // The remainders spread the cards over different counts: missing_openai runs from 0 to 3 and
    // missing_merchant from 0 to 2. Both are 0 at every twelfth card, which is then ready for
    // both.
    c.missing_openai = static_cast<std::uint32_t>(i % 4);
    c.missing_merchant = static_cast<std::uint32_t>(i % 3);
    c.not_found = static_cast<std::uint32_t>(i % 5 == 0);
    c.proposals = static_cast<std::uint32_t>(i % 97 == 0);
    c.ready_openai = c.missing_openai == 0;
    c.ready_merchant = c.missing_merchant == 0;
    c.has_html = true;
    // Runs from 0 to 0.999 and repeats every 1000 cards, so larger files contain many equal ranks.
    c.internal_rank = (i % 1000) / 1000.0;
    c.built_at = brinvalk::core::DateTime::now();
    cards.push_back(std::move(c));
  }
  (void)(*store)->flush();
  if (auto ok = (*store)->replace_cards(cards); !ok) throw std::runtime_error(ok.error().display());
  (void)(*store)->set_state(brinvalk::core::CrawlState::Finished);
}

// Runs the event loop until `done` holds (at most 30 s).
template <class F>
void wait_for(F done) {
  // Tests the condition before running any events, so one that already holds returns at once.
  // Reaching the limit raises no error: a sample near 30000 ms means the condition was not met in
  // time.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

int run(const fs::path& dir, int n) {
  fs::create_directories(dir / "crawls");
  const auto file = dir / "crawls" / ("cards-" + std::to_string(n) + ".brinvalk");
  // The count is part of the file name, so each size has its own file and later runs reuse it.
  // After a change to make_crawl, delete the old files or they will still be measured.
  if (!fs::exists(file)) {
    const auto t = Clock::now();
    make_crawl(file, n);
    std::printf("crawl file of %d cards written in %.0f ms\n", n, ms_since(t));
  }
  brinvalk::service::ServiceOptions options;
  options.data_dir = dir;
  auto opened = backend::open_service_for_gui(std::move(options));
  if (!opened) {
    std::cerr << opened.error() << "\n";
    return 1;
  }
  auto svc = *opened;
  if (auto ok = svc->open_stored_crawl(file.string()); !ok) {
    std::cerr << ok.error() << "\n";
    return 1;
  }
  ai::AiPagesScreen screen(brinvalk::desktop::app::ScreenId::AiPages, svc, nullptr);
  screen.resize(1480, 900);
  screen.show();
  screen.activated();
  // Keeps the first load out of the reload samples. The row test also holds the wait while no rows
  // have arrived, even if the loading flag is not set.
  wait_for([&] { return !screen.cards_loading() && screen.cards_model()->rowCount() > 0; });
  std::printf("cards: %llu\n", static_cast<unsigned long long>(screen.cards_model()->total_rows()));

  std::vector<double> reloads;
  for (int k = 0; k < 20; ++k) {
    const auto t = Clock::now();
    screen.reload_cards();
    // Each reload finishes before the next starts, so samples do not overlap.
    wait_for([&] { return !screen.cards_loading(); });
    reloads.push_back(ms_since(t));
  }
  report("reload (first 160 rows and six counts)", reloads);

  // One keystroke at a time, each waited for: typing "p/1234", then deleting it.
  std::vector<double> keys;
  const QString word = "p/1234";
  // A round gives 12 samples: six while typing from "p" to "p/1234", six while deleting. It ends
  // on an empty search, so the next round starts from the unfiltered table; three rounds make 36.
  for (int round = 0; round < 3; ++round) {
    for (int len = 1; len <= word.size(); ++len) {
      const auto t = Clock::now();
      screen.cards_search()->setText(word.left(len));
      wait_for([&] { return !screen.cards_loading(); });
      keys.push_back(ms_since(t));
    }
    for (int len = word.size() - 1; len >= 0; --len) {
      const auto t = Clock::now();
      screen.cards_search()->setText(word.left(len));
      wait_for([&] { return !screen.cards_loading(); });
      keys.push_back(ms_since(t));
    }
  }
  report("keystroke to applied result", keys);

  // Scrolling: one jump a frame across the table; a frame is the event loop
  // pass that repaints the rows in view (placeholders while a window loads).
  auto* view = screen.cards_table()->view();
  auto* bar = view->verticalScrollBar();
  std::vector<double> frames;
  for (int step = 0; step < 600; ++step) {
    // Scatters the jumps over the whole range: with a maximum of 10000, step 300 lands on 6700 and
    // step 301 on 2189. The lower bound of 1 prevents a division by zero when there is nothing to
    // scroll.
    const int value = static_cast<int>((static_cast<long long>(step) * 7919 * 31) % std::max(bar->maximum(), 1));
    const auto t = Clock::now();
    // The first 300 steps move evenly by 40, up to 11960, and the rest use the scattered value. Qt
    // clamps a value beyond the bar's range.
    bar->setValue(step < 300 ? step * 40 : value);
    // repaint() paints before it returns, so the sample includes the drawing; update() would leave
    // it to a later event loop pass.
    view->viewport()->repaint();
    frames.push_back(ms_since(t));
    // Events run after the sample is taken, so the work they trigger is not part of the frame
    // time.
    QApplication::processEvents();
  }
  // Lets an outstanding window load settle before the cached rows are counted.
  wait_for([&] { return !screen.cards_model()->pending_window(); });
  report("frame while scrolling the cards table", frames);
  std::printf("rows cached after scrolling: %zu\n", screen.cards_model()->cached_rows());
  svc->shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  brinvalk::desktop::i18n::init_locale();
  QApplication app(argc, argv);
  // Checked after QApplication is built, which removes the options Qt recognises from argc and
  // argv, so the count covers the program's own arguments.
  if (argc < 2) {
    std::cerr << "usage: bench-ai-pages <dir> [cards]\n";
    return 2;
  }
  return run(argv[1], argc > 2 ? std::atoi(argv[2]) : 100000);
}
