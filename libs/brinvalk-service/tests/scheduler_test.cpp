// The scheduler on a real service: the loop with an injected clock and
// wait, the registry's checks, interrupted runs and the webhook's body.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/schedules.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "../src/scheduler/run_lock.hpp"
#include "crawl_fixture.hpp"
#include "support.hpp"

namespace brinvalk::service::scheduler {
namespace {

namespace asio = boost::asio;
using testing::TempDir;

// Stands still until a test calls advance, so due times and recorded times can be compared
// exactly. The counter is atomic because runs read the clock from runtime threads while the test
// thread moves it.
class SettableClock final : public Clock {
 public:
  explicit SettableClock(core::DateTime t) : secs_(t.secs) {}
  core::DateTime now() const override { return {secs_.load(), 0}; }
  void advance(std::int64_t s) { secs_ += s; }

 private:
  std::atomic<std::int64_t> secs_;
};

constexpr core::DateTime kStart{1767225600, 0};  // 2026-01-01T00:00:00Z

// Gives each test a web server, a data folder, a clock and a runtime of its own. Calling open
// twice in one test yields two services on the same folder and clock, which is how the tests play
// two processes.
class SchedulerTest : public ::testing::Test {
 protected:
  // The clock is shared, not copied: advancing it moves time for each service opened here.
  std::shared_ptr<Service> open(std::uint64_t tick_secs) {
    ServiceOptions options;
    options.data_dir = tmp.path();
    options.tick_secs = tick_secs;
    auto svc = open_service(std::move(options), clock);
    EXPECT_TRUE(svc);
    return *svc;
  }
  // Builds a schedule that is not saved yet and has no id; save_schedule assigns one. Its crawl
  // starts at the fixture's server, so a test that expects the crawl to succeed has to route "/"
  // first.
  core::Schedule crawl_schedule(core::ScheduleSpec spec) {
    core::Schedule s;
    s.name = "nightly";
    s.spec = std::move(spec);
    auto config = core::default_crawl_config();
    config.start_urls = {server.url("/")};
    config.threads = 1;
    s.action = core::CrawlAction{std::nullopt, config, std::nullopt};
    return s;
  }

