// The history, compare, plugins, SERP, URL list and visualise screens over
// the live backend, on crawls of a small loopback site.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../backend/backend_fixture.hpp"
#include "forwarding_backend.hpp"
#include "gate.hpp"
#include "screen_fixture.hpp"
#include "screens/compare/compare_model.hpp"
#include "screens/compare/compare_screen.hpp"
#include "screens/compare/compare_texts.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/history/history_model.hpp"
#include "screens/history/history_screen.hpp"
#include "screens/list/list_screen.hpp"
#include "screens/plugins/plugins_screen.hpp"
#include "screens/serp/length_meter.hpp"
#include "screens/serp/serp_model.hpp"
#include "screens/serp/serp_screen.hpp"
#include "screens/visualise/visualise_screen.hpp"
#include "shell/shell_fixture.hpp"

namespace brinvalk::desktop::screens {
namespace {

using app::ScreenId;
using backend::testing::TempDir;
using testing::has_notice;
using testing::notices;
using testing::wait_until;
using Kind = ui::NotificationKind;

// Each test gets a fresh fixture, so its own temporary directory, server and backend. The window
// is not built in SetUp but on the first call of open, which lets a test crawl, swap the backend
// or build its own window first.
class LiveScreensTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, possibly with backend_
  // null.
  void SetUp() override {
    backend_ = backend::testing::open_backend(dir_.path(), true);
    ASSERT_TRUE(backend_);
    backend::testing::serve_site(server_);
  }
  // The window goes first, so no screen is left to react when a crawl still running is stopped.
  // The null check covers a backend that failed to open, in SetUp or after a test reset it.
  void TearDown() override {
    window_.reset();
    if (backend_ && backend::is_active(backend_->crawl_state())) backend_->stop_crawl();
  }

  // Crawls the loopback site to its end.
  void crawl() {
    // A fatal assertion in a helper returns from the helper only; the calling test then goes on to
    // its own assertions.
    ASSERT_TRUE(backend_->start_crawl(backend::testing::site_config(server_)));
    ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  }

  // Reuses the window if there is one, also one the test built itself. The cast gives null when
  // the registered screen is of another type, so callers check the result before they rely on it.
  template <class Screen>
  Screen* open(ScreenId id) {
    if (!window_) {
      window_ = std::make_unique<app::BrinvalkApp>(backend_, nullptr);
      window_->resize(1480, 920);
      window_->show();
    }
    window_->show_screen(id);
    return dynamic_cast<Screen*>(window_->screen(id));
  }

  // Members are destroyed in reverse order: window, backend, server, directory. Keep dir_ first,
  // so that the backend lets go of its files before their directory is removed.
  TempDir dir_;
  testkit::HttpServer server_;
  std::shared_ptr<backend::ServiceBackend> backend_;
  std::unique_ptr<app::BrinvalkApp> window_;
};

TEST_F(LiveScreensTest, HistoryListsTheCrawlAndOpensItOnTheCrawlScreen) {
  crawl();
  auto* screen = open<history::HistoryScreen>(ScreenId::History);
  ASSERT_NE(screen, nullptr);
  // The list is filled after the screen shows, so the test waits for the end of loading and for
  // the row, not for one of them alone.
  ASSERT_TRUE(wait_until([&] { return !screen->loading() && screen->model()->rowCount() == 1; }));
  QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto& row = screen->model()->entries()[0];
  EXPECT_EQ(row.start_url, server_.url("/"));
  EXPECT_EQ(screen->model()->index(0, history::ColStatus).data().toString(), "Finished");
  EXPECT_FALSE(row.resumable);
  auto* actions = screen->table()->indexWidget(screen->model()->index(0, history::ColActions));
  ASSERT_NE(actions, nullptr);
  actions->findChild<QPushButton*>("h-open")->click();
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  const auto open = backend_->current_crawl_config();
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->second.start_urls, std::vector<std::string>{server_.url("/")});
}

