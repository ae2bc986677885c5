/*
 * Exercises the service's mirror jobs end to end and piece by piece: start, wait, cancel, delete,
 * the events a job sends out, and the list of jobs kept in mirrors.json. Tests that download parse
 * a wget command into options and run start_job and wait_job in a coroutine on a Runtime; the
 * others put records straight into a service's mirror_jobs and call save_jobs or forward_job_event
 * themselves. That list is shared state, changed under mirror_jobs_mu once other threads or
 * services are in play, while the file is shared by the services opened on one data directory.
 * Several services in one test therefore stand for several processes, and results are checked both
 * through the API and in the file.
 */
#include "brinvalk/service/mirror_jobs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

using testing::TempDir;
using testkit::HttpServer;
using testkit::Response;

TEST(MirrorJobs, StartWaitAndTheRecordOfAJob) {
  HttpServer server;
  // A login in the start URL is sent, and neither kept in the record nor shown.
  server.route("/", testkit::require_basic("ann", "p@ss", Response::html(R"(<a href="a.html">a</a> <a href="gone.html">gone</a>)")));
  // gone.html gets no route on purpose: the job must still complete, with two files saved and that
  // one address among its failures.
  server.route("/a.html", Response::html("a"));
  TempDir data, out;
  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  // Subscribed before the job starts, so that its first events are already queued when the loop
  // further down drains them.
  auto events = subscribe_events(*svc);
  std::string start = server.url("/");
  start.insert(start.find("://") + 3, "ann:p%40ss@");
  auto opts = mirror::options_from_wget_command("wget -r -nH -P '" + out.path().string() + "' " + start);
  ASSERT_TRUE(opts) << opts.error().message;
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 4});
  // The lambda captures nothing and takes the service and options as parameters; these live in the
  // coroutine's own frame, so nothing it uses depends on the lambda object.
  auto job = rt.block_on([](std::shared_ptr<Service> s, core::MirrorOptions o) -> boost::asio::awaitable<Result<core::MirrorJob>> {
    auto id = mirror::start_job(s, std::move(o));
    if (!id) co_return unexpected(id.error());
    EXPECT_EQ(id->size(), 12u);
    // Until the job has ended its record cannot be deleted; the same call on the same id succeeds
    // at the end of this test.
    EXPECT_FALSE(mirror::delete_job(*s, *id));
    EXPECT_TRUE(mirror::any_job_running_here(*s));
    co_return co_await mirror::wait_job(s, *id);
  }(svc, opts->first));
  // Two results are nested here: job tells whether the task ran through, *job whether the
  // coroutine came back with a record or with an error of start_job or wait_job.
  ASSERT_TRUE(job && *job) << (*job).error().message;
  EXPECT_FALSE(mirror::any_job_running_here(*svc));
  const auto& rec = **job;
  EXPECT_EQ(rec.status, core::MirrorJobStatus::Completed);
  ASSERT_TRUE(rec.report);
  // The start page and a.html count as saved; the missing page shows up only in the failures
  // checked below.
  EXPECT_EQ(rec.report->files_saved, 2u);
  EXPECT_EQ(rec.progress.files, 2u);
  EXPECT_TRUE(rec.finished_at);
  EXPECT_TRUE(std::filesystem::exists(out.path() / "a.html"));

  struct stat st {};
  ASSERT_EQ(::stat((data.path() / "mirrors.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write the
  // list, nobody else may open it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(testing::read_text(data.path() / "mirrors.json").find("\"completed\""), std::string::npos);
  EXPECT_EQ(testing::read_text(data.path() / "mirrors.json").find("p%40ss"), std::string::npos);
  // The recorded URL equals the one from before the login was inserted, so the record was stripped
  // and not merely masked.
  EXPECT_EQ(rec.options.urls, std::vector<std::string>{server.url("/")});
  ASSERT_EQ(rec.report->failures.size(), 1u);
  EXPECT_EQ(rec.report->failures[0].url, server.url("/gone.html"));

  bool started = false, finished = false;
  // try_recv does not wait, so the loop ends once the queue is empty. A Mirror event wraps the
  // job's own event, whose first variant alternative is taken as the start; the end arrives as a
  // separate MirrorFinished.
  while (auto e = events.try_recv()) {
    if (const auto* m = std::get_if<event::Mirror>(&*e)) started |= m->event.index() == 0;
    finished |= std::holds_alternative<event::MirrorFinished>(*e);
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(finished);

  auto cancel = mirror::cancel_job(*svc, rec.id);
  // A false Status is an error. An ended job and an unknown id are both refused, each with a
  // message of its own, so a caller can tell them apart.
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().message, "mirror job '" + rec.id + "' is not running");
  EXPECT_EQ(mirror::cancel_job(*svc, "nope").error().message, "mirror job 'nope' does not exist");
  ASSERT_TRUE(mirror::delete_job(*svc, rec.id));
  EXPECT_TRUE(mirror::list_jobs(*svc).empty());
  rt.shutdown();
}

// An https site signed by the CA the service trusts mirrors like a plain one:
// without it every file failed the certificate check and was retried.
TEST(MirrorJobs, TheServicesTrustedCaReachesItsMirrors) {
  HttpServer server(testkit::TlsOptions{});
  server.route("/", Response::html(R"(<a href="a.html">a</a>)"));
  server.route("/a.html", Response::html("a"));
  TempDir data, out;
  ServiceSeams seams;
  // The CA is given to the service's fetch hooks and not to the job: the wget command below names
  // no certificate, so the mirror has to take it over from the service.
  seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
  auto svc = testing::open_test_service(data.path(), std::move(seams));
  ASSERT_TRUE(svc);
  // With -t 1 each file gets a single try, so a failed certificate check would show up as a
  // failure at once.
  auto opts = mirror::options_from_wget_command("wget -r -t 1 -nH -P '" + out.path().string() + "' " + server.url("/"));
  ASSERT_TRUE(opts) << opts.error().message;
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 4});
  auto job = rt.block_on([](std::shared_ptr<Service> s, core::MirrorOptions o) -> boost::asio::awaitable<Result<core::MirrorJob>> {
    auto id = mirror::start_job(s, std::move(o));
    if (!id) co_return unexpected(id.error());
    co_return co_await mirror::wait_job(s, *id);
  }(svc, opts->first));
  ASSERT_TRUE(job && *job) << (*job).error().message;
  ASSERT_TRUE((*job)->report);
  EXPECT_EQ((*job)->report->files_saved, 2u);
  EXPECT_TRUE((*job)->report->failures.empty());
  EXPECT_TRUE(std::filesystem::exists(out.path() / "a.html"));
  rt.shutdown();
}