  // Members are destroyed in reverse order: the runtime goes first, then the folder and the server
  // that its tasks use.
  testkit::HttpServer server;
  TempDir tmp;
  std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>(kStart);
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
};

TEST_F(SchedulerTest, ADueScheduleStartsOnceAndThePeriodIsAtLeastOneSecond) {
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  // A tick of 0 would make the loop spin without a pause; it is raised to one second, which the
  // recorded waits below prove.
  auto svc = open(0);
  auto saved = save_schedule(*svc, crawl_schedule(core::EveryHoursSpec{1}));
  ASSERT_TRUE(saved) << saved.error().message;
  // An hourly schedule created at kStart is due once by now. Two hours have passed, yet the missed
  // hours must not add up to two starts.
  clock->advance(2 * 3600);
  // Subscribed before the loop runs, so that the start event cannot be missed.
  auto events = subscribe_events(*svc);
  std::vector<std::chrono::seconds> waits;
  PeriodWait wait = [&](std::chrono::seconds period) -> asio::awaitable<void> {
    waits.push_back(period);
    // The loop runs a cycle, then waits. The stop falls in the third wait, so three cycles run and
    // no fourth wait is recorded.
    if (waits.size() == 3) request_stop(*svc);
    co_return;
  };
  auto done = rt.block_on(run_loop(svc, wait));
  ASSERT_TRUE(done);
  EXPECT_EQ(waits, std::vector<std::chrono::seconds>(3, std::chrono::seconds(1)));
  // The follow-up goes on detached; its end is announced.
  int started = 0;
  std::optional<event::ScheduleFinished> finished;
  // Blocks until the run's end is announced and counts the starts seen on the way. A second start
  // from cycle two or three would show up in the count.
  while (!finished) {
    auto next = events.blocking_recv();
    ASSERT_TRUE(next);
    if (std::holds_alternative<event::ScheduleStarted>(*next)) ++started;
    if (auto* f = std::get_if<event::ScheduleFinished>(&*next)) finished = *f;
  }
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(finished->ok) << finished->message;
  auto s = *get_schedule(*svc, saved->id);
  ASSERT_TRUE(s.last_result && s.last_result->crawl_id);
  EXPECT_EQ(s.last_result->message, "crawl " + *s.last_result->crawl_id + " finished, 0 export file(s)");
  // The clock has not moved since the loop, so the recorded start equals the present reading.
  EXPECT_EQ(s.last_run, std::optional(clock->now()));
  // The first successful run has nothing to compare with and becomes the baseline for the next
  // one.
  EXPECT_EQ(s.baseline_crawl, s.last_result->crawl_id);
  EXPECT_TRUE(s.last_result->outputs.empty()) << "no baseline: no changes.json";
}

// The loop reads its clock and the zone of TZ: a daily 02:30 on the night
// the clocks jump from 02:00 to 03:00 starts once, at 03:30 local time.
TEST_F(SchedulerTest, ADailyRunInTheSkippedHourStartsOnceAnHourLater) {
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  // Set before the service opens and the loop reads the zone; without it the result would depend
  // on the zone of the machine.
  testing::ScopedEnv tz("TZ", "Europe/Berlin");
  auto svc = open(30);
  clock->advance(1774695600 - kStart.secs);  // 2026-03-28 12:00 CET
  auto saved = save_schedule(*svc, crawl_schedule(core::DailySpec{"02:30"}));
  ASSERT_TRUE(saved) << saved.error().message;
  // 1774747740 is 01:29Z, one minute before the shifted start, so the first cycle must find
  // nothing due.
  clock->advance(1774747740 - clock->now().secs);  // 2026-03-29 03:29 CEST, the clocks just moved on
  auto events = subscribe_events(*svc);
  std::vector<std::int64_t> started_at;
  int cycles = 0;
  PeriodWait wait = [&](std::chrono::seconds) -> asio::awaitable<void> {
    // Takes the events of the cycle just done without blocking, and before the clock moves on, so
    // that now() is still the time at which that cycle ran. Cycle one sees 03:29, cycle two 03:30
    // with the start, cycle three 03:31 with nothing.
    while (auto next = events.try_recv())
      if (std::holds_alternative<event::ScheduleStarted>(*next)) started_at.push_back(clock->now().secs);
    clock->advance(60);
    if (++cycles == 3) request_stop(*svc);
    co_return;
  };
  ASSERT_TRUE(rt.block_on(run_loop(svc, wait)));
  EXPECT_EQ(started_at, std::vector<std::int64_t>{1774747800});  // 01:30Z, 03:30 CEST
  auto s = *get_schedule(*svc, saved->id);
  EXPECT_EQ(s.last_run, std::optional(core::DateTime{1774747800, 0}));
  // The next one comes at the wall clock's 02:30 again, an hour later in UTC terms.
  auto next = schedule::next_run(s, schedule::local_zone());
  ASSERT_TRUE(next);
  // From 03:30 CEST on the 29th to 02:30 CEST on the 30th is 23 hours: 1774830600, which is
  // 00:30Z.
  EXPECT_EQ(next->secs, 1774747800 + 23 * 3600);
  while (is_schedule_running(*svc, saved->id)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A schedule deleted while its run began keeps its id among the running
// ones for good: the end of the process has no record of it to wait for.
TEST_F(SchedulerTest, TheEndOfTheProcessWaitsForNoRunOfADeletedSchedule) {
  auto svc = open(30);
  {
    // running_schedules is shared with the runs and is touched only under its mutex here. The id
    // is inserted by hand, with no schedule in the registry to match it.
    std::lock_guard lock(svc->running_schedules_mu);
    svc->running_schedules.insert("deleted");
  }
  const auto before = std::chrono::steady_clock::now();
  // The hour is the longest the call may wait. Returning within a minute of real time shows that
  // it did not wait for the orphaned id.
  ASSERT_TRUE(rt.block_on(end_schedule_runs(svc, std::chrono::hours(1))));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(1));
}

// The crawl finishes with one error row, but nothing of the site was
// crawled: the run is a failure with the reason, and no baseline.
TEST_F(SchedulerTest, ACrawlWhoseStartUrlGotNoAnswerFailsTheRun) {
  // Provides a local port with no listener, so the connection is refused at once instead of timing
  // out.
  testkit::ClosedPorts closed(1);
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/";
  auto svc = open(30);
  auto schedule = crawl_schedule(core::DailySpec{"06:00"});
  std::get<core::CrawlAction>(schedule.action).config->start_urls = {url};
  auto saved = save_schedule(*svc, schedule);
  ASSERT_TRUE(saved) << saved.error().message;
  // start_schedule_run returns as soon as the crawl is under way; the rest of the run is
  // follow_up, joined separately. Three levels can fail: the task, the start (start_error) and the
  // result (ok).
  auto started = rt.block_on(start_schedule_run(svc, saved->id));
  ASSERT_TRUE(started);
  ASSERT_FALSE(started->start_error) << started->start_error->message;
  auto result = started->follow_up.blocking_join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->ok, std::optional(false));
  // rfind with position 0 looks only at the beginning of the text, so this is a prefix check. The
  // middle of the message is left open.
  EXPECT_EQ(result->message.rfind("start URL failed: connection refused", 0), 0u) << result->message;
  EXPECT_TRUE(result->message.ends_with(" (" + url + ")")) << result->message;
  auto s = *get_schedule(*svc, saved->id);
  EXPECT_EQ(s.last_result->message, result->message);
  EXPECT_EQ(s.last_result->ok, std::optional(false));
  EXPECT_FALSE(s.baseline_crawl);
  EXPECT_TRUE(s.last_result->outputs.empty());
}

// A finished scheduled crawl is closed, unless someone opened it meanwhile
// (a window looking at the running crawl): it stays open for them.
TEST_F(SchedulerTest, ARunClosesItsCrawlUnlessItWasOpenedMeanwhile) {
  // The home page answers once the test lets it: the crawl runs until then.
  std::shared_future<void> answer;
  // The handler holds answer by reference, so each round's new future is the one it waits on.
  // answer must therefore be replaced before the round's run starts.
  server.route("/", [&](const testkit::Request&) {
    answer.wait();
    return testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>");
  });
  auto svc = open(30);
  auto saved = save_schedule(*svc, crawl_schedule(core::DailySpec{"06:00"}));
  ASSERT_TRUE(saved) << saved.error().message;
  for (bool look : {false, true}) {
    std::promise<void> go;
    answer = go.get_future().share();
    struct Release {  // also when an assertion ends the test early
      std::promise<void>& go;
      bool done = false;
      void now() {
        if (!done) go.set_value();
        done = true;
      }
      ~Release() { now(); }
    } release{go};
    // In the round without a viewer the page may answer at once; in the other the crawl is held
    // until it has been opened a second time.
    if (!look) release.now();
    auto started = rt.block_on(start_schedule_run(svc, saved->id));
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->start_error) << started->start_error->message;
    const auto crawl_id = *started->record.crawl_id;
    if (look) {
      // Opening the path of a crawl that is already open gives back the same id and counts as
      // someone looking at it.
      auto path = (*crawls::get_open_crawl(*svc, crawl_id))->path;
      auto opened = rt.block_on(crawls::open_crawl(svc, path));
      ASSERT_TRUE(opened && *opened);
      EXPECT_EQ(**opened, crawl_id);
      // Let go only after open_crawl has returned, which guarantees that the crawl was still
      // running when it was opened.
      release.now();
    }
    auto result = started->follow_up.blocking_join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ok, std::optional(true)) << result->message;
    // Still open exactly when someone looked: closed after the first round, open after the second.
    EXPECT_EQ(crawls::get_open_crawl(*svc, crawl_id).has_value(), look) << crawl_id;
  }
}

