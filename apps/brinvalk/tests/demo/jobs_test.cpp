/*
 * Covers the demo backend's simulated work: downloads, plugins, the background service and
 * schedules. Calls change state held in the backend object, and later calls read it back. A
 * schedule run finishes some time after it is started, so its test polls for the finished job;
 * refusals and notices arrive through a separate event queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "backend/demo/demo_backend.hpp"

namespace demo = brinvalk::backend::demo;

namespace {
brinvalk::core::MirrorOptions mirror(std::string url) {
  brinvalk::core::MirrorOptions o;
  o.urls = {std::move(url)};
  o.directory_prefix = "/tmp/mirror";
  return o;
}
}  // namespace

TEST(DemoJobs, DownloadsStartCancelAndClear) {
  demo::DemoBackend b;
  const std::string scheme_text = "The URL must start with http:// or https://";
  // A URL with another scheme, one with a single slash and a request with no URL get the same
  // refusal. None of them uses up a number, as the first accepted job is still "job-1".
  EXPECT_EQ(b.start_download(mirror("ftp://x.example/")).error(), scheme_text);
  EXPECT_EQ(b.start_download(mirror("http:/")).error(), scheme_text);
  EXPECT_EQ(b.start_download({}).error(), scheme_text);
  const auto first = b.start_download(mirror("https://a")).value();
  const auto second = b.start_download(mirror("https://b.example/")).value();
  EXPECT_EQ(first, "job-1");
  EXPECT_EQ(second, "job-2");
  auto rows = b.download_rows();
  ASSERT_EQ(rows.size(), 2U);
  // The newest download comes first in the list.
  EXPECT_EQ(rows[0].id, second);
  EXPECT_EQ(rows[0].output, "/tmp/mirror");

  b.delete_download(first);  // running: stays
  // Cancelling counts as finishing, so the clean-up on the next line takes this job away and
  // leaves the second one.
  b.cancel_download(first);
  b.clear_finished_downloads();
  rows = b.download_rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].id, second);
  EXPECT_EQ(rows[0].status, 1);
}

TEST(DemoJobs, PluginsAndBackgroundService) {
  demo::DemoBackend b;
  auto plugins = b.list_plugins();
  ASSERT_EQ(plugins.size(), 3U);
  EXPECT_TRUE(plugins[0].enabled);
  b.set_plugin_enabled("keyword-density", true);
  // An unknown plugin name is ignored without an error.
  b.set_plugin_enabled("nope", true);
  EXPECT_TRUE(b.list_plugins()[1].enabled);
  EXPECT_EQ(b.reload_plugins(), "Demo plugins reloaded");
  EXPECT_EQ(b.plugin_tab("eeat").error(), "The demo backend has no plugin tabs");

  EXPECT_FALSE(b.background_service_status()->installed);
  EXPECT_TRUE(b.install_background_service()->running);
  EXPECT_TRUE(b.background_service_status()->installed);
  EXPECT_FALSE(b.uninstall_background_service()->installed);
}

TEST(DemoJobs, SchedulesSaveAndRunNow) {
  demo::DemoBackend b;
  ASSERT_EQ(b.schedules().size(), 3U);
  EXPECT_TRUE(b.schedules()[0].last_facts);  // a canned run, worded per language
  const auto canned = b.schedules();
  ASSERT_EQ(canned[0].exports.size(), 2U);
  for (const auto& e : canned[0].exports) EXPECT_EQ(e.format, brinvalk::core::Format::Xlsx);
  EXPECT_EQ(canned[1].exports.at(0).format, brinvalk::core::Format::Csv);
  EXPECT_EQ(canned[0].webhook->size(), 34U);
  brinvalk::backend::ScheduleRequest request;
  request.name = "Extra";
  request.url = "https://x.example/";
  request.timing = brinvalk::backend::timing::Daily{"04:00"};
  // This value is not a count: 3 gives two stored exports below.
  request.exports = 3;
  ASSERT_TRUE(b.save_schedule(request));
  const auto saved = b.schedules().back();
  EXPECT_EQ(saved.id, "4");
  EXPECT_EQ(saved.exports.size(), 2U);
  b.delete_schedule("4");
  EXPECT_EQ(b.schedules().size(), 3U);

  // An unknown id and a second start of a running schedule are both refused through an event, in
  // the order of the calls, since the call itself returns nothing to check.
  b.run_schedule_now("nope");
  b.run_schedule_now("1");
  EXPECT_TRUE(b.schedules()[0].running);
  EXPECT_FALSE(b.schedules()[1].running);
  b.run_schedule_now("1");
  // Taking the events empties the queue, which is why the later call finds just the notice of the
  // finished run.
  const auto refusals = b.take_pending_events();
  ASSERT_EQ(refusals.size(), 2U);
  EXPECT_EQ(refusals[0].message, "schedule 'nope' does not exist");
  EXPECT_EQ(refusals[1].message, "this schedule is already running");

  std::vector<brinvalk::backend::FinishedJob> jobs;
  // Waits for the simulated run in steps of 20 ms. The running flag is read after the job has been
  // taken, and by then it is cleared.
  while (jobs.empty()) {
    jobs = b.take_finished_jobs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_FALSE(b.schedules()[0].running);
  const auto& run = std::get<brinvalk::backend::finished::Schedule>(jobs[0]);
  EXPECT_EQ(run.name, "Weekly full crawl");
  EXPECT_TRUE(run.regression);
  // The demo's own message is shown as it is.
  EXPECT_EQ(b.schedules()[0].last_message, "demo run finished: crawl c-2026-11-06-1 finished, 2 export file(s)");
  // The canned run's facts give way to the plain message once a new run has finished.
  EXPECT_FALSE(b.schedules()[0].last_facts);
  const auto notices = b.take_pending_events();
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0].message, "Weekly full crawl finished with a regression. Compare it with the previous run.");
}