// While a finished job's record is being saved, the job is no longer running,
// and not yet ended for a waiter, which may end its process on the answer.
TEST(MirrorJobs, AFinishedJobCannotBeCancelledWhileItsRecordIsSaved) {
  HttpServer server;
  server.route("/", Response::html("home"));
  TempDir data, out;
  // The hook below holds references to svc and id, which are both filled in later. Saves made
  // before start_job has returned find id empty and leave before svc is used.
  std::shared_ptr<Service> svc;
  std::string id;
  // Both stay empty unless the hook reaches its checks, so the assertions after the run also prove
  // that a save took place after the job had left the Running state.
  std::optional<Status> cancel_during_save;
  std::optional<Result<std::optional<core::MirrorJob>>> ended_during_save;
  ServiceSeams seams;
  // Runs inside each save and acts on just one: the first where the id is known and the record is
  // no longer Running. Setting cancel_during_save shuts it for later saves. It calls back into the
  // job functions from within the save.
  seams.mirror_jobs_saving = [&] {
    if (id.empty() || cancel_during_save) return;
    auto rec = mirror::get_job(*svc, id);
    if (rec && rec->status != core::MirrorJobStatus::Running) {
      cancel_during_save = mirror::cancel_job(*svc, id);
      ended_during_save = mirror::ended_job(*svc, id);
    }
  };
  auto opened = testing::open_test_service(data.path(), std::move(seams));
  ASSERT_TRUE(opened);
  svc = opened;
  auto opts = mirror::options_from_wget_command("wget -r -nH -P '" + out.path().string() + "' " + server.url("/"));
  ASSERT_TRUE(opts) << opts.error().message;
  core::async::Runtime rt({.worker_threads = 2, .blocking_threads = 4});
  auto job = rt.block_on([&](core::MirrorOptions o) -> boost::asio::awaitable<Result<core::MirrorJob>> {
    auto started = mirror::start_job(svc, std::move(o));
    if (!started) co_return unexpected(started.error());
    id = *started;
    co_return co_await mirror::wait_job(svc, *started);
  }(opts->first));
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((**job).status, core::MirrorJobStatus::Completed);
  ASSERT_TRUE(cancel_during_save);
  ASSERT_FALSE(*cancel_during_save);
  EXPECT_EQ(cancel_during_save->error().message, "mirror job '" + id + "' is not running");
  ASSERT_TRUE(ended_during_save && *ended_during_save);
  // The outer layers say that the hook asked and that the job exists; the innermost optional is
  // empty, which is the answer for a job not yet ended. After the save the same question yields
  // the record.
  EXPECT_FALSE(**ended_during_save);
  EXPECT_NE(testing::read_text(data.path() / "mirrors.json").find("\"completed\""), std::string::npos);
  auto ended = mirror::ended_job(*svc, id);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((**ended).status, core::MirrorJobStatus::Completed);
  EXPECT_EQ(mirror::ended_job(*svc, "nope").error().message, "mirror job 'nope' does not exist");
  rt.shutdown();
}