// Holds the open of one crawl file until the test lets it go.
class HeldOpen : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // The test thread releases the gate after asking for both opens, so this wait has to block some
  // other thread. The count rises after the real open has ended: while the first path is held, a
  // count of 1 means the second open is through.
  backend::Done open_stored_crawl(std::string path) override {
    if (path == held_path) gate.wait();
    auto done = ForwardingBackend::open_stored_crawl(std::move(path));
    ++returned;
    return done;
  }
  // A plain string, so the test sets it before it asks for the first open.
  std::string held_path;
  backend::testing::Gate gate;
  std::atomic<int> returned{0};
};

// Two crawls chosen one right after the other: the second is shown, also
// when the first one's open would end last.
TEST_F(LiveScreensTest, HistoryShowsTheLastCrawlChosenWhicheverOpenEndsLast) {
  crawl();
  crawl();
  // The window gets the real crawl screen, and later windows what they had.
  struct RealCrawlScreen {
    // Saved before the constructor body replaces it. The factory table outlives the test, and the
    // destructor puts the entry back also when an assertion ends the test early.
    app::ScreenFactory saved = app::screen_factories()[static_cast<std::size_t>(ScreenId::Crawl)];
    RealCrawlScreen() { crawl::register_crawl_screen(); }
    ~RealCrawlScreen() { app::screen_factories()[static_cast<std::size_t>(ScreenId::Crawl)] = saved; }
  } real_crawl_screen;
  // Wraps the fixture's own backend, so the checks on backend_ below see the crawl the window
  // opened.
  auto held = std::make_shared<HeldOpen>(backend_);
  // Built by hand because open would give the window backend_ itself, and no open would be held.
  window_ = std::make_unique<app::BrinvalkApp>(held, nullptr);
  window_->show();
  window_->show_screen(ScreenId::History);
  auto* screen = dynamic_cast<history::HistoryScreen*>(window_->screen(ScreenId::History));
  ASSERT_TRUE(wait_until([&] { return !screen->loading() && screen->model()->rowCount() == 2; }));
  // A copy, so the ids and paths stay put if the model reloads while the crawls open.
  const auto rows = screen->model()->entries();
  ASSERT_NE(rows[0].id, rows[1].id);
  held->held_path = rows[0].path;
  screen->open_crawl(rows[0].path, false);
  screen->open_crawl(rows[1].path, false);
  // The second open either waits its turn or has ended before the first.
  const bool parted = wait_until([&] { return screen->open_waiting() || held->returned == 1; });
  // Released before the assertion on parted: if that fails and the test returns, the held open
  // must not stay blocked at the gate.
  held->gate.release();
  ASSERT_TRUE(parted);
  crawl::CrawlScreen* crawl_screen = nullptr;
  // Waits until both opens have returned, none is queued, and screen and backend agree on a crawl.
  // It does not ask which one, so a wrong winner shows up in the two checks below and not as a
  // timeout.
  ASSERT_TRUE(wait_until([&] {
    if (held->returned < 2 || window_->active_screen() != ScreenId::Crawl || screen->open_waiting()) return false;
    crawl_screen = dynamic_cast<crawl::CrawlScreen*>(window_->screen(ScreenId::Crawl));
    return crawl_screen != nullptr && crawl_screen->state().crawl_id == backend_->current_crawl_id();
  }));
  EXPECT_EQ(backend_->current_crawl_id(), rows[1].id);
  EXPECT_EQ(crawl_screen->state().crawl_id, rows[1].id);
}

