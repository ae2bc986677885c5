// The crawl screen of the real window while a crawl of a loopback site runs:
// the site holds its later pages until the test lets them go, so the crawl
// moves only when the test says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <set>

#include "../backend/backend_fixture.hpp"
#include "app/dialogs/confirmations.hpp"
#include "gate.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "shell/shell_fixture.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using backend::testing::TempDir;
using testing::wait_until;

constexpr int kPages = 600;
constexpr int kFree = 300;  // pages served before the gate opens

std::string page_path(int i) {
  std::string n = std::to_string(i);
  return "/p" + std::string(4 - n.size(), '0') + n;
}

// Home links every page, in an order that is not the address order, so
// that a table sorted by address takes new rows in among the old ones.
// Counts the pages answered and the requests held.
struct Served {
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::uint64_t> held{0};
};

void serve_held_site(testkit::HttpServer& server, backend::testing::Gate& gate, Served& served) {
  using testkit::Response;
  server.fallback([&gate, &served](const testkit::Request& req) {
    const std::string path = req.path();
    if (path == "/") {
      std::string body = "<html lang=\"en\"><head><title>Home</title></head><body>";
      for (int k = 0; k < kPages; ++k) {
        const int i = (k * 7) % kPages;
        body += "<a href=\"" + page_path(i) + "\">page " + std::to_string(i) + "</a>";
      }
      ++served.answered;
      return Response::html(body + "</body></html>");
    }
    if (path.size() != 6 || !path.starts_with("/p")) return Response::text("missing", 404);
    const int i = std::stoi(path.substr(2));
    // Home lists page i at position k with i = 7k mod kPages: the first kFree
    // positions are served at once, the others wait.
    int k = 0;
    while ((k * 7) % kPages != i) ++k;
    if (k >= kFree) {
      ++served.held;
      gate.wait();
    } else {
      ++served.answered;
    }
    return Response::html("<html lang=\"en\"><head><title>Page " + std::to_string(i) +
                          "</title></head><body><h1>Page</h1><p>Some words here.</p><a href=\"/\">home</a></body></html>");
  });
}

class CrawlDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = backend::testing::open_backend(dir_.path());
    ASSERT_TRUE(backend_);
    serve_held_site(server_, gate_, served_);
    crawl::register_crawl_screen();
    window_ = std::make_unique<app::BrinvalkApp>(backend_, nullptr);
    window_->resize(1480, 920);
    window_->show();
    window_->show_screen(app::ScreenId::Crawl);
    screen_ = dynamic_cast<CrawlScreen*>(window_->screen(app::ScreenId::Crawl));
    ASSERT_NE(screen_, nullptr);
    view_ = screen_->findChild<tables::PagedTable*>("pages-table")->view();
    pages_ = dynamic_cast<tables::PagesModel*>(view_->paged_model());
  }
  void TearDown() override {
    gate_.release();
    if (backend_ && backend::is_active(backend_->crawl_state())) backend_->stop_crawl();
    window_.reset();
    if (backend_) backend_->shutdown();
  }

  // One request at a time: the crawl is held at the first page held.
  void start() {
    auto config = backend::testing::site_config(server_);
    config.threads = 1;
    screen_->replace_config(config);
    auto* url = screen_->findChild<QLineEdit*>("url-input");
    url->setText(QString::fromStdString(server_.url("/")));
    QTest::keyClick(url, Qt::Key_Return);
  }
  // Waits until the crawl is held and the table has every page answered.
  void hold() {
    ASSERT_TRUE(wait_until([&] { return served_.held > 0 && pages_->total_rows() == served_.answered; }))
        << pages_->total_rows() << " rows, " << served_.answered << " answered";
    ASSERT_GT(pages_->total_rows(), 200u);
  }
  // The URL shown in row r, empty while the row is on its way.
  std::string url_at(int r) const {
    const auto* row = pages_->row_at(static_cast<std::uint64_t>(r));
    return row ? row->url : std::string();
  }
  // The window's ticks have reloaded the table `ticks` more times and every
  // answer is in: the rows on screen are there.
  bool settled_after(int ticks) {
    const auto from = pages_->generation();
    return wait_until([&] {
      if (pages_->generation() < from + static_cast<std::uint64_t>(ticks) || pages_->loading() ||
          pages_->pending_window())
        return false;
      const auto visible = view_->visible_range();
      for (auto r = visible.start; r < visible.end; ++r)
        if (!pages_->row_at(r)) return false;
      return true;
    });
  }
  void click_header(int column) {
    auto* header = view_->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
  }

  TempDir dir_;
  backend::testing::Gate gate_;
  Served served_;
  testkit::HttpServer server_;
  std::shared_ptr<backend::ServiceBackend> backend_;
  std::unique_ptr<app::BrinvalkApp> window_;
  CrawlScreen* screen_ = nullptr;
  tables::PagedTableView* view_ = nullptr;
  tables::PagesModel* pages_ = nullptr;
};

