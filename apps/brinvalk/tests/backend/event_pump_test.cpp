/*
 * Drives a real backend through its service and checks what reaches the window side: notices and
 * finished jobs made from broadcast events, schedule runs found in the settings, and events passed
 * on from the shown crawl's channel. Delivery is asynchronous, so the tests poll with a deadline
 * or read until an expected event turns up. Taking notices or jobs also removes them, so a later
 * take sees only what has arrived since.
 */
#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::backend::testing {
namespace {

// Calls take until it returns something, with up to 500 pauses of 10 ms, so about five seconds at
// most. On a timeout it returns the empty container, and the caller's size check then fails. It
// stops at the first non-empty batch; what arrives later is left for the next call.
template <class F>
auto wait_for(F take) {
  auto got = take();
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = take();
  }
  return got;
}

TEST(EventPump, ServiceEventsBecomeNoticesAndFinishedJobs) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto& svc = *backend->service();
  auto notices = [&] { return backend->take_pending_events(); };

  service::broadcast_event(svc, service::event::ScheduleStarted{"s-1"});
  auto got = wait_for(notices);
  ASSERT_EQ(got.size(), 1u);
  // In these cases kind 0 goes with a start or a completed download, kind 1 with a failure.
  EXPECT_EQ(got[0], (PendingUiEvent{0, "Schedule \"s-1\" started"}));

  service::broadcast_event(svc, service::event::ScheduleFinished{"s-1", "boom", std::nullopt, false});
  got = wait_for(notices);
  ASSERT_EQ(got.size(), 1u);
  // The error text "boom" is not repeated in the notice, which names the schedule and says where
  // to look.
  EXPECT_EQ(got[0], (PendingUiEvent{1, "s-1 failed. Open Scheduler for the details."}));

  core::MirrorJob job;
  job.id = "m-1";
  job.status = core::MirrorJobStatus::Completed;
  job.progress.files = 12;
  service::broadcast_event(svc, service::event::MirrorFinished{"m-1", job});
  got = wait_for(notices);
  ASSERT_EQ(got.size(), 1u);
  // The job has no URLs, so nothing stands between the colon and the count and two spaces remain.
  EXPECT_EQ(got[0], (PendingUiEvent{0, "Download finished:  (12 files)"}));
  // The same event fills a second queue beside the notices. It is read without waiting, so the job
  // has to be queued by the time its notice can be seen.
  auto jobs = backend->take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::get<finished::Download>(jobs[0]), (finished::Download{"", 12, true}));

  // The silence of a cancelled job cannot be waited for by itself. The failed job sent after it
  // gives the wait something to end on, and a notice for m-2 would show up as a wrong count or a
  // wrong message.
  job.status = core::MirrorJobStatus::Cancelled;
  service::broadcast_event(svc, service::event::MirrorFinished{"m-2", job});
  job.status = core::MirrorJobStatus::Failed;
  job.options.urls = {"https://site.test/"};
  service::broadcast_event(svc, service::event::MirrorFinished{"m-3", job});
  got = wait_for(notices);
  ASSERT_EQ(got.size(), 1u);  // the cancelled job says nothing
  EXPECT_EQ(got[0], (PendingUiEvent{1, "Download failed: https://site.test/"}));
}

// The notices are in the interface language, their counts grouped by it.
TEST(EventPump, NoticesSpeakTheInterfaceLanguage) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto& svc = *backend->service();
  auto notices = [&] { return backend->take_pending_events(); };
  desktop::i18n::set_current_locale("de");
  core::MirrorJob job;
  job.status = core::MirrorJobStatus::Completed;
  job.progress.files = 12345;
  job.options.urls = {"https://site.test/"};
  service::broadcast_event(svc, service::event::MirrorFinished{"m-1", job});
  auto got = wait_for(notices);
  // One file takes the singular "1 Datei", where 12345 gave the grouped plural "12.345 Dateien".
  job.progress.files = 1;
  service::broadcast_event(svc, service::event::MirrorFinished{"m-2", job});
  auto one = wait_for(notices);
  service::broadcast_event(svc, service::event::ScheduleStarted{"s-1"});
  auto started = wait_for(notices);
  // Restored before the first check on the notices: a failing ASSERT leaves the test at once and
  // would keep German set for later tests in the same process. By now the three notices have been
  // taken, so their text is already fixed.
  desktop::i18n::set_current_locale("en");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "Download abgeschlossen: https://site.test/ (12.345 Dateien)");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].message, "Download abgeschlossen: https://site.test/ (1 Datei)");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].message, "Zeitplan \u201Es-1\u201C gestartet");
}