// Another process crawls the site and is killed mid-run; this one lists the
// crawl as resumable and Resume crawls the rest into the same file.
TEST_F(LiveScreensTest, HistoryResumesACrawlKilledMidRun) {
  using testkit::Response;
  std::string home = "<html><head><title>Home page</title></head><body><h1>Home</h1>";
  for (int i = 0; i < 40; ++i) {
    const auto path = "/p" + std::to_string(i);
    home += "<a href=\"" + path + "\">Page " + std::to_string(i) + "</a> ";
    Response page = Response::html("<html><head><title>Page " + std::to_string(i) + "</title></head><body>"
                                   "<p>Words of a slow page.</p></body></html>");
    // With 40 pages at 60 ms on two threads the crawl needs at least 40 * 60 / 2 = 1200 ms, which
    // leaves time to kill it part way.
    page.delay = std::chrono::milliseconds(60);
    server_.route(path, page);
  }
  server_.route("/", Response::html(home + "</body></html>"));
  auto config = backend::testing::site_config(server_);
  config.threads = 2;
  // Let go before the fork, so that the child does not inherit an open backend and can open the
  // same directory itself.
  backend_.reset();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // only the backend, no Qt, in the child
    auto crawler = backend::open_service_for_gui(dir_.path());
    // _exit skips the exit handlers and destructors copied from the parent, which would otherwise
    // run a second time in the child.
    if (!crawler || !(*crawler)->start_crawl(config)) _exit(1);
    for (;;) pause();
  }
  // The server runs in the parent, so its request list shows how far the child has come. The
  // result is asserted only after the kill and the wait, so a timeout leaves no child behind.
  const bool started = wait_until([&] { return server_.requests().size() >= 8; });
  // SIGKILL cannot be caught, so the child gets no chance to finish or close its crawl. waitpid
  // then makes sure it is gone before the directory is opened again.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(started);
  // False if the child left through _exit(1), that is, if its backend or crawl did not start.
  ASSERT_TRUE(WIFSIGNALED(status));

  backend_ = backend::testing::open_backend(dir_.path(), true);
  ASSERT_TRUE(backend_);
  auto* screen = open<history::HistoryScreen>(ScreenId::History);
  ASSERT_TRUE(wait_until([&] { return !screen->loading() && screen->model()->rowCount() == 1; }));
  const auto before = screen->model()->entries()[0];
  ASSERT_TRUE(before.resumable);
  // The whole site is the home page and its 40 links, 41 pages; fewer here means there is
  // something left to resume.
  ASSERT_LT(before.pages, 41u);
  auto* actions = screen->table()->indexWidget(screen->model()->index(0, history::ColActions));
  ASSERT_NE(actions, nullptr);
  ASSERT_NE(actions->findChild<QPushButton*>("h-res"), nullptr);
  actions->findChild<QPushButton*>("h-res")->click();
  EXPECT_TRUE(has_notice(window_.get(), Kind::Success, "Resuming\u2026"));
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  const auto rows = backend_->crawl_history();
  ASSERT_EQ(rows.size(), 1u);  // the same crawl, not a new one
  EXPECT_EQ(rows[0].path, before.path);
  EXPECT_EQ(rows[0].pages, 41u);
  EXPECT_FALSE(rows[0].resumable);
}