// A start that fails after admission is recorded as a failed run; one
// refused before it leaves the record alone.
TEST_F(SchedulerTest, StartsThatFailSayWhyAndRecordWhatTheyReached) {
  auto svc = open(30);
  auto schedule_with = [&](std::string id, core::ScheduleAction action) {
    core::Schedule s;
    s.id = std::move(id);
    s.name = "n";
    s.spec = core::DailySpec{"06:00"};
    s.created_at = kStart;
    s.action = std::move(action);
    return s;
  };
  // One URL of blanks and one empty: the list has two entries but no usable URL.
  core::MirrorOptions blank;
  blank.urls = {" ", ""};
  const std::vector<core::Schedule> schedules = {
      schedule_with("bare", core::CrawlAction{}),
      schedule_with("gone", core::CrawlAction{"no such profile", std::nullopt, std::nullopt}),
      schedule_with("blank", blank),
      schedule_with("busy", core::CrawlAction{}),
  };
  // Written straight into the settings, because save_schedule refuses a crawl with neither profile
  // nor config and a mirror without URLs. Here they have to reach the start of a run.
  ASSERT_TRUE(settings::update_settings(*svc, [&](core::Settings& s) { s.schedules = schedules; }));
  {
    // Marks "busy" as running without a run, so its start is refused before admission.
    std::lock_guard lock(svc->running_schedules_mu);
    svc->running_schedules.insert("busy");
  }
  struct Case {
    std::string id;
    std::string message;
    bool recorded;
  };
  // The first three fail after admission and leave a record. The last two are refused earlier: one
  // is already running, the other has no schedule to record on.
  const Case cases[] = {
      {"bare", "no profile or config for the scheduled crawl", true},
      {"gone", "profile 'no such profile' does not exist", true},
      {"blank", "at least one URL is required", true},
      {"busy", "schedule 'busy' is already running", false},
      {"nope", "schedule 'nope' does not exist", false},
  };
  for (const auto& c : cases) {
    auto r = rt.block_on(run_schedule(svc, c.id));
    // The outer value says that the task ended, the inner one whether the run started and
    // succeeded.
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r) << c.id;
    EXPECT_EQ(r->error().message, c.message);
    if (c.id == "nope") continue;
    auto s = *get_schedule(*svc, c.id);
    // A refused start must not touch last_run, or the run already in progress would lose its own
    // start time.
    if (!c.recorded) {
      EXPECT_FALSE(s.last_run) << c.id;
      EXPECT_FALSE(s.last_result) << c.id;
      continue;
    }
    EXPECT_EQ(s.last_run, std::optional(kStart)) << c.id;
    ASSERT_TRUE(s.last_result) << c.id;
    EXPECT_EQ(s.last_result->ok, std::optional(false)) << c.id;
    EXPECT_EQ(s.last_result->message, c.message);
    // A finish time is set even though nothing ran, so the record cannot be taken for a run still
    // in progress.
    EXPECT_TRUE(s.last_result->finished_at) << c.id;
    // A failed start must also drop its running mark; a mark left behind would refuse later starts
    // as already running.
    EXPECT_FALSE(is_schedule_running(*svc, c.id)) << c.id;
  }
}

// Crawls open in the service without an engine: the follow-up goes by their
// stored state.
TEST_F(SchedulerTest, FollowUpOfACrawlByItsStoredState) {
  auto svc = open(30);
  // Opens a stored crawl with one page under the given name, which is also its id, and puts it in
  // the wanted state.
  auto crawl = [&](const std::string& name, core::CrawlState state) {
    auto h = testing::crawl_with(*svc, name, {testing::html_page("https://site.test/")}, {});
    EXPECT_TRUE(h->store->set_state(state));
  };
  crawl("old", core::CrawlState::Finished);
  crawl("new", core::CrawlState::Finished);
  crawl("idle", core::CrawlState::Idle);
  auto saved = save_schedule(*svc, crawl_schedule(core::DailySpec{"06:00"}));
  ASSERT_TRUE(saved) << saved.error().message;
  record_baseline(*svc, saved->id, "old");
  // A copy that keeps "old" as its baseline. Later runs move the stored baseline to "new", but
  // those given this copy still compare with "old".
  auto with_baseline = *get_schedule(*svc, saved->id);

  auto idle = rt.block_on(run_crawl_schedule(svc, with_baseline, std::string("idle"), std::nullopt));
  ASSERT_TRUE(idle && !*idle);
  EXPECT_EQ(idle->error().message, "crawl ended in state Idle");
  // A run that fails on the crawl's state must leave the stored baseline where it was.
  EXPECT_EQ(get_schedule(*svc, saved->id)->baseline_crawl, std::optional<std::string>("old"));

  // The second export fails (its folder is a file): changes.json, in the
  // first export's folder, and the new baseline stay.
  testing::write_text(tmp.path() / "blocker", "");
  auto failing = with_baseline;
  // {crawl} becomes the crawl's id, so the first export lands in out/new. The second needs a
  // folder below "blocker", which is a file, and cannot be created.
  failing.exports = {{core::TabExport{}, core::Format::Csv, tmp.path() / "out" / "{crawl}"},
                     {core::TabExport{}, core::Format::Csv, tmp.path() / "blocker" / "out"}};
  auto failed = rt.block_on(run_crawl_schedule(svc, failing, std::string("new"), std::nullopt));
  ASSERT_TRUE(failed && !*failed);
  // The baseline moves although the run as a whole failed: the crawl itself was good, and only an
  // export went wrong.
  EXPECT_EQ(get_schedule(*svc, saved->id)->baseline_crawl, std::optional<std::string>("new"));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "out" / "new" / "changes.json"));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "out" / "new" / "Internal.csv"));

  // The stored baseline is "new" by now, and a crawl compared with itself would show no change.
  // with_baseline still says "old", which is what the summary below reports.
  auto done = rt.block_on(run_crawl_schedule(svc, with_baseline, std::string("new"), std::nullopt));
  ASSERT_TRUE(done && *done) << (done && !*done ? done->error().message : "");
  EXPECT_EQ((*done)->message, "crawl new finished, 0 export file(s)");
  // With no export folder to go to, changes.json falls back to exports/<crawl id> in the data
  // folder.
  const auto file = tmp.path() / "exports" / "new" / "changes.json";
  // changes.json is listed among the outputs but not counted as an export file, hence "0 export
  // file(s)" beside one output.
  EXPECT_EQ((*done)->outputs, std::vector<std::filesystem::path>{file});
  ASSERT_TRUE((*done)->changes);
  EXPECT_EQ((*done)->changes->baseline, std::optional<std::string>("old"));
  auto text = testing::read_text(file);
  // The file is indented by two spaces and ends without a newline.
  EXPECT_EQ(text.rfind("{\n  \"", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("}")) << text;

  // Stopped as the program quits: finished, its queue left. No exports, no
  // new baseline.
  auto stopped = testing::crawl_with(*svc, "stopped", {testing::html_page("https://site.test/")}, {});
  // A URL left in the queue is what tells a crawl cut short from a complete one, since both are
  // stored as Finished.
  ASSERT_TRUE(stopped->store->enqueue_frontier({{"https://site.test/next", 1}}));
  ASSERT_TRUE(stopped->store->set_state(core::CrawlState::Finished));
  auto exporting = *get_schedule(*svc, saved->id);
  exporting.exports = {{core::TabExport{}, core::Format::Csv, tmp.path() / "stopped-out"}};
  // Asked to stop before the follow-up looks at the crawl: Finished, a queue left and a quitting
  // program together mean interrupted.
  request_stop(*svc);
  auto cut = rt.block_on(run_crawl_schedule(svc, exporting, std::string("stopped"), std::nullopt));
  ASSERT_TRUE(cut && !*cut);
  EXPECT_EQ(cut->error().message, "interrupted");
  EXPECT_EQ(get_schedule(*svc, saved->id)->baseline_crawl, std::optional<std::string>("new"));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "stopped-out"));
}