// Calls forward_job_event by hand, without a running job, to check its three targets one at a
// time: the record in the list, the service's subscribers and the job's own listeners.
TEST(MirrorJobs, EventsOfAJobGoToItsRecordTheServiceAndItsListeners) {
  TempDir data;
  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  core::MirrorJob known;
  known.id = "aaaaaaaaaaaa";
  svc->mirror_jobs.push_back(known);
  auto service_events = subscribe_events(*svc);
  namespace ev = brinvalk::mirror::events;
  ev::event::Progress progress{core::MirrorProgress{3, 300, 7}};

  // Nobody listens to the job yet: the event is still broadcast.
  mirror::RunningMirror running;
  EXPECT_FALSE(mirror::forward_job_event(*svc, "unknown00000", running, progress));
  // An id missing from the list adds no record, and the progress must not land on the known one,
  // which still has its zero figures.
  EXPECT_EQ(svc->mirror_jobs.size(), 1u);
  EXPECT_EQ(svc->mirror_jobs[0].progress, core::MirrorProgress{});
  auto e = service_events.try_recv();
  ASSERT_TRUE(e);
  const auto* m = std::get_if<event::Mirror>(&*e);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->job_id, "unknown00000");

  auto listener = running.events.subscribe();
  // The result follows the job's own listeners: it was false above with no subscriber and is true
  // now, although the service had a subscriber both times.
  EXPECT_TRUE(mirror::forward_job_event(*svc, known.id, running, progress));
  EXPECT_EQ(svc->mirror_jobs[0].progress, (core::MirrorProgress{3, 300, 7}));
  EXPECT_TRUE(service_events.try_recv());
  // Saved-file events reach the job's listeners only.
  EXPECT_TRUE(mirror::forward_job_event(*svc, known.id, running, ev::event::Saved{"u", "p", 1}));
  EXPECT_FALSE(service_events.try_recv());
  // The listener has both events waiting, the progress and the saved file, while the service's
  // queue gave only the progress.
  EXPECT_TRUE(listener.try_recv());
  EXPECT_TRUE(listener.try_recv());
}

// A clock that stands still until a test assigns secs, so intervals of several seconds are checked
// without sleeping. The value is atomic, so it may be set while another thread reads the time.
class SteppedClock final : public Clock {
 public:
  core::DateTime now() const override { return {secs.load(), 0}; }
  std::atomic<std::int64_t> secs{testing::fixed_time().secs};
};