TEST_F(LiveScreensTest, CompareCountsALostPageAndAChangedTitle) {
  crawl();
  using testkit::Response;
  // The new home page no longer links to /b, and /a links only home. The second crawl therefore
  // reaches home, /a and /missing: 3 URLs against 4, one removed and none new.
  server_.route("/", Response::html("<html><head><title>Home page</title></head><body><h1>Home</h1>"
                                    "<p>Welcome to the small test site with enough words.</p>"
                                    "<a href=\"/a\">Alpha</a> <a href=\"/missing\">Gone</a></body></html>"));
  server_.route("/a", Response::html("<html><head><title>Alpha, renamed</title></head><body><h1>Alpha</h1>"
                                     "<p>Alpha words of content here.</p><a href=\"/\">Home</a></body></html>"));
  crawl();
  auto* screen = open<compare::CompareScreen>(ScreenId::Compare);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(wait_until([&] { return screen->baseline().has_value(); }));
  // The choices are indexes into the history, newest first: 0 is the second crawl, 1 the first.
  EXPECT_EQ(screen->baseline(), 1u);  // the older crawl
  EXPECT_EQ(screen->current(), 0u);
  window_->findChild<QPushButton*>("cmp-go")->click();
  ASSERT_TRUE(wait_until([&] { return screen->result().has_value(); }));
  QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto& r = *screen->result();
  EXPECT_EQ(r.baseline_urls, 4u);  // home, a, b and the missing page
  EXPECT_EQ(r.current_urls, 3u);
  EXPECT_EQ(r.removed_urls, 1u);
  EXPECT_EQ(r.new_urls, 0u);
  EXPECT_EQ(r.titles_changed, 1u);
  QStringList addresses;
  for (int i = 0; i < screen->model()->rowCount(); ++i)
    addresses << screen->model()->index(i, compare::CompareModel::ColAddress).data().toString();
  EXPECT_TRUE(addresses.contains(QString::fromStdString(server_.url("/a")))) << addresses.join(' ').toStdString();
  EXPECT_TRUE(addresses.contains(QString::fromStdString(server_.url("/b")))) << addresses.join(' ').toStdString();

  // The same crawl twice: whatever the backend answers is the notice.
  const auto rows = backend_->crawl_history();
  // Asked directly first, so the expected notice is the backend's own text and the test fixes no
  // wording.
  const auto refused = backend_->compare_crawls(rows[0].path, rows[0].path);
  ASSERT_FALSE(refused.has_value());
  // The current crawl is still 0, so both pickers now name the same one.
  screen->choose_baseline(0);
  screen->run_comparison();
  ASSERT_TRUE(wait_until([&] { return !screen->running(); }));
  // The refused run also clears the earlier result, so the next wait for a result cannot be met by
  // the old one.
  EXPECT_FALSE(screen->result().has_value());
  EXPECT_TRUE(has_notice(window_.get(), Kind::Error, refused.error()));

  // The newer crawl picked as the baseline: the figures are still older to
  // newer, so the pickers turn round to say so.
  screen->choose_current(1);
  // The picks are now baseline 0 and current 1. Taken in that order, 3 URLs to 4 would count one
  // new URL; the expected answer is still one removed, with the picks back at 1 and 0.
  screen->run_comparison();
  ASSERT_TRUE(wait_until([&] { return screen->result().has_value(); }));
  EXPECT_EQ(screen->result()->removed_urls, 1u);
  EXPECT_EQ(screen->baseline(), 1u);
  EXPECT_EQ(screen->current(), 0u);
  const auto labels = compare::crawl_choice_labels(rows);
  EXPECT_EQ(window_->findChild<QToolButton*>("cmp-a")->text().toStdString(), labels[1]);
  EXPECT_EQ(window_->findChild<QToolButton*>("cmp-b")->text().toStdString(), labels[0]);

  // A pair handed over by file stem runs as soon as the screen shows.
  const auto stem = [](const std::string& path) { return std::filesystem::path(path).stem().string(); };
  ASSERT_TRUE(backend_->set_compare_pair(stem(rows[1].path), stem(rows[0].path)));
  // The compare screen is already in front, so the test leaves it first; the action then shows it
  // anew.
  window_->show_screen(ScreenId::History);
  window_->dispatch(app::AppAction::GoCompare);
  ASSERT_TRUE(wait_until([&] { return screen->result().has_value(); }));
  EXPECT_EQ(screen->baseline(), 1u);
  EXPECT_EQ(screen->result()->removed_urls, 1u);
}

TEST_F(LiveScreensTest, PluginsListTheBuiltInsDisableOneAndReportABrokenScript) {
  auto* screen = open<plugins::PluginsScreen>(ScreenId::Plugins);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(wait_until([&] { return screen->plugins().size() == 3; }));
  std::vector<std::string> ids;
  for (const auto& p : screen->plugins()) ids.push_back(p.id);
  // Sorted, so the check does not depend on the order in which the plugins are listed.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"eeat", "heading_structure", "thin_content_by_template"}));

  auto* toggle = screen->findChild<QAbstractButton*>("pl-heading_structure");
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->isChecked());
  toggle->click();
  // An unknown id counts as enabled, so a plugin that vanished from the list cannot pass for a
  // disabled one.
  const auto enabled = [](const std::vector<backend::PluginRow>& rows, const std::string& id) {
    for (const auto& p : rows)
      if (p.id == id) return p.enabled;
    return true;
  };
  ASSERT_TRUE(wait_until([&] { return !screen->busy() && !enabled(screen->plugins(), "heading_structure"); }));
  EXPECT_FALSE(enabled(backend_->list_plugins(), "heading_structure"));  // stored, not only shown

  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before the reload. Its parameter list is never closed, which Lua refuses as a syntax
  // error.
  std::ofstream(std::filesystem::path(backend_->plugins_dir()) / "broken.lua")
      << "//! id = \"broken\"\n//! name = \"Broken\"\nfunction on_page(page\n  return 1 +\nend\n";
  window_->findChild<QPushButton*>("pl-reload")->click();
  ASSERT_TRUE(wait_until([&] { return !screen->busy() && !notices(window_.get()).empty(); }));
  const auto all = notices(window_.get());
  const auto& last = all.back();
  EXPECT_EQ(last.kind, Kind::Error);
  EXPECT_NE(last.text.find("broken"), std::string::npos) << last.text;
  EXPECT_NE(last.text.find('\n'), std::string::npos) << last.text;  // one line per finding
}