// A run recorded in settings.json after start-up gives one schedule job;
// one that ended before start-up gives none.
TEST(EventPump, ScheduleRunsNoticedOnceByTheRefresh) {
  TempDir dir;
  auto schedule = [](std::string id, std::int64_t finished) {
    core::Schedule s;
    s.id = id;
    s.name = "Nightly " + id;
    s.spec = core::DailySpec{};
    s.action = core::CrawlAction{};
    core::ScheduleResult r;
    r.finished_at = core::DateTime{finished, 0};
    r.ok = true;
    s.last_result = r;
    return s;
  };
  {
    // The inner scope lets go of this service before the backend opens the same folder, so the run
    // of "a" is already recorded when the backend starts.
    auto svc = service::open_service({.data_dir = dir.path()}, std::make_shared<service::SystemClock>());
    ASSERT_TRUE(svc);
    ASSERT_TRUE(service::settings::update_settings(**svc, [&](core::Settings& s) { s.schedules = {schedule("a", 100)}; }));
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // "a" is written again with the same finish time, 100, and must not count as a new run. Only "b"
  // is unknown to the backend.
  ASSERT_TRUE(service::settings::update_settings(*backend->service(), [&](core::Settings& s) {
    s.schedules = {schedule("a", 100), schedule("b", 200)};
  }));
  // No event is broadcast here; the job has to come from the backend noticing the changed settings
  // by itself.
  auto jobs = wait_for([&] { return backend->take_finished_jobs(); });
  ASSERT_EQ(jobs.size(), 1u);
  // The job carries the schedule's name, "Nightly b", not its id.
  EXPECT_EQ(std::get<finished::Schedule>(jobs[0]), (finished::Schedule{"Nightly b", true, false}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // further refreshes add nothing
  EXPECT_TRUE(backend->take_finished_jobs().empty());
}

}  // namespace
}  // namespace brinvalk::backend::testing

namespace brinvalk::backend::testing {
namespace {

// Phase and log lines of the open crawl's engine reach the window; its state
// and progress events do not (the poller reports those).
TEST(EventPump, RelayPassesPhaseAndLogEventsOnly) {
  TempDir dir;
  fs::path path;
  {
    path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 2)).path;
  }
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // Taken before the crawl is opened, so that the state event sent by the opening is the first one
  // received.
  auto events = backend->take_event_receiver();
  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  auto crawl = service::crawls::get_open_crawl(*backend->service(), "site");
  ASSERT_TRUE(crawl);
  (*crawl)->events.send(CrawlEvent{CrawlEvent::Progress{}});
  (*crawl)->events.send(CrawlEvent{CrawlEvent::Phase{50, "links"}});
  (*crawl)->events.send(CrawlEvent{CrawlEvent::State{CrawlState::Running}});
  (*crawl)->events.send(CrawlEvent{CrawlEvent::Log{"warn", "slow"}});
  // Clears the pointer inside the result, which ends the test's own hold on the crawl. It must not
  // be dereferenced after this.
  crawl->reset();

  std::vector<CrawlEvent> got;
  // Progress was sent before the phase, and Running between the phase and the log line. If either
  // were relayed, it would land among the first three events and shift the positions checked
  // below. The loop sleeps only when the channel is empty.
  for (int i = 0; i < 500 && got.size() < 3; ++i) {
    if (auto e = events.try_recv()) {
      got.push_back(std::move(*e));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<CrawlEvent::State>(got[0].value).state, CrawlState::Finished);  // set_open_crawl's
  EXPECT_EQ(std::get<CrawlEvent::Phase>(got[1].value).text, "links");
  EXPECT_EQ(std::get<CrawlEvent::Log>(got[2].value).message, "slow");
}

// Quitting stops a running crawl and waits for it to settle.
TEST(EventPump, ShutdownStopsARunningCrawl) {
  TempDir dir;
  testkit::HttpServer server;
  std::string home = "<html><body>";
  // 300 linked pages at 50 ms each make 15 seconds of serving if taken one at a time, so the crawl
  // should still be running when the shutdown comes.
  for (int i = 0; i < 300; ++i) home += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  server.route("/", testkit::Response::html(home + "</body></html>"));
  server.fallback([](const testkit::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return testkit::Response::html("<html><body>slow</body></html>");
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  // Waits up to about ten seconds for two crawled pages, so that the shutdown meets a crawl that
  // is really under way.
  for (int i = 0; i < 1000 && backend->progress_snapshot().crawled < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(backend->crawl_state(), CrawlState::Running);
  backend->shutdown();
  // Read straight after shutdown() with no polling, so the wait for the crawl to settle has to
  // happen inside that call. A paused crawl would not count as settled either.
  EXPECT_FALSE(backend->crawl_state() == CrawlState::Running || backend->crawl_state() == CrawlState::Paused);
  EXPECT_TRUE(fs::exists(dir.path() / "gui-settings.json"));
}

}  // namespace
}  // namespace brinvalk::backend::testing

namespace brinvalk::backend::testing {
namespace {

// Renaming the open crawl closes and reopens it in the service: the relay of
// the closed one ends, so the reopened crawl's phase and log lines need one
// of their own.
TEST(EventPump, RelayFollowsARenamedOpenCrawl) {
  TempDir dir;
  auto path = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 2)).path;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto events = backend->take_event_receiver();
  ASSERT_TRUE(backend->open_stored_crawl(path.string()));
  ASSERT_TRUE(backend->rename_crawl(path.string(), "renamed"));
  // The id follows the new name, so the crawl has to be looked up again under "renamed".
  ASSERT_EQ(backend->current_crawl_id(), "renamed");
  auto crawl = service::crawls::get_open_crawl(*backend->service(), "renamed");
  ASSERT_TRUE(crawl);
  (*crawl)->events.send(CrawlEvent{CrawlEvent::Phase{50, "links"}});
  crawl->reset();
  bool relayed = false;
  for (int i = 0; i < 500 && !relayed; ++i) {
    // Opening and reopening may put other events in the channel first; they are skipped without a
    // pause until the phase line turns up.
    if (auto e = events.try_recv()) {
      if (const auto* phase = std::get_if<CrawlEvent::Phase>(&e->value)) relayed = phase->text == "links";
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(relayed);
}

}  // namespace
}  // namespace brinvalk::backend::testing

namespace brinvalk::backend::testing {
namespace {

// A crawl no longer shown that another caller keeps open in the service:
// its lines must not reach the window, and showing it again must not relay
// them twice.
TEST(EventPump, OnlyTheShownCrawlIsRelayedOnce) {
  TempDir dir;
  auto a_path = make_crawl_file(dir.path(), "a", pages_of("https://a.test/p", 1)).path;
  auto b_path = make_crawl_file(dir.path(), "b", pages_of("https://b.test/p", 1)).path;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto events = backend->take_event_receiver();
  auto& svc = *backend->service();
  // Opening both in the service first keeps "b" open there after the window has moved on to "a".
  for (const auto& path : {a_path, b_path}) ASSERT_TRUE(backend->call(service::crawls::open_crawl(backend->service(), path)));
  ASSERT_TRUE(backend->open_stored_crawl(a_path.string()));
  ASSERT_TRUE(backend->open_stored_crawl(b_path.string()));
  // Going back to "a" is the step that could leave it with two relays.
  ASSERT_TRUE(backend->open_stored_crawl(a_path.string()));
  auto a = service::crawls::get_open_crawl(svc, "a");
  auto b = service::crawls::get_open_crawl(svc, "b");
  ASSERT_TRUE(a && b);
  // Each relay is one receiver on the crawl's channel: one for the shown crawl, none for the
  // other, although it is still open.
  EXPECT_EQ((*a)->events.receiver_count(), 1u);
  EXPECT_EQ((*b)->events.receiver_count(), 0u);

  (*b)->events.send(CrawlEvent{CrawlEvent::Log{"info", "from b"}});
  (*a)->events.send(CrawlEvent{CrawlEvent::Log{"info", "from a"}});
  std::vector<std::string> lines;
  // Collects log lines only and ends on "from a", which was sent last.
  while (lines.empty() || lines.back() != "from a") {
    auto event = events.blocking_recv();
    ASSERT_TRUE(event);
    if (auto* log = std::get_if<CrawlEvent::Log>(&event->value)) lines.push_back(log->message);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"from a"});

  backend->close_crawl();
  // The test still holds the crawl through a, so the count falls to zero because the relay ended,
  // not because the crawl is gone.
  EXPECT_EQ((*a)->events.receiver_count(), 0u);
}

}  // namespace
}  // namespace brinvalk::backend::testing