// Sorted by address while the crawl runs: the table stays where the user
// scrolled and keeps the chosen URL selected, also as new rows come in
// among the old ones; in the end it holds every URL once.
TEST_F(CrawlDrive, ASortedTableKeepsItsPlaceAndSelectionAsRowsArrive) {
  start();
  hold();
  ASSERT_EQ(backend_->crawl_state(), backend::CrawlState::Running);
  click_header(0);
  ASSERT_EQ(pages_->sort_direction(), tables::SortDirection::Ascending);
  ASSERT_TRUE(settled_after(1));
  ASSERT_EQ(url_at(0), server_.url("/"));
  view_->verticalScrollBar()->setValue(120);
  view_->selectRow(130);
  const std::string chosen = url_at(130);
  ASSERT_FALSE(chosen.empty());
  ASSERT_TRUE(settled_after(3));
  EXPECT_EQ(view_->verticalScrollBar()->value(), 120);
  ASSERT_TRUE(view_->selectionModel()->currentIndex().isValid());
  EXPECT_EQ(url_at(view_->selectionModel()->currentIndex().row()), chosen);
  EXPECT_EQ(screen_->detail_panel()->state().url, chosen);

  gate_.release();
  ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  ASSERT_TRUE(wait_until([&] { return screen_->state().crawl_state == backend::CrawlState::Finished; }));
  ASSERT_TRUE(settled_after(1));
  ASSERT_EQ(pages_->total_rows(), static_cast<std::uint64_t>(kPages + 1));
  EXPECT_EQ(view_->verticalScrollBar()->value(), 120);
  ASSERT_TRUE(view_->selectionModel()->currentIndex().isValid());
  EXPECT_EQ(url_at(view_->selectionModel()->currentIndex().row()), chosen);
  EXPECT_EQ(screen_->detail_panel()->state().url, chosen);
  // Every row once, in address order.
  std::set<std::string> seen;
  std::string last;
  for (int r = 0; r <= kPages; ++r) {
    view_->scrollTo(pages_->index(r, 0));
    ASSERT_TRUE(wait_until([&] { return !url_at(r).empty(); })) << r;
    const std::string url = url_at(r);
    EXPECT_TRUE(seen.insert(url).second) << url;
    EXPECT_LT(last, url);
    last = url;
  }
  // The overview follows within its pace (a second at most).
  EXPECT_TRUE(wait_until([&] {
    const auto& counts = screen_->state().filter_counts;
    return counts.contains("internal.all") && counts.at("internal.all") == kPages + 1;
  }));
}

// Unsorted, the rows already shown while the crawl runs show the figures the
// whole crawl gives them once it ends: home, linked from every page.
TEST_F(CrawlDrive, RowsShownDuringTheCrawlShowItsFinalFigures) {
  start();
  hold();
  ASSERT_TRUE(settled_after(1));
  ASSERT_EQ(url_at(0), server_.url("/"));
  const auto inlinks_shown = [&] { return pages_->row_at(0)->inlinks; };
  ASSERT_LE(inlinks_shown(), static_cast<std::uint32_t>(kFree));

  gate_.release();
  ASSERT_TRUE(wait_until([&] { return screen_->state().crawl_state == backend::CrawlState::Finished; }));
  ASSERT_TRUE(wait_until([&] { return !pages_->loading() && !pages_->pending_window(); }));
  backend::TableQuery all = pages_->query();
  const auto stored = backend_->page_rows(all, 0, 1);
  ASSERT_EQ(stored.rows.at(0).inlinks, static_cast<std::uint32_t>(kPages));
  EXPECT_TRUE(wait_until([&] { return pages_->row_at(0) && inlinks_shown() == kPages; })) << inlinks_shown();
  EXPECT_EQ(pages_->data(pages_->index(0, 0), Qt::DisplayRole).toString().toStdString(), server_.url("/"));
}