TEST_F(LiveScreensTest, SerpListsTheCrawledPagesWithTheirTitles) {
  crawl();
  auto* screen = open<serp::SerpScreen>(ScreenId::Serp);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(wait_until([&] { return screen->model()->rowCount() > 0; }));
  QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QStringList addresses;
  for (int i = 0; i < screen->model()->rowCount(); ++i)
    addresses << screen->model()->index(i, serp::SerpModel::ColAddress).data().toString();
  // This table shows addresses as paths without the host, unlike the compare table with its full
  // URLs.
  EXPECT_TRUE(addresses.contains("/a")) << addresses.join(' ').toStdString();
  EXPECT_TRUE(addresses.contains("/b")) << addresses.join(' ').toStdString();
  screen->title_input()->setText("");
  EXPECT_EQ(screen->title_meter()->value_text(), "0px of 561px \u00b7 0 characters");
}

TEST_F(LiveScreensTest, UrlListCrawlsExactlyThePastedUrls) {
  auto* screen = open<list::ListScreen>(ScreenId::List);
  ASSERT_NE(screen, nullptr);
  const auto a = server_.url("/a"), b = server_.url("/b");
  // Four lines give two URLs: the first is plain, the second loses its quotes, the ftp one is not
  // accepted, and the last repeats the first.
  screen->input()->setPlainText(QString::fromStdString(a + "\n\"" + b + "\"\nftp://127.0.0.1/x\n" + a));
  EXPECT_EQ(screen->valid_label()->text(), "2 valid URLs");
  EXPECT_EQ(screen->crawl_button()->text(), "Crawl 2 URLs");
  screen->crawl_button()->click();
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  const auto config = backend_->current_crawl_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->second.mode, core::CrawlMode::List);
  // The stored config holds the cleaned list in the order it was pasted.
  EXPECT_EQ(config->second.start_urls, (std::vector<std::string>{a, b}));
  const auto rows = backend_->crawl_history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pages, 2u);  // the links of /a and /b are not followed
}

TEST_F(LiveScreensTest, VisualiseLoadsTheLinkGraphAndTheFolderTree) {
  crawl();
  auto* screen = open<visualise::VisualiseScreen>(ScreenId::Visualise);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(wait_until([&] { return !screen->graph().nodes.empty() && !screen->running(); }));
  const auto& links = screen->graph();
  // Labels and positions run parallel to nodes, one for each, and edges hold pairs of node
  // indexes. An index equal to the node count would already be out of range.
  EXPECT_EQ(links.nodes.size(), links.labels.size());
  EXPECT_GE(links.nodes.size(), 3u);  // home, a, b (and the missing page)
  EXPECT_FALSE(links.edges.empty());
  for (const auto& [from, to] : links.edges) {
    EXPECT_LT(from, links.nodes.size());
    EXPECT_LT(to, links.nodes.size());
  }
  EXPECT_EQ(screen->positions().size(), links.nodes.size());
  // Taken before the click: the link graph may still be there just after it, so nodes alone would
  // not prove that the folder tree has loaded. The counter tells the new load from the old.
  const auto loads = screen->loads_started();
  window_->findChild<QPushButton*>("vz-dirs")->click();
  ASSERT_TRUE(wait_until([&] { return screen->loads_started() == loads + 1 && !screen->graph().nodes.empty(); }));
  EXPECT_EQ(screen->mode(), visualise::GraphMode::Directories);
}

}  // namespace
}  // namespace brinvalk::desktop::screens