// Each reading of this clock is one second after the one before.
class TickingClock final : public Clock {
 public:
  // now() is const in Clock, so the counter has to be mutable. The first reading is kStart itself,
  // the next kStart plus one second.
  core::DateTime now() const override { return {kStart.secs + ticks_++, 0}; }

 private:
  mutable std::atomic<std::int64_t> ticks_{0};
};

// With {time} in the folder pattern, changes.json goes beside the run's
// exports even when the clock moves on between the two.
TEST_F(SchedulerTest, ChangesFileAndExportsShareTheRunsTime) {
  // Opened by hand, since open() would pass the fixture's clock, which never moves by itself.
  ServiceOptions options;
  options.data_dir = tmp.path();
  options.tick_secs = 30;
  auto opened = open_service(std::move(options), std::make_shared<TickingClock>());
  ASSERT_TRUE(opened);
  auto svc = *opened;
  for (const char* name : {"old", "new"}) {
    auto h = testing::crawl_with(*svc, name, {testing::html_page("https://site.test/")}, {});
    ASSERT_TRUE(h->store->set_state(core::CrawlState::Finished));
  }
  auto saved = save_schedule(*svc, crawl_schedule(core::DailySpec{"06:00"}));
  ASSERT_TRUE(saved) << saved.error().message;
  record_baseline(*svc, saved->id, "old");
  auto schedule = *get_schedule(*svc, saved->id);
  // Two separate clock readings are at least a second apart here, so a {time} filled in twice
  // would give two folders. One time must serve the whole run.
  schedule.exports = {{core::TabExport{}, core::Format::Csv, tmp.path() / "out" / "{time}"}};
  auto run = rt.block_on(run_crawl_schedule(svc, schedule, std::string("new"), std::nullopt));
  ASSERT_TRUE(run && *run) << (run && !*run ? run->error().message : "");
  const auto& outputs = (*run)->outputs;
  // One changes.json and one CSV file, with the changes file listed first.
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].filename(), "changes.json");
  EXPECT_EQ(outputs[0].parent_path(), outputs[1].parent_path());
}

// Failed imports are notes of a run that goes on, in the order of the imports.
TEST_F(SchedulerTest, FailedImportsBecomeNotesOfTheRun) {
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  auto svc = open(30);
  auto schedule = crawl_schedule(core::DailySpec{"06:00"});
  // The first import names a file that does not exist, the second a blank source. Each fails for
  // its own reason, and neither stops the other.
  schedule.imports = {{tmp.path() / "missing.csv", "gsc", std::nullopt, std::nullopt},
                      {"any.csv", "  ", std::nullopt, std::nullopt}};
  auto saved = save_schedule(*svc, schedule);
  ASSERT_TRUE(saved) << saved.error().message;
  auto started = rt.block_on(start_schedule_run(svc, saved->id));
  ASSERT_TRUE(started && !started->start_error);
  auto result = started->follow_up.blocking_join();
  ASSERT_TRUE(result);
  // The crawl itself succeeded, so failed imports only lengthen the message and leave ok true.
  EXPECT_EQ(result->ok, std::optional(true)) << result->message;
  const auto prefix = "crawl " + *result->crawl_id + " finished, 0 export file(s); import of ";
  EXPECT_EQ(result->message.rfind(prefix + (tmp.path() / "missing.csv").string() + " failed: ", 0), 0u)
      << result->message;
  // The source name is what gets reported for any.csv, not the file, although no test creates it.
  EXPECT_TRUE(result->message.ends_with("; import of any.csv failed: the imported source needs a name, for example "
                                        "gsc: give it a name and import the file again."))
      << result->message;
}