// The crawl controls as the user drives them from the keyboard and the
// toolbar: each state shows its own primary button and Stop, and the state
// the screen shows is the crawl's, not the one the click asked for.
TEST_F(CrawlDrive, PauseResumeAndStopShowTheCrawlsStateInTheToolbar) {
  auto* primary = screen_->findChild<QPushButton*>("start");
  auto* stop = screen_->findChild<QPushButton*>("stop");
  auto* new_crawl = screen_->findChild<QPushButton*>("new-crawl");
  ASSERT_TRUE(primary && stop && new_crawl);
  const auto toolbar = [&] {
    return primary->text().toStdString() + (primary->isEnabled() ? "+" : "-") + " stop" +
           (stop->isEnabled() ? "+" : "-") + (new_crawl->isVisible() ? " new" : "");
  };
  const auto shows = [&](backend::CrawlState state, const std::string& look) {
    return wait_until([&] { return screen_->state().crawl_state == state && toolbar() == look; });
  };
  EXPECT_EQ(toolbar(), "Start+ stop-");
  start();
  hold();
  ASSERT_TRUE(shows(backend::CrawlState::Running, "Pause+ stop+")) << toolbar();

  QTest::keyClick(window_.get(), Qt::Key_Period, Qt::ControlModifier);
  ASSERT_TRUE(shows(backend::CrawlState::Paused, "Resume+ stop-")) << toolbar();
  EXPECT_EQ(backend_->crawl_state(), backend::CrawlState::Paused);
  // Stop is for a running crawl: the key does nothing while paused.
  QTest::keyClick(window_.get(), Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::qWait(300);
  EXPECT_EQ(backend_->crawl_state(), backend::CrawlState::Paused);

  QTest::mouseClick(primary, Qt::LeftButton);
  ASSERT_TRUE(shows(backend::CrawlState::Running, "Pause+ stop+")) << toolbar();
  QTest::mouseClick(stop, Qt::LeftButton);
  gate_.release();
  ASSERT_TRUE(shows(backend::CrawlState::Finished, "Start+ stop- new")) << toolbar();
  EXPECT_EQ(backend_->crawl_state(), backend::CrawlState::Finished);
}

// A stored crawl opened from History while another one runs: the screen
// shows the opened crawl's rows, its detail and its state, and what the
// running crawl goes on sending does not bring its rows back.
TEST_F(CrawlDrive, OpeningAStoredCrawlWhileOneRunsShowsOnlyTheOpenedOne) {
  testkit::HttpServer small;
  backend::testing::serve_site(small);
  ASSERT_TRUE(backend_->start_crawl(backend::testing::site_config(small)));
  ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  std::string stored;
  for (const auto& row : backend_->crawl_history())
    if (row.start_url == small.url("/")) stored = row.path;
  ASSERT_FALSE(stored.empty());
  const auto stored_rows = backend_->page_count(pages_->query());
  ASSERT_GT(stored_rows, 0u);

  start();
  hold();
  ASSERT_TRUE(wait_until([&] { return !url_at(3).empty(); }));
  view_->selectRow(3);
  ASSERT_TRUE(wait_until([&] { return screen_->detail_panel()->state().url.starts_with(server_.url("")); }));

  ASSERT_TRUE(backend_->open_stored_crawl(stored));
  window_->dispatch(app::AppAction::GoCrawl);
  const auto only_opened = [&] {
    if (pages_->total_rows() != stored_rows || pages_->loading() || pages_->pending_window()) return false;
    for (std::uint64_t r = 0; r < stored_rows; ++r)
      if (!url_at(static_cast<int>(r)).starts_with(small.url(""))) return false;
    return true;
  };
  ASSERT_TRUE(wait_until(only_opened)) << pages_->total_rows() << " rows";
  EXPECT_TRUE(wait_until([&] { return screen_->state().crawl_state == backend::CrawlState::Finished; }));
  // The crawl left running goes on and ends meanwhile.
  gate_.release();
  QTest::qWait(1500);
  EXPECT_TRUE(only_opened()) << pages_->total_rows() << " rows";
  EXPECT_EQ(screen_->state().crawl_state, backend::CrawlState::Finished);
  const auto& detail = screen_->detail_panel()->state().url;
  EXPECT_TRUE(detail.empty() || detail.starts_with(small.url(""))) << detail;
  const auto counts = screen_->state().filter_counts;
  ASSERT_TRUE(counts.contains("internal.all"));
  EXPECT_LE(counts.at("internal.all"), stored_rows);
}

// Find in Table while the crawl runs: what the user types filters the rows
// that are there and those still to come, and the count follows the store.
TEST_F(CrawlDrive, ASearchTypedWhileTheCrawlRunsFiltersTheRowsThatArrive) {
  start();
  hold();
  QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
  auto* search = screen_->findChild<QLineEdit*>("search");
  ASSERT_TRUE(search);
  ASSERT_TRUE(wait_until([&] { return search->hasFocus(); }));
  QTest::keyClicks(QApplication::focusWidget(), "/p00");
  EXPECT_EQ(search->text(), "/p00");
  const auto matches = [&] {
    if (pages_->loading() || pages_->pending_window() || pages_->total_rows() == 0) return false;
    if (pages_->total_rows() != backend_->page_count(pages_->query())) return false;
    for (std::uint64_t r = 0; r < pages_->total_rows(); ++r)
      if (url_at(static_cast<int>(r)).find("/p00") == std::string::npos) return false;
    return true;
  };
  ASSERT_TRUE(wait_until(matches)) << pages_->total_rows();
  EXPECT_LT(pages_->total_rows(), 100u);
  gate_.release();
  ASSERT_TRUE(wait_until([&] { return screen_->state().crawl_state == backend::CrawlState::Finished; }));
  ASSERT_TRUE(wait_until([&] { return matches() && pages_->total_rows() == 100; })) << pages_->total_rows();
  EXPECT_EQ(search->text(), "/p00");
}

// New Crawl while a crawl runs: confirmed, the crawl stops and closes and the
// screen keeps nothing of it, also once the loads it had under way answer.
TEST_F(CrawlDrive, ANewCrawlConfirmedMidCrawlLeavesNothingOfItOnShow) {
  start();
  hold();
  ASSERT_TRUE(wait_until([&] { return !url_at(2).empty(); }));
  view_->selectRow(2);
  ASSERT_TRUE(wait_until([&] { return screen_->detail_panel()->state().url.starts_with(server_.url("")); }));
  QTest::keyClick(window_.get(), Qt::Key_N, Qt::ControlModifier);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    box = window_->findChild<QMessageBox*>("confirm-" + QString::number(int(app::dialogs::Confirmation::NewCrawl)));
    return box && box->isVisible();
  }));
  box->findChild<QAbstractButton*>("confirm-ok")->click();
  gate_.release();
  auto* url = screen_->findChild<QLineEdit*>("url-input");
  const auto empty = [&] {
    const auto& counts = screen_->state().filter_counts;
    const auto internal = counts.find("internal.all");
    return !backend_->current_crawl_id() && pages_->total_rows() == 0 && !pages_->loading() &&
           (internal == counts.end() || internal->second == 0) && screen_->detail_panel()->state().url.empty() &&
           url->text().isEmpty();
  };
  ASSERT_TRUE(wait_until(empty)) << pages_->total_rows() << " rows";
  QTest::qWait(1500);
  EXPECT_TRUE(empty()) << pages_->total_rows() << " rows";
  // The window may not be active again here: the focus it gives on activation.
  EXPECT_EQ(window_->focusWidget(), url);
  EXPECT_FALSE(screen_->findChild<QToolButton*>("import")->isEnabled());
  EXPECT_EQ(screen_->findChild<QPushButton*>("start")->text(), "Start");
}

