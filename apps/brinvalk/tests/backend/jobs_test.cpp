/*
 * Runs schedules, website downloads, the Chromium install and plugins through the backend, with
 * local test servers in place of real sites. Requests go in as the desktop screens would send
 * them, and the outcome is read from rows, status calls and the queue of pending notices. Jobs run
 * in the background, so the tests poll with a limit before they check a result. Some tests write
 * to the schedule service directly, and the backend shows such a change only after a call that
 * reads the stored schedules again.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "backend/schedule_rows.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/program_options.hpp"
#include "brinvalk/service/schedules.hpp"
#include "brinvalk/testkit/chromium_bucket.hpp"

namespace brinvalk::backend::testing {
namespace {

// Collects notices until there are n of them or about 10 seconds have passed (500 rounds of 20
// ms). Taking the events empties the queue, so a notice is seen once. The result can be shorter
// than n after a timeout, or longer when several arrive together, so callers check the size or
// search the list.
std::vector<PendingUiEvent> wait_notices(Backend& backend, std::size_t n) {
  std::vector<PendingUiEvent> out;
  for (int i = 0; i < 500 && out.size() < n; ++i) {
    auto more = backend.take_pending_events();
    out.insert(out.end(), more.begin(), more.end());
    if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return out;
}

ScheduleRequest request(std::string name, std::string url, ScheduleTiming timing, std::uint8_t exports) {
  return ScheduleRequest{std::move(name), std::move(url), std::nullopt, std::move(timing), exports};
}

TEST(Schedules, FormBecomesAStoredScheduleAndItsRow) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->save_schedule(request("Weekly", "  https://site.test/  ", timing::Weekly{9, "06:30"}, 1)));
  ASSERT_TRUE(backend->save_schedule(request("Soon", "https://site.test/", timing::InHours{5}, 3)));
  // An address of blanks alone is empty once trimmed, and is refused with its own message.
  EXPECT_EQ(backend->save_schedule(request("Blank", "   ", timing::Daily{"06:00"}, 0)).error(),
            "InvalidInput: a crawl schedule needs a start URL");
  // Refused as a crawl start refuses it, not at every run.
  for (const char* url : {"notaurl", "ftp://site.test/", "https://"}) {
    // The loop compares only the start of the message, which names the address; the reason after
    // it differs from case to case.
    auto refused = backend->save_schedule(request("Bad", url, timing::Daily{"06:00"}, 0));
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().rfind("InvalidInput: '" + std::string(url) + "' ", 0), 0u) << refused.error();
  }
  for (auto [text, why] : {std::pair{"2026-13-01 10:00", "input is out of range"},
                           std::pair{"2026-01-01 10:0", "premature end of input"},
                           std::pair{"2026-01-01 10:00 x", "trailing input"}})
    EXPECT_EQ(backend->save_schedule(request("At", "https://site.test/", timing::At{text}, 0)).error(), why) << text;

  auto stored = service::scheduler::list_schedules(*backend->service());
  // Only the two good requests were stored; the refused ones left nothing behind.
  ASSERT_EQ(stored.size(), 2u);
  // Fresh from the form: enabled, never run, no baseline or webhook, and an id from the save.
  EXPECT_EQ(stored[0].id.size(), 10u);
  EXPECT_TRUE(stored[0].enabled);
  EXPECT_FALSE(stored[0].last_run || stored[0].last_result || stored[0].baseline_crawl || stored[0].alert_webhook);
  EXPECT_TRUE(stored[0].imports.empty());
  // Day 9 lies past the end of the week and is stored as Wednesday, which fits 9 mod 7 = 2 with
  // Monday as 0.
  EXPECT_EQ(std::get<core::WeeklySpec>(stored[0].spec).weekday, core::Weekday::Wed);
  EXPECT_EQ(stored[0].exports.size(), 1u);
  EXPECT_EQ(stored[1].exports.size(), 2u);
  EXPECT_EQ(stored[1].exports[1].format, core::Format::Json);
  // Counted on UTC from now: five hours on, whatever the wall clock does.
  auto once = std::get<core::OnceSpec>(stored[1].spec).at;
  // Five hours are 5 * 3600 = 18000 seconds added to the current time, then split into UTC fields
  // to compare the hour.
  auto in_five = core::to_utc_fields(core::DateTime{core::DateTime::now().secs + 5 * 3600, 0});
  EXPECT_EQ(once.hour, in_five.hour);

  auto rows = backend->schedules();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].target, "https://site.test/");
  using Target = ScheduleRowExport::Target;
  EXPECT_EQ(rows[0].exports, (std::vector<ScheduleRowExport>{{core::Format::Csv, Target::Tab, core::TabId::Internal}}));
  EXPECT_EQ(rows[1].exports, (std::vector<ScheduleRowExport>{{core::Format::Json, Target::Tab, core::TabId::Internal},
                                                             {core::Format::Json, Target::Bulk}}));
  EXPECT_TRUE(std::holds_alternative<next_run::At>(rows[0].next_run));
  EXPECT_TRUE(std::holds_alternative<shown_timing::Once>(rows[1].timing));

  backend->set_schedule_enabled(rows[0].id, false);
  EXPECT_TRUE(std::holds_alternative<next_run::Disabled>(backend->schedules()[0].next_run));
  // Every kind of export is named in the row, each in its own format; a
  // preset by its items.
  auto edited = stored[1];
  // Four rows come from these three exports: the sitemap and the cards give one each, while the
  // preset opens into its report and its images tab, both in the preset's own Xlsx format.
  edited.exports = {{core::SitemapOptions{}, core::Format::Xml},
                    {core::CardsExportOptions{}, core::Format::Json},
                    {core::ExportPreset{"p", {core::Report{}, core::TabExport{core::TabId::Images, std::nullopt}}},
                     core::Format::Xlsx}};
  ASSERT_TRUE(service::scheduler::save_schedule(*backend->service(), edited));
  backend->set_schedule_enabled(rows[1].id, true);  // reads the stored schedules again
  EXPECT_EQ(backend->schedules()[1].exports,
            (std::vector<ScheduleRowExport>{{core::Format::Xml, Target::Sitemap},
                                            {core::Format::Json, Target::AiPages},
                                            {core::Format::Xlsx, Target::Report},
                                            {core::Format::Xlsx, Target::Tab, core::TabId::Images}}));
  // An export repeated anywhere in the list is named once, where it first comes.
  const core::ExportSpec internal_csv{core::TabExport{core::TabId::Internal, std::nullopt}, core::Format::Csv};
  const core::ExportSpec internal_xlsx{core::TabExport{core::TabId::Internal, std::nullopt}, core::Format::Xlsx};
  // Six exports become three rows. The repeated CSV of the Internal tab is dropped, also where
  // another export stands between, and the Xlsx of the same tab stays because its format differs.
  // The two bulk exports are of different kinds, but a row says only Bulk and CSV, so they merge.
  edited.exports = {internal_csv, internal_csv, internal_xlsx, internal_csv,
                    {core::BulkExport{}, core::Format::Csv}, {core::BulkExport{core::BulkExportKind::AnchorInventory}, core::Format::Csv}};
  ASSERT_TRUE(service::scheduler::save_schedule(*backend->service(), edited));
  // The save above went to the service, past the backend, so this call is what makes the backend
  // read the list again.
  backend->set_schedule_enabled(rows[1].id, true);
  EXPECT_EQ(backend->schedules()[1].exports,
            (std::vector<ScheduleRowExport>{{core::Format::Csv, Target::Tab, core::TabId::Internal},
                                            {core::Format::Xlsx, Target::Tab, core::TabId::Internal},
                                            {core::Format::Csv, Target::Bulk}}));

  // A finished run's message reaches the row as facts the screen can word.
  core::ScheduleResult ran;
  ran.ok = true;
  // The message is split into facts: the crawl id "c-9", the count 2, and the part after the
  // semicolon as a separate problem. The second message below does not have this shape, so its row
  // has no facts.
  ran.message = "crawl c-9 finished, 2 export file(s); import gsc failed: empty file";
  service::scheduler::record_result(*backend->service(), rows[0].id, ran, std::nullopt);
  ran.message = "crawl ended in state failed";
  ran.ok = false;
  service::scheduler::record_result(*backend->service(), rows[1].id, ran, std::nullopt);
  backend->set_schedule_enabled(rows[1].id, true);
  auto ended = backend->schedules();
  EXPECT_EQ(ended[0].last_message, "crawl c-9 finished, 2 export file(s); import gsc failed: empty file");
  EXPECT_EQ(ended[0].last_facts, (ScheduleRunFacts{0, "c-9", 2, {"import gsc failed: empty file"}}));
  EXPECT_EQ(ended[1].last_facts, std::nullopt);

  // Deleting returns nothing, so the failure comes as a notice. Finding exactly one also shows
  // that the calls before it queued none.
  backend->delete_schedule("nope");
  auto notices = backend->take_pending_events();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].message, "schedule 'nope' does not exist");
  backend->delete_schedule(rows[1].id);
  EXPECT_EQ(backend->schedules().size(), 1u);
  backend->shutdown();
}

// A schedule the service no longer holds (deleted meanwhile) still gets a
// row: done after a run, else none (shown as a dash), never "soon".
TEST(Schedules, ARowWithoutANextRunIsDoneOrNone) {
  TempDir dir;
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  // Built by hand and never saved, so the service has no schedule with this id and cannot work out
  // a next run.
  core::Schedule gone;
  gone.id = "gone";
  gone.name = "Gone";
  gone.spec = core::DailySpec{"06:00"};
  gone.action = core::CrawlAction{};
  gone.created_at = core::DateTime::now();
  EXPECT_EQ(schedule_row(*backend->service(), gone).next_run, NextRun(next_run::At{}));
  // The last run is the only thing that changes between the two checks, so it alone turns the
  // empty time into Done.
  gone.last_run = core::DateTime::now();
  EXPECT_EQ(schedule_row(*backend->service(), gone).next_run, NextRun(next_run::Done{}));
}

TEST(Schedules, RunNowTwiceRunsOnce) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", [] {
                    auto r = testkit::Response::html("<p>slow home</p>");
                    // The first run needs at least 1.5 seconds for this page, which leaves time
                    // for the second request to arrive while it is still going.
                    r.delay = std::chrono::milliseconds(1500);
                    return r;
                  }()}});
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->save_schedule(request("Now", server.url("/"), timing::Daily{"03:00"}, 0)));
  auto id = backend->schedules().at(0).id;
  backend->run_schedule_now(id);
  // The start happens in the background. Without this wait of up to about a second, the second
  // request could come before the first run is registered.
  for (int i = 0; i < 100 && !service::scheduler::is_schedule_running(*backend->service(), id); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  backend->run_schedule_now(id);
  bool refused = false;
  // The refusal is searched for among the notices, since another one may come before it.
  for (const auto& n : wait_notices(*backend, 2))
    refused |= n.kind == 1 && n.message == "schedule '" + id + "' is already running";
  EXPECT_TRUE(refused);
  backend->shutdown();
}

// A folder named in bytes that are not UTF-8 receives the download itself.
TEST(Downloads, AFolderThatIsNotUtf8IsUsedAsGiven) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", testkit::Response::html("<p>home</p>")}});
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  MirrorOptions options;
  options.urls = {server.url("/")};
  // The byte 0xFE never occurs in valid UTF-8. The escape ends by itself before the "i", which is
  // not a hex digit.
  options.directory_prefix = dir.path() / "s\xfeite";
  auto id = backend->start_download(options);
  ASSERT_TRUE(id) << id.error();
  // Status 1 is a job still running and 2 a finished one. The loop gives up after about 10
  // seconds, and the check below then fails on the status.
  for (int i = 0; i < 500 && backend->download_rows().at(0).status == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(backend->download_rows().at(0).status, 2);
  EXPECT_TRUE(fs::is_directory(dir.path() / "s\xfeite"));
  EXPECT_FALSE(fs::exists(dir.path() / "s\uFFFDite"));
  backend->shutdown();
}

TEST(Downloads, StartChecksTheUrlsAndRowsFollowTheJob) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", testkit::Response::html("<a href=\"/a.html\">a</a>")},
                 {"/a.html", testkit::Response::html("<p>a</p>")}});
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  MirrorOptions options;
  options.urls = {"   "};
  EXPECT_EQ(backend->start_download(options).error(), "Enter at least one website address");
  // The scheme is compared exactly: capitals are refused, and so is a leading blank, although an
  // entry made of blanks alone is skipped.
  for (std::string bad : {"HTTPS://site.test/", " http://site.test/"}) {
    options.urls = {bad};
    EXPECT_EQ(backend->start_download(options).error(), "The URL must start with http:// or https://") << bad;
  }
  // The blank entry is dropped, which leaves three addresses: the row names the first and counts
  // the other two as "(+2 more)". No route serves /b.html, so the job finishes with 2 files, and
  // one missing page does not make it fail.
  options.urls = {"  ", server.url("/"), server.url("/a.html"), server.url("/b.html")};
  options.directory_prefix = dir.path() / "site";
  auto id = backend->start_download(options);
  ASSERT_TRUE(id) << id.error();
  auto rows = backend->download_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, *id);
  EXPECT_EQ(rows[0].site, server.url("/") + " (+2 more)");
  for (int i = 0; i < 500 && backend->download_rows().at(0).status == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rows = backend->download_rows();
  EXPECT_EQ(rows[0].status, 2);
  EXPECT_EQ(rows[0].percent, 100.0f);
  // The job has already finished, so the cancel is refused, and the refusal arrives as a notice.
  backend->cancel_download(*id);
  // The finished notice comes from the event listener, the refusal from the
  // call: either may be queued first.
  std::vector<std::string> messages;
  for (const auto& n : wait_notices(*backend, 2)) messages.push_back(n.message);
  // Sorting makes the comparison independent of the order of arrival; the capital "D" comes before
  // the small "m".
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Download finished: " + server.url("/") + " (2 files)",
                                                "mirror job '" + *id + "' is not running"}));
  backend->clear_finished_downloads();
  EXPECT_TRUE(backend->download_rows().empty());
  backend->shutdown();
}

// A site whose every file failed leaves a completed job with nothing saved:
// the window tells a failed download, as its row does.
TEST(Downloads, AJobThatSavedNothingIsToldAsFailed) {
  TempDir dir;
  testkit::HttpServer server;
  server.routes({{"/", testkit::Response::text("gone", 404)}});
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  MirrorOptions options;
  options.urls = {server.url("/")};
  options.directory_prefix = dir.path() / "site";
  auto id = backend->start_download(options);
  ASSERT_TRUE(id) << id.error();
  auto notices = wait_notices(*backend, 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, 1);
  EXPECT_TRUE(notices[0].message.starts_with("Download failed: " + server.url("/") + ": ")) << notices[0].message;
  // The notice may arrive before the row has changed, so the row is awaited separately.
  for (int i = 0; i < 500 && backend->download_rows().at(0).status == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto rows = backend->download_rows();
  ASSERT_EQ(rows.size(), 1u);
  // Status 4 marks the failed download, where a job that saved something ends with 2. The row's
  // error must be the very text that the notice carries after the address.
  EXPECT_EQ(rows[0].status, 4);
  ASSERT_TRUE(rows[0].error);
  EXPECT_EQ(notices[0].message, "Download failed: " + server.url("/") + ": " + *rows[0].error);
  // The finished job is also handed out as a typed result, which must agree with the notice and
  // the row: not ok, and no files.
  auto jobs = backend->take_finished_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto* download = std::get_if<finished::Download>(&jobs[0]);
  ASSERT_TRUE(download);
  EXPECT_FALSE(download->ok);
  EXPECT_EQ(download->files, 0u);
  backend->shutdown();
}

// The bucket serves a body that is no archive: the install fails at the
// unpack, and the screen and the notice tell the service's kind and message.
TEST(Installation, AFailedChromiumInstallIsToldWithItsKind) {
  TempDir dir;
  testkit::ChromiumBucket bucket{"not an archive"};
  // The service is opened with its own options instead of through open_backend, because the
  // install has to be pointed at the local bucket before the service starts.
  service::ServiceOptions options;
  options.data_dir = dir.path();
  options.seams = service::program_seams();
  options.seams.chromium_hooks.base_url = bucket.base_url();
  // A pause of one millisecond keeps any retries from slowing the test down.
  options.seams.chromium_hooks.retry_pause = std::chrono::milliseconds(1);
  // Adds the test certificate authority to those the fetcher accepts, for connections to the local
  // test server.
  options.seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
  auto opened = open_service_for_gui(std::move(options));
  ASSERT_TRUE(opened) << opened.error();
  auto backend = *opened;
  backend->install_chromium();
  const std::string error = "Render: install failed: invalid archive: Not a zip archive";
  auto notices = wait_notices(*backend, 1);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().message, "Chromium install failed: " + error);
  // The failure stays in the status after its notice has been taken, so a screen opened later can
  // still show it.
  auto state = backend->chromium_status();
  ASSERT_TRUE(std::holds_alternative<chromium::Failed>(state));
  EXPECT_EQ(std::get<chromium::Failed>(state).error, error);
  backend->shutdown();
}

TEST(Installation, PluginsChromiumAndTheBackgroundServiceOfAFreshDataDirectory) {
  TempDir dir, config;
  // Set before the backend opens, so the service file path checked at the end lies in the
  // temporary folder and not in the user's own configuration.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  auto backend = open_backend(dir.path(), true);
  ASSERT_TRUE(backend);
  auto plugins = backend->list_plugins();
  ASSERT_EQ(plugins.size(), 3u);
  // Nothing changed on disk since the plugins were listed, so the reload counts none as loaded
  // although three are present.
  EXPECT_EQ(backend->reload_plugins(), "0 plugins loaded");
  // One plugin goes and a broken one comes, so a single reload has to report both: the removal in
  // the first line, the broken file with its path in the next. The broken file does not join the
  // list, which leaves 3 - 1 = 2.
  fs::remove(dir.path() / "plugins" / "heading_structure.lua");
  std::ofstream(dir.path() / "plugins" / "broken.lua") << "this is not lua (";
  auto summary = backend->reload_plugins();
  EXPECT_TRUE(summary.starts_with("0 plugins loaded, 1 removed\n" + (dir.path() / "plugins" / "broken.lua").string() + ": "))
      << summary;
  plugins = backend->list_plugins();
  ASSERT_EQ(plugins.size(), 2u);
  backend->set_plugin_enabled(plugins[0].id, false);
  EXPECT_FALSE(backend->list_plugins()[0].enabled);
  backend->set_plugin_enabled("nope", true);
  EXPECT_EQ(backend->take_pending_events().at(0).message, "plugin 'nope' is not loaded");
  EXPECT_EQ(backend->plugin_tab(plugins[0].id).error(), kNoCrawlOpen);
  EXPECT_EQ(backend->plugins_dir(), (dir.path() / "plugins").string());
  auto chromium = backend->chromium_status();
  // Only these two states are ruled out; whether a browser is found depends on the machine the
  // test runs on.
  EXPECT_FALSE(std::holds_alternative<chromium::Installing>(chromium));
  EXPECT_FALSE(std::holds_alternative<chromium::Failed>(chromium));
  auto background = backend->background_service_status();
  ASSERT_TRUE(background) << background.error();
  EXPECT_FALSE(background->installed);
  // The path is reported although nothing is installed there yet.
  EXPECT_EQ(background->registered,
            (config.path() / "systemd" / "user" / "brinvalk-scheduler.service").string());
  EXPECT_EQ(background->log, (dir.path() / "logs" / "scheduler.log").string());
  backend->shutdown();
}

// "In N hours" never lands on a local time that names an earlier moment:
// in the hour Berlin repeats on 2026-10-25 (01:00Z to 02:00Z, 02:00 to 03:00
// twice), a target in its second pass moves on to 03:00 rather than running
// an hour early.
TEST(Schedules, InHoursAcrossTheRepeatedHour) {
  const auto* berlin = service::schedule::find_zone("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  // Gives the stored local time as text, or an empty string after a refusal, so that a failed call
  // shows up in the comparison and std::get is not reached without a value.
  auto once_at = [&](std::int64_t now, std::uint32_t hours) {
    auto spec = schedule_spec(timing::InHours{hours}, core::DateTime{now, 0}, *berlin);
    EXPECT_TRUE(spec) << (spec ? "" : spec.error());
    return spec ? core::format_local(std::get<core::OnceSpec>(*spec).at) : std::string();
  };
  const std::int64_t first_pass = 1792887000;  // 2026-10-25T00:10:00Z, 02:10 CEST
  // One hour after 23:10Z is 00:10Z, which is 02:10 in the first pass, so the name already means
  // the right moment.
  EXPECT_EQ(once_at(first_pass - 3600, 1), "2026-10-25T02:10:00") << "the first pass is named as it is";
  // One hour after 00:10Z is 01:10Z, again 02:10 on the clock. That name would mean the first
  // pass, an hour too early, so the time moves on to 03:00.
  EXPECT_EQ(once_at(first_pass, 1), "2026-10-25T03:00:00") << "the second pass";
  // One hour after 01:10Z is 02:10Z, or 03:10 local time, past the repeated hour, so nothing is
  // moved.
  EXPECT_EQ(once_at(first_pass + 3600, 1), "2026-10-25T03:10:00");
  // Five hours after 00:10:25Z is 05:10:25Z, or 06:10:25 in winter time. The stored time keeps
  // whole minutes, so the 25 seconds are dropped.
  EXPECT_EQ(once_at(first_pass + 25, 5), "2026-10-25T06:10:00");
}

}  // namespace
}  // namespace brinvalk::backend::testing