// The mirror follow-up reads the job's end from the job list.
TEST_F(SchedulerTest, MirrorRunsEndAsTheirJobsDid) {
  auto svc = open(30);
  struct Case {
    core::MirrorJobStatus status;
    std::optional<std::string> error;
    bool report;
    std::string message;
    std::uint64_t saved = 0, failed = 0;  // files, in the report
  };
  // The index of a case is its job id, j0 to j6. A completed job counts as failed only when it
  // saved nothing and had failures: j1 with 0 saved and 0 failed passes, j5 with 0 and 2 fails, j6
  // with 1 and 2 passes.
  const Case cases[] = {
      {core::MirrorJobStatus::Completed, std::nullopt, false, "mirror j0 completed"},
      {core::MirrorJobStatus::Completed, std::nullopt, true, "mirror j1 completed"},
      {core::MirrorJobStatus::Cancelled, std::nullopt, false, "mirror ended as Cancelled"},
      {core::MirrorJobStatus::Failed, "disk full", false, "mirror ended as Failed: disk full"},
      {core::MirrorJobStatus::Interrupted, std::nullopt, false, "mirror ended as Interrupted"},
      // The site was down: nothing of it was mirrored, whatever the job's end.
      {core::MirrorJobStatus::Completed, std::nullopt, true,
       "mirror j5 saved no file: Couldn't connect to server (http://127.0.0.1:9/) (and 1 more)", 0, 2},
      {core::MirrorJobStatus::Completed, std::nullopt, true, "mirror j6 completed", 1, 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    core::MirrorJob job;
    job.id = "j" + std::to_string(i);
    job.status = cases[i].status;
    job.error = cases[i].error;
    if (cases[i].report) {
      job.report.emplace();
      job.report->output_dir = "/srv/mirror";
      job.report->files_saved = cases[i].saved;
      job.report->files_failed = cases[i].failed;
      // Only one failure is listed although files_failed is 2. The "(and 1 more)" of j5 therefore
      // comes from the count, 2 less the one shown, not from the length of this list.
      if (cases[i].failed > 0) job.report->failures = {{"http://127.0.0.1:9/", "Couldn't connect to server"}};
    }
    std::lock_guard lock(svc->mirror_jobs_mu);
    svc->mirror_jobs.push_back(job);
  }
  // Not saved anywhere: the mirror follow-up finds its job by id and needs no stored schedule.
  core::Schedule s;
  s.id = "m";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = rt.block_on(run_crawl_schedule(svc, s, std::nullopt, "j" + std::to_string(i)));
    ASSERT_TRUE(r);
    // The expected text also picks the branch: a message ending in " completed" stands for a
    // successful run.
    if (cases[i].message.ends_with(" completed")) {
      ASSERT_TRUE(*r) << r->error().message;
      EXPECT_EQ((*r)->message, cases[i].message);
      // The mirror's folder is the run's output, known only when the job left a report.
      EXPECT_EQ((*r)->outputs, cases[i].report ? std::vector<std::filesystem::path>{"/srv/mirror"}
                                               : std::vector<std::filesystem::path>{});
      EXPECT_FALSE((*r)->changes);
    } else {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error().message, cases[i].message);
    }
  }
  auto unknown = rt.block_on(run_crawl_schedule(svc, s, std::nullopt, "nope"));
  ASSERT_TRUE(unknown && !*unknown);
  EXPECT_EQ(unknown->error().message, "mirror job 'nope' does not exist");
  // With neither a crawl nor a mirror job there is nothing to follow, which is an error and not an
  // empty success.
  auto nothing = rt.block_on(run_crawl_schedule(svc, s, std::nullopt, std::nullopt));
  ASSERT_TRUE(nothing && !*nothing);
  EXPECT_EQ(nothing->error().message, "nothing was started");
}

TEST_F(SchedulerTest, AStopEndsTheWaitAtOnce) {
  // The tick is an hour and the loop uses its real wait. If the stop did not wake it, the join
  // would block for that long.
  auto svc = open(3600);
  auto task = rt.spawn(run_loop(svc));
  request_stop(*svc);
  EXPECT_TRUE(task.blocking_join());
}