// The window closed while the crawl runs: the program ends, and the crawl
// was stopped with what it had fetched kept, to be resumed from History.
TEST_F(CrawlDrive, ClosingTheWindowMidCrawlEndsTheProgramAndKeepsTheCrawl) {
  start();
  hold();
  const auto fetched = pages_->total_rows();
  QSignalSpy quit(window_.get(), &app::BrinvalkApp::quit_finished);
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  ASSERT_TRUE(quit.wait(8000));
  gate_.release();
  window_.reset();
  backend_.reset();
  auto again = backend::testing::open_backend(dir_.path());
  ASSERT_TRUE(again);
  const auto history = again->crawl_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].resumable);
  EXPECT_GE(history[0].pages, fetched);
  again->shutdown();
}

// Enter in the URL bar while a crawl runs starts the typed crawl: the one
// running is stopped with what it fetched kept in History, and the screen
// shows only the new crawl's rows, also once the first one's loads answer.
TEST_F(CrawlDrive, EnterInTheUrlBarMidCrawlShowsOnlyTheNewCrawl) {
  start();
  hold();
  const auto first = screen_->state().crawl_id;
  ASSERT_TRUE(first);
  const auto fetched = pages_->total_rows();
  ASSERT_TRUE(wait_until([&] { return !url_at(1).empty(); }));
  view_->selectRow(1);
  testkit::HttpServer small;
  backend::testing::serve_site(small);
  screen_->replace_config(backend::testing::site_config(small));
  auto* url = screen_->findChild<QLineEdit*>("url-input");
  url->setText(QString::fromStdString(small.url("/")));
  QTest::keyClick(url, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return screen_->state().crawl_id && screen_->state().crawl_id != first; }));
  gate_.release();
  const auto only_new = [&] {
    if (screen_->state().crawl_state != backend::CrawlState::Finished || pages_->loading() ||
        pages_->pending_window() || pages_->total_rows() == 0 || pages_->total_rows() > 10)
      return false;
    for (std::uint64_t r = 0; r < pages_->total_rows(); ++r)
      if (!url_at(static_cast<int>(r)).starts_with(small.url(""))) return false;
    const auto& detail = screen_->detail_panel()->state().url;
    return detail.empty() || detail.starts_with(small.url(""));
  };
  ASSERT_TRUE(wait_until(only_new)) << pages_->total_rows() << " rows";
  QTest::qWait(1000);
  EXPECT_TRUE(only_new()) << pages_->total_rows() << " rows";
  std::uint64_t kept = 0;
  for (const auto& row : backend_->crawl_history())
    if (row.start_url == server_.url("/")) kept = row.pages;
  EXPECT_GE(kept, fetched);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