// A process that ends mid-job leaves the figures the job had reached at most
// 3 seconds before, not the zeros of its start.
TEST(MirrorJobs, ARunningJobsProgressIsSavedEveryFewSecondsAndOutlivesTheProcess) {
  TempDir data;
  auto clock = std::make_shared<SteppedClock>();
  ServiceOptions options;
  options.data_dir = data.path();
  // Opened through open_service and not the test helper, because the service has to use the
  // stepped clock.
  auto svc = open_service(options, clock);
  ASSERT_TRUE(svc);
  core::MirrorJob job;
  job.id = "bbbbbbbbbbbb";
  job.status = core::MirrorJobStatus::Running;
  (*svc)->mirror_jobs.push_back(job);
  mirror::save_jobs(**svc);
  mirror::RunningMirror running;
  // Stands for the save made when a job starts: the 3 seconds before the next save are counted
  // from here.
  running.progress_saved_at = clock->now();
  // Reads the stored progress back from the file, since the list in memory is updated with every
  // event and would hide a save that was put off. An unreadable or empty list yields zero figures.
  auto on_disk = [&] {
    auto jobs = core::json::from_text<std::vector<core::MirrorJob>>(testing::read_text(data.path() / "mirrors.json"));
    EXPECT_TRUE(jobs && jobs->size() == 1u);
    return jobs && !jobs->empty() ? jobs->front().progress : core::MirrorProgress{};
  };
  namespace ev = brinvalk::mirror::events;
  // after_secs counts from the fixed start time and not from the step before; stored is what the
  // file must hold after the event, which may be older than progress.
  struct Step {
    std::int64_t after_secs;
    core::MirrorProgress progress;
    core::MirrorProgress stored;
  };
  // Saves fall at +3 and +7. The event at +4 comes 1 second after a save and is held back; at +7
  // the distance is 4 seconds, so the file is written. At +2 the distance to the last save is -5,
  // which counts as too soon.
  const Step steps[] = {
      {1, {1, 100, 30}, {}},               // too soon after the start's save
      {3, {4, 7987, 26}, {4, 7987, 26}},   // 3 seconds on: saved
      {4, {5, 9000, 25}, {4, 7987, 26}},   // 1 second after that save: not yet
      {7, {5, 9000, 25}, {5, 9000, 25}},   // the figures that waited go out
      {2, {6, 9500, 24}, {5, 9000, 25}},   // a clock set back waits
  };
  for (const auto& step : steps) {
    clock->secs = testing::fixed_time().secs + step.after_secs;
    mirror::forward_job_event(**svc, job.id, running, ev::event::Progress{step.progress});
    EXPECT_EQ(on_disk(), step.stored) << "at +" << step.after_secs << " s";
  }

  // The next process finds the job interrupted with the figures it reached.
  svc->reset();
  auto reopened = testing::open_test_service(data.path());
  ASSERT_TRUE(reopened);
  auto listed = mirror::get_job(*reopened, job.id);
  ASSERT_TRUE(listed);
  // The file still says Running, as nothing recorded an end. Opening the list turns that into
  // Interrupted and keeps the last saved figures, 9000 and not the 9500 that never reached the
  // file.
  EXPECT_EQ(listed->status, core::MirrorJobStatus::Interrupted);
  EXPECT_EQ(listed->progress, (core::MirrorProgress{5, 9000, 25}));
}

TEST(MirrorJobs, BadInputGivesNoJob) {
  TempDir data;
  auto svc = testing::open_test_service(data.path());
  core::async::Runtime rt({.worker_threads = 1, .blocking_threads = 2});
  struct Case {
    std::string command;
    std::string error;
  };
  // The errors come from two places: some commands already fail in the parser, others only in
  // start_job. The word headers is no command but a marker for options that parse well and are
  // then given a bad header, so that start_job has to check them itself.
  for (const Case& c : std::vector<Case>{{"wget 'x", "unterminated single quote"},
                                         {"wget -r", "config: no URL given"},
                                         {"wget --header=bad http://site.test/", "config: header: bad is not"},
                                         {"headers", "config: invalid header \"bad\""},
                                         {"wget http://", "invalid url: http://: "}}) {
    auto opts = mirror::options_from_wget_command(c.command == "headers" ? "wget site.test" : c.command);
    if (c.command == "headers") opts->first.headers = {"bad"};
    std::string message;
    if (!opts) {
      message = opts.error().message;
    } else {
      auto started = rt.block_on([](std::shared_ptr<Service> s, core::MirrorOptions o) -> boost::asio::awaitable<std::string> {
        auto id = mirror::start_job(s, std::move(o));
        co_return id ? std::string("started") : id.error().message;
      }(svc, opts->first));
      message = started ? *started : "task failed";
    }
    // Only the beginning is compared, as long as the expected text, so an error may go on with
    // details the table does not fix.
    EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.command;
  }
  // None of the refused inputs may leave a record behind, not even those that got as far as
  // start_job.
  EXPECT_TRUE(mirror::list_jobs(*svc).empty());
  rt.shutdown();
}