TEST_F(SchedulerTest, RegistryChecksAndKeepsWhatRunsRecorded) {
  auto svc = open(30);
  // Writes the file first, so that there is a settings.json to compare byte for byte after the
  // refusals.
  ASSERT_TRUE(settings::write_settings_file(tmp.path(), settings::snapshot(*svc)));
  const auto before = testing::read_text(tmp.path() / "settings.json");
  struct Bad {
    core::Schedule schedule;
    std::string message;
  };
  auto bad_name = crawl_schedule(core::DailySpec{"06:00"});
  bad_name.name = "  ";
  auto no_config = crawl_schedule(core::DailySpec{"06:00"});
  no_config.action = core::CrawlAction{};
  auto blank_mirror = crawl_schedule(core::DailySpec{"06:00"});
  core::MirrorOptions blank_urls;
  blank_urls.urls = {" ", ""};
  blank_mirror.action = blank_urls;
  // The hours may run from 1 to 8784, which is 366 days of 24 hours, so 0 and 8785 are the nearest
  // values outside. The time is quoted in the message as entered, with its leading blank.
  const Bad bad[] = {
      {crawl_schedule(core::EveryHoursSpec{0}), "hours must be between 1 and 8784"},
      {crawl_schedule(core::EveryHoursSpec{8785}), "hours must be between 1 and 8784"},
      {crawl_schedule(core::DailySpec{" 24:00"}), "invalid time ' 24:00', expected HH:MM"},
      {bad_name, "schedule name is empty"},
      {no_config, "a crawl schedule needs a profile or a config"},
      {blank_mirror, "at least one URL is required"},
  };
  for (const auto& b : bad) {
    auto r = save_schedule(*svc, b.schedule);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, b.message);
  }
  // Configurations every run would be refused with, as a crawl start refuses them.
  struct BadConfig {
    std::function<void(core::CrawlConfig&)> change;
    std::string message_start;
  };
  // One bad start URL among good ones is enough for a refusal, as "not a url" after a valid
  // address shows. Blank entries do not count as start URLs at all.
  const BadConfig bad_configs[] = {
      {[](auto& c) { c.proxy = "http://bad host:80"; }, "invalid proxy http://bad host:80: "},
      {[](auto& c) { c.start_urls = {"notaurl"}; }, "'notaurl' is not a URL ("},
      {[](auto& c) { c.start_urls = {"", "  "}; }, "a crawl schedule needs a start URL"},
      {[](auto& c) { c.start_urls = {"ftp://example.com/"}; }, "'ftp://example.com/' cannot be crawled: its scheme is ftp"},
      {[](auto& c) { c.start_urls = {"https://example.com/", "not a url"}; }, "'not a url' is not a URL ("},
      {[](auto& c) { c.max_urls = 0u; }, "max_urls is 0"},
      {[](auto& c) { c.threads = core::kMaxThreads + 1; }, "threads must be at most "},
      {[](auto& c) { c.include = {"("}; }, "invalid regex '(': "},
  };
  for (const auto& b : bad_configs) {
    auto schedule = crawl_schedule(core::DailySpec{"06:00"});
    // Each case starts from a fresh valid schedule and spoils one setting, so the refusal can only
    // come from that setting.
    b.change(*std::get<core::CrawlAction>(schedule.action).config);
    auto refused = save_schedule(*svc, schedule);
    ASSERT_FALSE(refused) << b.message_start;
    EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput) << b.message_start;
    EXPECT_EQ(refused.error().message.rfind(b.message_start, 0), 0u) << refused.error().message;
  }
  EXPECT_FALSE(delete_schedule(*svc, "nope"));
  // Refused saves and the deletion of an unknown id must not rewrite the file.
  EXPECT_EQ(testing::read_text(tmp.path() / "settings.json"), before);
  // A list crawl goes on past the URLs of its list that cannot be crawled.
  auto list = crawl_schedule(core::DailySpec{"06:00"});
  auto& list_config = *std::get<core::CrawlAction>(list.action).config;
  // In list mode "notaurl" is accepted beside a good URL, while the same text was refused above in
  // the default mode.
  list_config.mode = core::CrawlMode::List;
  list_config.start_urls = {"notaurl", server.url("/")};
  ASSERT_TRUE(save_schedule(*svc, list));
  // Removed again, so that the count at the end sees only the schedule saved next.
  ASSERT_TRUE(delete_schedule(*svc, list_schedules(*svc).front().id));

  // 8784 is the upper bound itself and must be accepted.
  auto saved = save_schedule(*svc, crawl_schedule(core::EveryHoursSpec{8784}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->id.size(), 10u);
  EXPECT_EQ(saved->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  core::ScheduleResult result;
  result.started_at = kStart;
  result.message = "done";
  result.ok = true;
  record_result(*svc, saved->id, result, kStart);
  record_baseline(*svc, saved->id, "crawl-1");
  // A copy from before the result and the baseline were recorded, like an edit form opened
  // earlier. Its last_run and created_at are changed too, to show that neither is taken over.
  auto again = *saved;
  again.name = "renamed";
  again.last_run.reset();
  again.created_at = {1, 0};
  // An existing id makes this an edit: the name comes from the caller, while created_at, last_run
  // and the baseline stay as stored. Otherwise an edit made during a run would wipe out what the
  // run recorded.
  auto resaved = save_schedule(*svc, again);
  ASSERT_TRUE(resaved);
  EXPECT_EQ(resaved->name, "renamed");
  EXPECT_EQ(resaved->created_at, saved->created_at);
  EXPECT_EQ(resaved->last_run, std::optional(kStart));
  EXPECT_EQ(resaved->baseline_crawl, std::optional<std::string>("crawl-1"));
  EXPECT_EQ(list_schedules(*svc).size(), 1u);
}

// The desktop program and the background service share settings.json: a
// schedule one of them added is switched and removed by the other.
TEST_F(SchedulerTest, AScheduleAddedByAnotherProcessIsSwitchedAndDeleted) {
  auto svc = open(30);
  // Opened before the schedule is added, so svc and other each hold their own copy of the settings
  // from here on.
  auto other = open(30);
  auto added = save_schedule(*other, crawl_schedule(core::DailySpec{"06:00"}));
  ASSERT_TRUE(added);
  // svc has not seen this schedule in memory; the switch works only because it goes by the file
  // and not by svc's copy.
  auto off = set_schedule_enabled(*svc, added->id, false);
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_FALSE(off->enabled);
  // other still holds the enabled version until it reads the file again.
  settings::reload_if_changed(*other);
  EXPECT_FALSE(get_schedule(*other, added->id)->enabled);
  auto second = save_schedule(*other, crawl_schedule(core::DailySpec{"07:00"}));
  ASSERT_TRUE(second);
  EXPECT_TRUE(delete_schedule(*svc, second->id));
  EXPECT_EQ(set_schedule_enabled(*svc, "nope", true).error().message, "schedule 'nope' does not exist");
}

TEST_F(SchedulerTest, ARunningRecordNobodyHoldsBecomesInterrupted) {
  auto svc = open(30);
  auto saved = *save_schedule(*svc, crawl_schedule(core::DailySpec{"06:00"}));
  // No ok and no finished_at: that is how a run still in progress is stored.
  core::ScheduleResult running;
  running.started_at = kStart;
  running.message = "running";
  record_result(*svc, saved.id, running, kStart);
  // Another process's run: a second service on the same folder holds the lock.
  auto other = open(30);
  ASSERT_TRUE(take_run_lock(*other, saved.id));
  // The record alone cannot tell a live run from a dead one. The run lock can: while other holds
  // it, the record must stay.
  mark_interrupted_runs(*svc);
  EXPECT_EQ(get_schedule(*svc, saved.id)->last_result->message, "running");
  release_run_lock(*other, saved.id);
  // With the lock free, nobody can finish this record any more, so it is closed as failed with a
  // finish time.
  mark_interrupted_runs(*svc);
  auto r = *get_schedule(*svc, saved.id)->last_result;
  EXPECT_EQ(r.message, "interrupted");
  EXPECT_EQ(r.ok, std::optional(false));
  EXPECT_TRUE(r.finished_at);
}

// This process read the other's run as running; the run ends before the
// probe finds its lock free. Its result stays.
TEST_F(SchedulerTest, ARunThatEndedSinceTheLastReadIsNotMarkedInterrupted) {
  auto svc = open(30);
  auto saved = *save_schedule(*svc, crawl_schedule(core::DailySpec{"06:00"}));
  auto other = open(30);
  ASSERT_TRUE(take_run_lock(*other, saved.id));
  core::ScheduleResult running;
  running.started_at = kStart;
  running.message = "running";
  record_result(*other, saved.id, running, kStart);
  // Puts the running record into svc's memory, which goes stale as soon as other writes the result
  // below.
  settings::reload_if_changed(*svc);
  ASSERT_EQ(get_schedule(*svc, saved.id)->last_result->message, "running");
  auto done = running;
  done.ok = true;
  done.finished_at = core::DateTime{kStart.secs + 60, 0};
  done.message = "crawl c finished, 0 export file(s)";
  // No start time is passed, because this call ends a run whose start is already recorded.
  record_result(*other, saved.id, done, std::nullopt);
  // The result is written before the lock is released. Whoever finds the lock free can then rely
  // on the file having the outcome.
  release_run_lock(*other, saved.id);
  // svc finds the lock free while its memory still says running. It has to look at the file again
  // before marking, or it would overwrite a good result.
  mark_interrupted_runs(*svc);
  settings::reload_if_changed(*svc);
  auto r = *get_schedule(*svc, saved.id)->last_result;
  EXPECT_EQ(r.message, done.message);
  EXPECT_EQ(r.ok, std::optional(true));
}

// A start recorded while the clock ran a year ahead: once the clock is set
// back, the schedule counts from now rather than wait out the year. A start
// a few seconds ahead (a clock stepped back a little) keeps its place, so
// the day's run is not run again.
TEST_F(SchedulerTest, ASetBackClockCountsFromNowNotFromAStartAhead) {
  // In UTC kStart is midnight, exactly the daily schedule's 00:00, so the recorded start 30
  // seconds ahead belongs to this day's run.
  testing::ScopedEnv tz("TZ", "UTC");
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  auto svc = open(30);
  auto hourly = *save_schedule(*svc, crawl_schedule(core::EveryHoursSpec{1}));
  auto daily = *save_schedule(*svc, crawl_schedule(core::DailySpec{"00:00"}));
  core::ScheduleResult done;
  done.message = "done";
  done.ok = true;
  // The clock reads kStart, so one start lies 365 days in the future and the other 30 seconds.
  const core::DateTime year_ahead{kStart.secs + 365 * 86400, 0}, seconds_ahead{kStart.secs + 30, 0};
  record_result(*svc, hourly.id, done, year_ahead);
  record_result(*svc, daily.id, done, seconds_ahead);
  auto events = subscribe_events(*svc);
  // The wait comes after the cycle, so stopping in the first wait gives exactly one cycle.
  PeriodWait one_cycle = [&](std::chrono::seconds) -> asio::awaitable<void> {
    request_stop(*svc);
    co_return;
  };
  ASSERT_TRUE(rt.block_on(run_loop(svc, one_cycle)));
  // The start a year ahead is replaced by the present time, not removed: the schedule is next due
  // at kStart plus 3600, not at once.
  EXPECT_EQ(get_schedule(*svc, hourly.id)->last_run, std::optional(kStart));
  EXPECT_EQ(get_schedule(*svc, daily.id)->last_run, std::optional(seconds_ahead));
  EXPECT_EQ(service::schedule::next_run(*get_schedule(*svc, hourly.id), service::schedule::local_zone()),
            std::optional(core::DateTime{kStart.secs + 3600, 0}));

  clock->advance(3600);
  // The flag is still set from the first loop and would end the second one before it did anything.
  svc->stop = false;
  ASSERT_TRUE(rt.block_on(run_loop(svc, one_cycle)));
  ASSERT_EQ(get_schedule(*svc, hourly.id)->last_run, std::optional(clock->now())) << "started an hour later";
  std::vector<std::string> started;
  for (bool finished = false; !finished;) {
    auto next = events.blocking_recv();
    ASSERT_TRUE(next);
    if (auto* s = std::get_if<event::ScheduleStarted>(&*next)) started.push_back(s->schedule_id);
    finished = std::holds_alternative<event::ScheduleFinished>(*next);
  }
  // events was subscribed before the first loop, so this covers both cycles: the first started
  // nothing, the second only the hourly schedule.
  EXPECT_EQ(started, std::vector<std::string>{hourly.id});
}

// A cycle's starts go one after another, and one may take long: a schedule
// that another process ran, disabled or deleted since the cycle found it
// due is not started after all, nor is any once the program quits.
TEST_F(SchedulerTest, ACycleStartsOnlyWhatIsStillDue) {
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  auto svc = open(30);
  auto other = open(30);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(save_schedule(*svc, crawl_schedule(core::EveryHoursSpec{1}))->id);
  clock->advance(2 * 3600);
  const auto now = clock->now();
  // All four are due after two hours, in the order in which they were saved. The list is then kept
  // and used twice, as a cycle would use it after a delay.
  ASSERT_EQ(due_schedule_ids(*svc, now, schedule::local_zone()), ids);
  // other has to know all four schedules before it changes them; svc learns of none of the changes
  // in memory.
  settings::reload_if_changed(*other);
  core::ScheduleResult done;
  done.started_at = now;
  done.message = "done";
  done.ok = true;
  record_result(*other, ids[1], done, now);
  ASSERT_TRUE(set_schedule_enabled(*other, ids[2], false));
  ASSERT_TRUE(delete_schedule(*other, ids[3]));

  // Asked to stop: what is still due stays due for the next start.
  request_stop(*svc);
  rt.block_on(start_due_schedules(svc, ids, now));
  EXPECT_FALSE(get_schedule(*svc, ids[0])->last_run) << "started while quitting";
  // Cleared by hand, so that the same service can go on to the second attempt.
  svc->stop = false;

  auto events = subscribe_events(*svc);
  // The same list as before, now partly out of date: each id has to be checked again against the
  // file just before its start.
  rt.block_on(start_due_schedules(svc, ids, now));
  EXPECT_EQ(get_schedule(*svc, ids[0])->last_run, std::optional(now));
  EXPECT_EQ(get_schedule(*svc, ids[1])->last_result->message, "done") << "run by the other process";
  EXPECT_FALSE(get_schedule(*svc, ids[2])->last_run) << "disabled";
  // Waits for the end of the one run that did start, so it is not still crawling while the fixture
  // is taken down.
  for (bool finished = false; !finished;) {
    auto next = events.blocking_recv();
    ASSERT_TRUE(next);
    finished = std::holds_alternative<event::ScheduleFinished>(*next);
  }
}

// A due schedule that another process is running is not started and not
// warned about at every cycle; once that run ends it is started.
TEST_F(SchedulerTest, ACycleLeavesARunOfAnotherProcessAlone) {
  server.route("/", testkit::Response::html("<html><head><title>Home</title></head><body>hi</body></html>"));
  auto svc = open(30);
  auto other = open(30);
  const auto id = save_schedule(*svc, crawl_schedule(core::EveryHoursSpec{1}))->id;
  clock->advance(2 * 3600);
  const auto now = clock->now();
  // From svc's side this is a run in another process: its own running_schedules knows nothing of
  // it, only the lock shows it.
  ASSERT_TRUE(take_run_lock(*other, id));
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  // Catches what the scheduler logs during this one call. The previous logger is put back right
  // after, because the sink writes into the local log.
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  rt.block_on(start_due_schedules(svc, {id}, now));
  spdlog::set_default_logger(previous);
  // An empty log is the point: a warning here would come back at every tick for as long as the
  // other run lasts.
  EXPECT_EQ(log.str(), "");
  // The skipped start leaves no trace, so the schedule stays due and the next attempt can start
  // it.
  EXPECT_FALSE(get_schedule(*svc, id)->last_run);

  release_run_lock(*other, id);
  auto events = subscribe_events(*svc);
  rt.block_on(start_due_schedules(svc, {id}, now));
  EXPECT_EQ(get_schedule(*svc, id)->last_run, std::optional(now));
  for (bool finished = false; !finished;) {
    auto next = events.blocking_recv();
    ASSERT_TRUE(next);
    finished = std::holds_alternative<event::ScheduleFinished>(*next);
  }
}

TEST_F(SchedulerTest, AlertFollowsOnlyRedirectsThatKeepTheBody) {
  auto svc = open(30);
  server.route("/temporary", testkit::Response::redirect(307, "/hook"));
  server.route("/found", testkit::Response::redirect(302, "/hook"));
  server.route("/hook", testkit::Response::text("", 204));
  core::Schedule s;
  s.id = "abc";
  s.baseline_crawl = "old";
  core::ChangeSummary c;
  c.regression = true;
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  // Level and message only, so the checks below can match the level as well as the text.
  spdlog::default_logger()->set_pattern("%l %v");
  for (const char* path : {"/temporary", "/found"}) {
    s.alert_webhook = server.url(path);
    // True means that the task ran to its end, not that the alert arrived: a failed delivery shows
    // only in the log.
    ASSERT_TRUE(rt.block_on(send_regression_alert(svc, s, "new", c)));
  }
  spdlog::set_default_logger(previous);
  auto requests = server.requests();
  // Two requests for the 307 (/temporary, then /hook) and one for the 302, which ends at /found.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path(), "/hook");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, requests[0].body) << "307: the body goes along";
  EXPECT_EQ(requests[2].path(), "/found") << "302 would drop the body: not followed";
  EXPECT_NE(log.str().find("info schedule abc: regression alert sent to"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("warning schedule abc: regression alert not sent to http://127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.str().find(": the server answered 302 Found"), std::string::npos) << log.str();
}

TEST(RegressionAlert, PayloadKeysInOrder) {
  core::Schedule s;
  s.id = "abc";
  // A quote and a non-ASCII letter: the quote has to be escaped, while the letter stays as it is.
  s.name = "n\"ä";
  core::ChangeSummary c;
  c.regression = true;
  c.reasons = {"lost_indexable"};
  auto body = core::json::to_compact_text(regression_alert_payload(s, "old", "new", "", c));
  // Pins the order of the keys and shows that empty values are kept: start_url is written as ""
  // and an absent health_before as null, instead of being left out.
  EXPECT_EQ(body.rfind("{\"event\":\"regression\",\"schedule\":{\"id\":\"abc\",\"name\":\"n\\\"ä\"},\"start_url\":\"\","
                       "\"baseline_crawl_id\":\"old\",\"crawl_id\":\"new\",\"changes\":{\"health_before\":null,",
                       0),
            0u)
      << body;
  EXPECT_EQ(body, core::json::to_compact_text(regression_alert_payload(s, "old", "new", "", c)));
  // Only scheme and host go to the log, because the path and the query of a webhook can carry its
  // token.
  EXPECT_EQ(webhook_for_log("https://hooks.example/T0K3N/x?key=secret"), "https://hooks.example");
}

}  // namespace
}  // namespace brinvalk::service::scheduler
