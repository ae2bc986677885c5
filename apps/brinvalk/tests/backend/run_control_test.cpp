/*
 * Runs a backend through the life of a crawl: start, pause, resume, close and shutdown, as well as
 * the answers it gives when no crawl is open. Most tests use a data folder of their own, and those
 * that crawl use a loopback server too. Results are read from the crawl state, the event receiver,
 * finished jobs, notices and the stored files. Where a test needs a request in flight, the route's
 * handler waits on a condition variable until the test sets a flag under the mutex. Crawls and
 * refusals complete in the background, so the tests poll before they check.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/service/schedules.hpp"

namespace brinvalk::backend::testing {
namespace {

TEST(RunControl, CrawlOfALoopbackSiteReachesFinishedAndRecordsItsUrl) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->kind_name(), "service");
  // Taken before the start, so that the change to Running is among the events read later.
  auto events = backend->take_event_receiver();

  // Started with a login written into its URL, which no list of recent URLs keeps.
  auto config = site_config(server);
  config.start_urls = {server.url("/").insert(std::string_view("http://").size(), "ann:pw@")};
  auto id = backend->start_crawl(config);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(backend->current_crawl_id(), *id);
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);

  std::vector<CrawlState> states;
  // Drains what has arrived and keeps only state changes, since the receiver carries other kinds
  // of events too.
  while (auto e = events.try_recv())
    if (const auto* s = std::get_if<CrawlEvent::State>(&e->value)) states.push_back(s->state);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), CrawlState::Running);
  EXPECT_EQ(states.back(), CrawlState::Finished);

  auto jobs = backend->take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto* crawl = std::get_if<finished::Crawl>(&jobs[0]);
  ASSERT_TRUE(crawl);
  EXPECT_TRUE(crawl->ok);
  EXPECT_GE(crawl->pages, 3u);
  // Taking the finished jobs empties the list, so one crawl is reported once.
  EXPECT_TRUE(backend->take_finished_jobs().empty());
  EXPECT_EQ(backend->data_revision(), backend->progress_snapshot().crawled);
  EXPECT_GT(backend->progress_snapshot().memory_bytes, 0u);

  // The login is gone both from the list in memory and from the settings file on disk.
  EXPECT_EQ(backend->recent_urls(), std::vector<std::string>{server.url("/")});
  EXPECT_EQ(read_gui_settings(dir.path()).settings.recent_urls, std::vector<std::string>{server.url("/")});

  // A finished crawl cannot be paused: the refusal arrives as a notice.
  backend->pause_crawl();
  std::vector<PendingUiEvent> notices;
  // pause_crawl returns no result, and its refusal may come later. The loop waits at most 200
  // times 20 ms, about 4 seconds.
  for (int i = 0; i < 200 && notices.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    notices = backend->take_pending_events();
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, 1);
  EXPECT_EQ(notices[0].message, "crawl '" + *id + "' is not running");

  backend->close_crawl();
  EXPECT_EQ(backend->crawl_state(), CrawlState::Idle);
  EXPECT_EQ(backend->data_revision(), 0u);
  EXPECT_FALSE(backend->current_crawl_id());
  // With no crawl open the receiver reports Closed at once, so a reader can tell that nothing more
  // will come from one that is merely empty.
  EXPECT_TRUE(backend->take_event_receiver().try_recv().error().status == core::async::RecvStatus::Closed);
  backend->shutdown();
}

// Closing the program while a page's answer is held (up to 10 s): the stop
// drops the request, and the shutdown returns once the crawl has ended.
TEST(RunControl, ShutdownDuringAFetchEndsTheCrawlFinished) {
  TempDir dir;
  testkit::HttpServer server;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false, answered = false;
  server.route("/", [&](const testkit::Request&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    answered = true;
    return testkit::Response::html("<p>late</p>");
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = site_config(server);
  // Longer than the 10 seconds the handler holds its answer, so the request cannot end by its own
  // timeout during the test.
  config.timeout_secs = 30;
  ASSERT_TRUE(backend->start_crawl(config));
  // Both conditions are needed: the request has reached the server and the crawl counts as
  // running, so the shutdown meets a fetch in progress.
  while (server.request_count("/") == 0 || backend->crawl_state() != CrawlState::Running)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  backend->shutdown();
  EXPECT_EQ(backend->crawl_state(), CrawlState::Finished);
  std::lock_guard lock(mu);
  // Still false means that the shutdown came back while the handler was waiting. The lock is
  // needed because the handler sets the flag on another thread.
  EXPECT_FALSE(answered);
  // Releases the handler so that it need not wait out its 10 seconds.
  released = true;
  cv.notify_all();
}

// Closing the program during a crawl the scheduler started (not the
// window's): the run is recorded as cut off, not left "running" in its
// schedule, and a cut crawl is no baseline.
TEST(RunControl, ShutdownDuringAScheduledRunRecordsItInterrupted) {
  TempDir dir;
  testkit::HttpServer server;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  // The root answers at once and its two links are held, so the run gets past its first page and
  // then stays busy.
  server.route("/", testkit::Response::html("<a href=\"/a\">A</a> <a href=\"/b\">B</a>"));
  for (const char* held : {"/a", "/b"})
    server.route(held, [&](const testkit::Request&) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
      return testkit::Response::html("<p>late</p>");
    });
  // The schedule holds a local time, so the zone is fixed to make its meaning the same on each
  // machine.
  setenv("TZ", "UTC", 1);
  service::ServiceOptions options;
  options.data_dir = dir.path();
  // A tick of one second lets the scheduler find the due schedule soon after it is saved.
  options.tick_secs = 1;
  auto opened = open_service_for_gui(std::move(options));
  ASSERT_TRUE(opened) << opened.error();
  auto backend = *opened;
  core::Schedule schedule;
  schedule.name = "held";
  // A single run at a time long past, so it is due as soon as the scheduler looks.
  schedule.spec = core::OnceSpec{core::LocalDateTime{2020, 1, 1}};
  auto config = site_config(server);
  config.threads = 1;
  config.timeout_secs = 30;
  schedule.action = core::CrawlAction{std::nullopt, config, std::nullopt};
  auto saved = service::scheduler::save_schedule(*backend->service(), schedule);
  ASSERT_TRUE(saved) << saved.error().message;
  // Reads the schedule again on each call, so the same lambda shows the record both during the run
  // and after the shutdown.
  auto record = [&] { return service::scheduler::get_schedule(*backend->service(), saved->id)->last_result; };
  // Waits up to 30 seconds for either held page to be requested, which proves that the scheduled
  // crawl is under way.
  for (int i = 0; i < 3000 && server.request_count("/a") + server.request_count("/b") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(record()) << "the scheduler started the run";
  EXPECT_EQ(record()->message, "running");
  EXPECT_FALSE(backend->current_crawl_id()) << "the window has no crawl open";

  backend->shutdown();
  auto ended = record();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->message, "interrupted");
  // The result must be present and false. While a run goes on, its record says "running" instead.
  EXPECT_EQ(ended->ok, std::optional(false));
  EXPECT_TRUE(ended->finished_at);
  EXPECT_FALSE(service::scheduler::get_schedule(*backend->service(), saved->id)->baseline_crawl);
  std::lock_guard lock(mu);
  released = true;
  cv.notify_all();
}

// A crawl file left running goes on from its frontier.
TEST(RunControl, ResumeStoredCrawlGoesOnFromItsFrontier) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  fs::path path;
  {
    // The inner scope ends the test's hold on the crawl file before the backend opens it.
    auto file = make_crawl_file(dir.path(), "left", {page(server.url("/"))}, site_config(server));
    // A stored state of Running with a URL still in the frontier is what the backend finds after a
    // run that never ended. The root is already stored as a page, and /b waits at depth 1.
    ASSERT_TRUE(file.store->set_state(CrawlState::Running));
    ASSERT_TRUE(file.store->enqueue_frontier({{server.url("/b"), 1}}));
    path = file.path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->crawl_history().at(0).resumable);
  auto resumed = backend->resume_stored_crawl(path.string());
  ASSERT_TRUE(resumed) << resumed.error();
  // The crawl keeps the id it was made with, so the resume does not create a second crawl.
  EXPECT_EQ(backend->current_crawl_id(), "left");
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  EXPECT_TRUE(backend->page_record(server.url("/b")));
  EXPECT_FALSE(backend->crawl_renders_javascript());
  // Fetched once, from the frontier entry.
  EXPECT_EQ(server.request_count("/b"), 1u);
}

// Resuming a paused crawl from the history goes on with the same run: the
// page it was fetching when paused is answered once, not fetched again.
TEST(RunControl, ResumeOfAPausedCrawlGoesOnInTheSameRun) {
  TempDir dir;
  testkit::HttpServer server;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  server.route("/", [&](const testkit::Request&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    return testkit::Response::html("<p>held</p>");
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = site_config(server);
  config.timeout_secs = 30;
  ASSERT_TRUE(backend->start_crawl(config));
  while (server.request_count("/") == 0 || backend->crawl_state() != CrawlState::Running)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  backend->pause_crawl();
  while (backend->crawl_state() != CrawlState::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto history = backend->crawl_history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.at(0).state, CrawlState::Paused);
  EXPECT_TRUE(history.at(0).resumable);  // the row offers what the resume below does
  auto resumed = backend->resume_stored_crawl(history.at(0).path);
  ASSERT_TRUE(resumed) << resumed.error();
  {
    // The flag is set under the lock, so the handler cannot miss it between testing the flag and
    // going to sleep. The lock is given up before the notify.
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  // A second request would mean that the resume had started the crawl again from its stored file
  // and not continued the live run.
  EXPECT_EQ(server.request_count("/"), 1u);
  EXPECT_TRUE(backend->page_record(server.url("/")));
}

TEST(RunControl, StartWithoutStartUrlFailsAndLeavesRecentUrlsAlone) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = core::default_crawl_config();
  config.start_urls.clear();
  auto id = backend->start_crawl(config);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "at least one start URL is required");
  EXPECT_EQ(backend->crawl_state(), CrawlState::Idle);
  EXPECT_FALSE(backend->current_crawl_id());
  EXPECT_TRUE(backend->recent_urls().empty());
  // A refused start must not even create the settings file, so the check goes past the empty list
  // in memory.
  EXPECT_FALSE(fs::exists(dir.path() / "gui-settings.json"));
}

// A configuration whose first address is empty still crawls the others, but
// offers no empty entry among the recent URLs.
TEST(RunControl, StartWithAnEmptyFirstUrlLeavesRecentUrlsAlone) {
  TempDir dir;
  testkit::HttpServer server;
  serve_site(server);
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto config = site_config(server);
  // List mode takes several addresses. The recent list looks only at the first, which is empty
  // here, and does not fall back to the second.
  config.mode = core::CrawlMode::List;
  config.start_urls = {"", server.url("/a")};
  auto id = backend->start_crawl(config);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);
  EXPECT_TRUE(backend->recent_urls().empty());
  EXPECT_TRUE(read_gui_settings(dir.path()).settings.recent_urls.empty());
}

TEST(RunControl, RecentUrlsKeepTenNewestOnce) {
  std::vector<std::string> urls;
  // Eleven pushes into ten places drop s0. Pushing s5 again then moves it to the front, so the
  // length stays at ten and no other entry is lost.
  for (int i = 0; i < 11; ++i) push_recent_url(urls, "https://s" + std::to_string(i) + "/");
  push_recent_url(urls, "https://s5/");
  ASSERT_EQ(urls.size(), 10u);
  EXPECT_EQ(urls.front(), "https://s5/");
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "https://s5/"), 1);
  EXPECT_EQ(std::find(urls.begin(), urls.end(), "https://s0/"), urls.end());
}

// Without an open crawl every crawl operation answers the fixed sentence or
// its empty value, and queues nothing.
TEST(RunControl, WithoutAnOpenCrawlOperationsAnswerEmptyOrTheNoCrawlText) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  Backend& b = *backend;
  EXPECT_EQ(b.crawl_state(), CrawlState::Idle);
  EXPECT_EQ(b.progress_snapshot().crawled, 0u);
  EXPECT_FALSE(b.current_crawl_config());
  EXPECT_EQ(b.data_revision(), 0u);
  // The answer without a crawl is true, unlike that of the resumed crawl above, which reports
  // false.
  EXPECT_TRUE(b.crawl_renders_javascript());
  EXPECT_TRUE(b.filter_counts().empty());
  EXPECT_EQ(b.page_count({}), 0u);
  auto rows = b.page_rows({}, 7, 10);
  EXPECT_TRUE(rows.rows.empty());
  // The requested offset comes back even with no rows.
  EXPECT_EQ(rows.offset, 7u);
  EXPECT_FALSE(b.health_summary());
  EXPECT_TRUE(b.findings_overview().rows.empty());
  EXPECT_FALSE(b.page_record("https://x/"));
  EXPECT_FALSE(b.page_detail("https://x/"));
  EXPECT_TRUE(b.site_structure().empty());
  EXPECT_TRUE(b.response_time_buckets().empty());
  EXPECT_TRUE(b.broken_link_rows({}, 0, 10).rows.empty());
  EXPECT_EQ(b.broken_link_count().total, 0u);
  EXPECT_EQ(b.link_opportunity_count(), 0u);
  EXPECT_TRUE(b.import_sources().empty());
  EXPECT_EQ(b.import_source_stats(), ImportStats{});
  EXPECT_FALSE(b.active_import());
  EXPECT_TRUE(b.bot_summaries().empty());
  EXPECT_FALSE(b.log_import_info());
  const std::string no_crawl(kNoCrawlOpen);
  EXPECT_EQ(b.accept_finding("page_titles.missing", std::nullopt, "").error(), no_crawl);
  EXPECT_EQ(b.unaccept_finding("page_titles.missing", std::nullopt).error(), no_crawl);
  EXPECT_EQ(b.export_view({"internal.all"}, (dir.path() / "x.csv").string()).error(), no_crawl);
  EXPECT_EQ(b.export_broken_links({}, (dir.path() / "x.csv").string()).error(), no_crawl);
  EXPECT_EQ(b.run_data_import("x.csv", "gsc", std::nullopt, std::nullopt).error(), no_crawl);
  EXPECT_EQ(b.imported_rows({}).error(), no_crawl);
  EXPECT_EQ(b.bot_hit_rows({}).error(), no_crawl);
  EXPECT_EQ(b.import_server_logs({"x.log"}, std::nullopt, LogFormat::Auto, {}, {}).error(), no_crawl);
  EXPECT_EQ(b.bulk_export({}, (dir.path() / "x.csv").string()).error(), no_crawl);
  // These four return nothing the caller could check, so a refusal could only show up as a notice.
  // With no crawl open they queue none, unlike pausing a finished crawl.
  b.pause_crawl();
  b.stop_crawl();
  b.delete_import_source("gsc");
  b.clear_log_data();
  EXPECT_TRUE(b.take_pending_events().empty());
  // The filter catalogue does not depend on a crawl, so it is complete here while the counts above
  // are empty.
  EXPECT_EQ(b.filter_catalogue().size(), 276u);
}

TEST(RunControl, NoticeQueueHoldsFifty) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // The queue refuses new notices when full and does not push out old ones: of n0 to n50, n50 is
  // lost and n49 is the last kept.
  for (int i = 0; i < 51; ++i) backend->push_notice(0, "n" + std::to_string(i));
  auto taken = backend->take_pending_events();
  ASSERT_EQ(taken.size(), 50u);
  EXPECT_EQ(taken.back().message, "n49");
  EXPECT_TRUE(backend->take_pending_events().empty());
  // Taking the notices empties the queue, which makes room for new ones.
  backend->push_notice(1, "again");
  EXPECT_EQ(backend->take_pending_events().size(), 1u);
}

}  // namespace
}  // namespace brinvalk::backend::testing
