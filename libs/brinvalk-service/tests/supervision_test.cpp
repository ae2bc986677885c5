/*
 * Checks how supervise_crawl turns the events of a run into lasting effects: relayed events, the
 * last error, the stored time, the health score and the renderer's shutdown. The fixture owns the
 * sending end of the channel, so a test subscribes, starts the task, sends events and then calls
 * finish, after which the results can be read without racing the task. Further tests set engine
 * states by hand to check crawl_status and wait_until_settled, or check that launch_crawl and
 * refresh_health_score refuse.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/crawler/client_seams.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;
namespace asio = boost::asio;

// Renders nothing and counts its shutdowns. The counter is atomic because shutdown can run on a
// runtime worker while the test's thread reads it.
class CountingRenderer final : public CrawlRenderer {
 public:
  std::shared_ptr<crawler::RenderSeam> render_seam(const core::CrawlConfig&) override {
    return std::make_shared<crawler::NoRender>();
  }
  asio::awaitable<void> shutdown() override {
    ++shutdowns;
    co_return;
  }
  std::atomic<int> shutdowns{0};
};

crawler::CrawlEvent state_event(core::CrawlState s) { return {crawler::CrawlEvent::State{s}}; }
crawler::CrawlEvent log_event(std::string level, std::string text) {
  return {crawler::CrawlEvent::Log{std::move(level), std::move(text)}};
}

// Feeds a supervision task from a channel of the test's own, as an engine would.
class Supervision : public ::testing::Test {
 protected:
  void SetUp() override {
    crawl = crawl_with(*svc, "site", {html_page("https://site.test/")}, {});
    // The fixture keeps its own reference, so the shutdown count stays readable after the crawl
    // has let go of its renderer.
    crawl->renderer = renderer;
  }

  // Takes the receiver from the caller, so that a test can subscribe and queue events before the
  // task begins to read.
  void start(crawler::CrawlEventReceiver rx, SupervisedRun run = {}) {
    task = rt.spawn(supervise_crawl(crawl->id, svc, crawl, std::move(rx), std::move(run)));
  }
  // The engine works on the crawl's own store and configuration but is not started; tests move it
  // between states with set_run_state.
  crawler::Crawler make_engine() {
    return crawler::engine::new_crawler(std::shared_ptr<crawler::StoreSeam>(crawl->store), crawl->store->config(),
                                        crawler::CrawlSeams{});
  }
  // Closes the channel and waits for the task's end.
  void finish() {
    // Dropping the sender must come before the join, or the task could go on waiting for events. A
    // test that supervises another run has to emplace a new feed first.
    feed.reset();
    ASSERT_TRUE(task.blocking_join());
  }
  void send(crawler::CrawlEvent ev) { ASSERT_TRUE(feed->send(std::move(ev))); }

  // Declared first and therefore destroyed last, so the folder outlives the service and the crawl
  // that use it.
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp.path());
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 4}};
  CrawlHandle crawl;
  std::shared_ptr<CountingRenderer> renderer = std::make_shared<CountingRenderer>();
  std::optional<core::async::BroadcastSender<crawler::CrawlEvent>> feed{std::in_place, 64};
  core::async::Task<void> task;
};

TEST_F(Supervision, RelaysEventsKeepsErrorsAndEndsRuns) {
  // Both subscriptions are taken before the task starts, so neither can miss an event. The crawl's
  // stream gets all four events, the service's stream only the state change.
  auto service_rx = subscribe_events(*svc);
  auto crawl_rx = *subscribe_crawl(*svc, crawl->id);
  start(feed->subscribe());
  send(log_event("warn", "slow host"));
  send(log_event("error", "disk full"));
  send({crawler::CrawlEvent::Progress{}});
  send(state_event(core::CrawlState::Failed));
  finish();

  // Only the "error" entry is kept; the earlier "warn" entry is not.
  EXPECT_EQ(crawl->get_last_error(), "disk full");
  EXPECT_EQ(renderer->shutdowns, 1);
  EXPECT_FALSE(crawl->renderer);
  EXPECT_FALSE(*crawl->store->health_score());  // a failed run gets no score
  int relayed = 0;
  while (auto ev = crawl_rx.try_recv()) ++relayed;
  EXPECT_EQ(relayed, 4);
  int states = 0;
  while (auto ev = service_rx.try_recv()) {
    auto* c = std::get_if<event::Crawl>(&*ev);
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::holds_alternative<crawler::CrawlEvent::State>(c->event.value));
    ++states;
  }
  EXPECT_EQ(states, 1);

  // A finished run gets its score.
  feed.emplace(64);
  start(feed->subscribe());
  send(state_event(core::CrawlState::Running));
  send(state_event(core::CrawlState::Finished));
  finish();
  EXPECT_EQ(*crawl->store->health_score(), (std::optional<core::HealthRecord>(core::HealthRecord{100, 1, 0})));
}

TEST_F(Supervision, LostEndOfRunIsReadFromTheEngine) {
  auto engine = make_engine();
  {
    std::lock_guard lock(crawl->crawler_mu);
    crawl->crawler = engine;
  }
  crawler::engine::set_run_state(engine, core::CrawlState::Running);
  crawler::engine::set_run_state(engine, core::CrawlState::Finished);
  // The task falls behind: the "finished" event is among those it lost.
  feed.emplace(2);
  auto rx = feed->subscribe();
  for (int i = 0; i < 3; ++i) send(state_event(core::CrawlState::Running));
  send(state_event(core::CrawlState::Finished));
  send({crawler::CrawlEvent::Progress{}});
  // Five events have gone into a channel for two, so the receiver has already fallen behind when
  // the task starts. The engine's shared state is handed over as a second source for the run's
  // end.
  start(std::move(rx), {engine.shared_state(), 0});
  finish();
  EXPECT_EQ(renderer->shutdowns, 1);
  EXPECT_TRUE(*crawl->store->health_score());
}

// Stopped and resumed at once: the stopped run's supervision reads its end
// after the new run has stored its time, and must not take that time back.
TEST_F(Supervision, AnEarlierRunsLateEndKeepsTheLaterRunsTime) {
  auto earlier = make_engine();
  crawler::engine::set_run_state(earlier, core::CrawlState::Running);
  crawler::engine::set_run_state(earlier, core::CrawlState::Finished);
  auto later = make_engine();
  {
    std::lock_guard lock(crawl->crawler_mu);
    crawl->crawler = later;
  }
  // Paused: an engine without a client cannot report running progress.
  crawler::engine::set_run_state(later, core::CrawlState::Paused);
  start(feed->subscribe(), {later.shared_state(), 100});
  send(state_event(core::CrawlState::Paused));
  finish();
  EXPECT_EQ(*crawl->store->elapsed_secs(), std::optional<std::uint64_t>(100));

  feed.emplace(64);
  // crawl->crawler still holds the later engine, so this end belongs to a run that has been
  // replaced. Were its time stored, the check below would read 40 instead of 100.
  start(feed->subscribe(), {earlier.shared_state(), 40});
  send(state_event(core::CrawlState::Finished));
  finish();
  EXPECT_EQ(*crawl->store->elapsed_secs(), std::optional<std::uint64_t>(100));
}

// Right after a resume the engine has not yet counted the stored pages.
TEST_F(Supervision, ALiveRunCountsTheStoredPagesBeforeItHasReadThem) {
  auto engine = make_engine();
  crawler::engine::set_run_state(engine, core::CrawlState::Paused);
  {
    std::lock_guard lock(crawl->crawler_mu);
    crawl->crawler = engine;
  }
  // The engine itself has counted nothing, so the 1 in the status can come only from this field.
  crawl->pages_before_run = 1;
  auto status = rt.block_on(crawl_status(svc, crawl->id));
  ASSERT_TRUE(status && *status);
  EXPECT_EQ((*status)->state, core::CrawlState::Paused);
  EXPECT_EQ((*status)->counters.crawled, 1u);
}

TEST_F(Supervision, ClosedCrawlEndsTheTask) {
  start(feed->subscribe());
  auto id = crawl->id;
  // The fixture's handle and the service's entry both have to go, as either one would keep the
  // crawl open.
  crawl.reset();
  {
    std::lock_guard lock(svc->open_crawls_mu);
    svc->open_crawls.clear();
  }
  // Wakes the task so that it can notice the crawl is gone. The feed stays open, so the join
  // proves that the task ended by itself and not because the channel closed.
  send({crawler::CrawlEvent::Progress{}});
  ASSERT_TRUE(task.blocking_join());
  EXPECT_EQ(renderer->shutdowns, 0);
}

TEST_F(Supervision, SettleWaitCompletesOnlyAtASettledStateOrWhenTheEngineGoes) {
  // A fresh engine is Idle, which counts as settled, so the wait returns without any state change.
  auto idle = make_engine();
  auto at_once = rt.block_on(wait_until_settled(idle));
  ASSERT_TRUE(at_once);
  EXPECT_FALSE(at_once->closed);
  EXPECT_EQ(at_once->state, core::CrawlState::Idle);

  auto engine = make_engine();
  crawler::engine::set_run_state(engine, core::CrawlState::Running);
  auto waiting = rt.spawn(wait_until_settled(engine));
  // A paused run can go on and an analysing one has not ended, so none of these states may
  // complete the wait.
  for (auto s : {core::CrawlState::Paused, core::CrawlState::Running, core::CrawlState::Analysing}) {
    crawler::engine::set_run_state(engine, s);
    EXPECT_FALSE(waiting.is_finished());
  }
  crawler::engine::set_run_state(engine, core::CrawlState::Finished);
  auto settled = waiting.blocking_join();
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->closed);
  EXPECT_EQ(settled->state, core::CrawlState::Finished);

  // Held in an optional so that the engine can be destroyed while the wait is pending. The wait
  // must not keep it alive, and reports closed instead of hanging.
  std::optional<crawler::Crawler> dropped = make_engine();
  crawler::engine::set_run_state(*dropped, core::CrawlState::Running);
  auto abandoned = rt.spawn(wait_until_settled(*dropped));
  dropped.reset();
  auto closed = abandoned.blocking_join();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->closed);

  // An end published just before the engine goes is the answer.
  std::optional<crawler::Crawler> ending = make_engine();
  crawler::engine::set_run_state(*ending, core::CrawlState::Running);
  auto last_word = rt.spawn(wait_until_settled(*ending));
  crawler::engine::set_run_state(*ending, core::CrawlState::Finished);
  ending.reset();
  auto ended = last_word.blocking_join();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->closed);
  EXPECT_EQ(ended->state, core::CrawlState::Finished);
}

TEST_F(Supervision, SecondLaunchWhileOneIsUnderWayIsRefused) {
  // Stands for a launch already under way. The refused call must leave the flag set, since it
  // belongs to that first launch, and must not record an error on the crawl.
  crawl->starting = true;
  auto r = rt.block_on(launch_crawl(svc, crawl, false));
  // The outer result tells whether the coroutine completed, the inner one whether the launch was
  // accepted.
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(r->error().message, "crawl 'site' is already starting");
  EXPECT_TRUE(crawl->starting);
  EXPECT_FALSE(crawl->get_last_error());
}

TEST_F(Supervision, StartRefusedWhileTheCrawlRunsLeavesItsRendererAlone) {
  // Analysis counts as running, although no engine is set here.
  crawl->analysing = true;
  auto r = rt.block_on(launch_crawl(svc, crawl, false));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(r->error().message, "crawl 'site' is already running");
  // The refused launch must not leave the flag set, or later starts would be turned away as
  // "already starting".
  EXPECT_FALSE(crawl->starting);
  EXPECT_FALSE(crawl->get_last_error());
  EXPECT_EQ(crawl->renderer, renderer);
}

TEST_F(Supervision, HealthRefreshNeedsAnOpenCrawl) {
  auto r = rt.block_on(refresh_health_score(svc, "nope"));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind, ServiceErrorKind::NotFound);
}

}  // namespace
}  // namespace brinvalk::service::crawls