// A job without a folder of its own saves under mirrors/, in a folder named
// for the first URL's host and the job id's first six digits.
TEST(MirrorJobs, AJobWithoutAFolderIsNamedForItsSite) {
  TempDir data;
  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  struct Case {
    std::string url, folder;
  };
  // The host is lowercased and loses its port and login; a missing scheme is accepted. Colons of
  // an IPv6 address become underscores, and a non-ASCII name is written in its xn-- form. Where no
  // web host can be read, as for a file URL or empty text, the folder is called site. The id
  // 0123abcdef45 adds 0123ab each time.
  for (const Case& c : std::vector<Case>{{"https://Shop.Example:8443/a", "shop.example-0123ab"},
                                         {"http://ann:pw@shop.example/", "shop.example-0123ab"},
                                         {"shop.example/docs/", "shop.example-0123ab"},
                                         {"http://[::1]:8080/x", "[__1]-0123ab"},
                                         {"http://bücher.test/", "xn--bcher-kva.test-0123ab"},
                                         {"not a url", "site-0123ab"},
                                         {"file:///etc/passwd", "site-0123ab"},
                                         {"", "site-0123ab"}})
    EXPECT_EQ(mirror::default_output_folder(*svc, c.url, "0123abcdef45"), data.path() / "mirrors" / c.folder) << c.url;
}
// Two saves overlap: the first copies the list while the job is running and is then held, the
// second writes the completed state, and only then may the first go on.
TEST(MirrorJobs, AnOlderCopyOfTheListNeverReplacesANewerFile) {
  TempDir data;
  std::atomic<bool> hold_next{false};
  std::promise<void> copied, go_on;
  auto released = go_on.get_future().share();
  ServiceSeams seams;
  // The first save stops between its copy of the list and its write.
  seams.mirror_jobs_saving = [&] {
    // exchange lets exactly one save stop here. The second save finds the flag cleared and passes;
    // without that it would wait for a release that comes only after it.
    if (!hold_next.exchange(false)) return;
    copied.set_value();
    released.wait();
  };
  auto svc = testing::open_test_service(data.path(), std::move(seams));
  ASSERT_TRUE(svc);
  {
    std::lock_guard lock(svc->mirror_jobs_mu);
    core::MirrorJob job;
    job.id = "a1b2c3d4e5f6";
    job.status = core::MirrorJobStatus::Running;
    svc->mirror_jobs.push_back(std::move(job));
  }
  hold_next = true;
  std::thread first([&] { mirror::save_jobs(*svc); });
  // Waits until the thread has made its copy. Changing the status earlier could put the new state
  // into the first save and the test would show nothing.
  copied.get_future().wait();
  {
    std::lock_guard lock(svc->mirror_jobs_mu);
    svc->mirror_jobs[0].status = core::MirrorJobStatus::Completed;
  }
  // Runs to its end while the older copy is still held back, so the newer state is in the file
  // first.
  mirror::save_jobs(*svc);
  go_on.set_value();
  first.join();
  auto text = testing::read_text(data.path() / "mirrors.json");
  EXPECT_NE(text.find("\"completed\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"running\""), std::string::npos) << text;
}

// Processes on one data directory each keep their own list: a save keeps
// what the others wrote, and a deletion is not undone by another's save.
TEST(MirrorJobs, AListThatCannotBeSavedIsLoggedWithTheErrorsKind) {
  TempDir data;
  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  std::filesystem::create_directory(data.path() / "mirrors.json");  // the rename over it fails
  {
    std::lock_guard lock(svc->mirror_jobs_mu);
    svc->mirror_jobs.push_back(core::MirrorJob{.id = "aaaaaaaaaaaa"});
  }
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  // Level and message alone, without a time, so that the beginning of the line can be compared as
  // it stands.
  spdlog::default_logger()->set_pattern("%l %v");
  mirror::save_jobs(*svc);
  // Put back before the checks, so that later messages do not go to a stream that ends with this
  // test.
  spdlog::set_default_logger(previous);
  EXPECT_EQ(log.str().rfind("warning could not save mirrors.json: Io: cannot write ", 0), 0u) << log.str();
  // The failed save costs nothing in memory: the job is still listed.
  EXPECT_EQ(mirror::list_jobs(*svc).size(), 1u);
}

// A job that another process runs holds the lock on its folder: a service
// opened meanwhile lists it running with the figures that process saves, then
// as that process ends it; one whose folder nobody holds was left by a
// process that ended.
TEST(MirrorJobs, AJobOfAnotherProcessIsListedAsThatProcessRecordsIt) {
  TempDir data;
  using St = core::MirrorJobStatus;
  // Makes a record and also its folder, named for the id, because the folder's lock is what tells
  // a live job from one left behind.
  auto job = [&](const std::string& id, St status, core::MirrorProgress progress) {
    core::MirrorJob j;
    j.id = id;
    j.status = status;
    j.progress = progress;
    j.options.directory_prefix = data.path() / id;
    std::filesystem::create_directories(j.options.directory_prefix);
    return j;
  };
  // Writes the list directly, as another process would, without the service under test taking
  // part.
  auto store = [&](const std::vector<core::MirrorJob>& jobs) {
    auto text = core::json::to_pretty(jobs);
    ASSERT_TRUE(text);
    testing::write_text(data.path() / "mirrors.json", *text);
  };
  store({job("aaaaaaaaaaaa", St::Running, {3, 300, 10}), job("bbbbbbbbbbbb", St::Running, {1, 100, 5})});
  // The other process's job: its folder's lock, as the mirror engine takes it.
  int held = ::open((data.path() / "aaaaaaaaaaaa").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock lock belongs to the open file and not to the process, so a second open of the folder
  // finds it taken even in this same process. That is how the test can play the other process;
  // closing the descriptor gives the lock up.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  auto status_of = [&](const std::string& id) {
    auto j = mirror::get_job(*svc, id);
    EXPECT_TRUE(j) << id;
    return j ? std::pair{j->status, j->progress} : std::pair{St::Failed, core::MirrorProgress{}};
  };
  EXPECT_EQ(status_of("aaaaaaaaaaaa"), (std::pair{St::Running, core::MirrorProgress{3, 300, 10}}));
  // Both records say Running in the file; the free folder alone makes this one Interrupted, with
  // its figures kept.
  EXPECT_EQ(status_of("bbbbbbbbbbbb"), (std::pair{St::Interrupted, core::MirrorProgress{1, 100, 5}}));
  // Running, but not here: the end of this process does not wait for it.
  EXPECT_FALSE(mirror::any_job_running_here(*svc));
  auto done = [&] {
    auto ended = mirror::ended_job(*svc, "aaaaaaaaaaaa");
    return ended && ended->has_value();
  };
  EXPECT_FALSE(done());

  store({job("aaaaaaaaaaaa", St::Running, {7, 700, 4}), job("bbbbbbbbbbbb", St::Running, {1, 100, 5})});
  // The new figures were written after the service was opened, so get_job has to look at the file
  // again and not answer from what it read at the start.
  EXPECT_EQ(status_of("aaaaaaaaaaaa"), (std::pair{St::Running, core::MirrorProgress{7, 700, 4}}));
  // The end is written before the lock is released. The other way round, there would be a moment
  // with a free folder and a Running record, which reads as Interrupted.
  store({job("aaaaaaaaaaaa", St::Completed, {9, 900, 0}), job("bbbbbbbbbbbb", St::Running, {1, 100, 5})});
  ::close(held);
  EXPECT_TRUE(done());
  auto listed = mirror::list_jobs(*svc);
  // The second job stays Interrupted although every store has written it as Running again.
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& j : listed)
    EXPECT_EQ(j.status, j.id == "aaaaaaaaaaaa" ? St::Completed : St::Interrupted) << j.id;

  // A job whose process was killed: still "running" in the file, its folder free.
  store({job("cccccccccccc", St::Running, {2, 200, 3})});
  held = ::open((data.path() / "cccccccccccc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto other = testing::open_test_service(data.path());
  ASSERT_TRUE(other);
  // As long as the lock is held the job counts as running; the close below changes nothing in the
  // file, yet the next call reports Interrupted.
  ASSERT_EQ(mirror::get_job(*other, "cccccccccccc")->status, St::Running);
  ::close(held);
  EXPECT_EQ(mirror::get_job(*other, "cccccccccccc")->status, St::Interrupted);
}

// Services a and b are opened on an empty directory and each knows only the jobs it adds, so
// whatever else stays in the file was kept by the merge in save_jobs.
TEST(MirrorJobs, ProcessesOnOneDataDirectoryKeepEachOthersJobs) {
  TempDir data;
  auto a = testing::open_test_service(data.path());
  auto b = testing::open_test_service(data.path());
  ASSERT_TRUE(a && b);
  // The lock covers just the change to the list and is released before save_jobs is called;
  // set_status below does the same.
  auto add = [](Service& s, const std::string& id, core::MirrorJobStatus status) {
    {
      std::lock_guard lock(s.mirror_jobs_mu);
      core::MirrorJob job;
      job.id = id;
      job.status = status;
      s.mirror_jobs.push_back(std::move(job));
    }
    mirror::save_jobs(s);
  };
  auto set_status = [](Service& s, const std::string& id, core::MirrorJobStatus status) {
    {
      std::lock_guard lock(s.mirror_jobs_mu);
      for (auto& j : s.mirror_jobs)
        if (j.id == id) j.status = status;
    }
    mirror::save_jobs(s);
  };
  auto on_disk = [&] {
    auto jobs = core::json::from_text<std::vector<core::MirrorJob>>(testing::read_text(data.path() / "mirrors.json"));
    EXPECT_TRUE(jobs);
    std::map<std::string, core::MirrorJobStatus> out;
    for (const auto& j : *jobs) out[j.id] = j.status;
    return out;
  };
  using St = core::MirrorJobStatus;
  add(*a, "aaaaaaaaaaaa", St::Running);
  add(*b, "bbbbbbbbbbbb", St::Running);
  // This save comes from a service that was opened before b's job existed, and must still leave
  // that job in the file.
  set_status(*a, "aaaaaaaaaaaa", St::Completed);
  EXPECT_EQ(on_disk(), (std::map<std::string, St>{{"aaaaaaaaaaaa", St::Completed}, {"bbbbbbbbbbbb", St::Running}}));

  // A third process reads both; b's job then ends and a deletes its own.
  auto c = testing::open_test_service(data.path());
  ASSERT_TRUE(c);
  ASSERT_EQ(mirror::list_jobs(*c).size(), 2u);
  set_status(*b, "bbbbbbbbbbbb", St::Failed);
  ASSERT_TRUE(mirror::delete_job(*a, "aaaaaaaaaaaa"));
  // c read both jobs while they stood as Completed and Running. Its save must take over b's newer
  // Failed and must not bring back the job a has deleted, though c has older copies of both.
  add(*c, "cccccccccccc", St::Running);
  EXPECT_EQ(on_disk(), (std::map<std::string, St>{{"bbbbbbbbbbbb", St::Failed}, {"cccccccccccc", St::Running}}));

  // What c changed itself wins; c deleting b's job removes it for good.
  ASSERT_TRUE(mirror::delete_job(*c, "bbbbbbbbbbbb"));
  // b put the deleted job into its own list itself, so this save would write it again if the
  // deletion were not respected.
  add(*b, "dddddddddddd", St::Completed);
  EXPECT_EQ(on_disk(), (std::map<std::string, St>{{"cccccccccccc", St::Running}, {"dddddddddddd", St::Completed}}));
}

}  // namespace
}  // namespace brinvalk::service
