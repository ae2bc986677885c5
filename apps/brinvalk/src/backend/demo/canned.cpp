/*
 * Builds the fixed records behind the demo's crawl history, plugins and schedules; each call
 * returns fresh values and no state is kept. The tables are joined by crawl ids written as
 * literals: the weekly schedule and its change summary name crawls of the history, and the issue
 * map repeats the error count given for each history row. Renaming a crawl or changing its error
 * count therefore means editing these places together.
 */
#include "backend/demo/canned.hpp"

#include <utility>

#include "backend/demo/generator.hpp"

namespace brinvalk::backend::demo {

std::string shop_root() { return "https://" + std::string(kShopHost) + "/"; }

std::uint8_t history_health(std::uint64_t pages, std::uint64_t pages_with_errors) {
  // Integer division drops the fraction before the subtraction: 1204 of 4800 pages gives 120400 /
  // 4800 = 25, so the health is 75. Zero pages divide by 1, so an empty crawl without errors
  // scores 100.
  const std::uint64_t q = pages_with_errors * 100 / (pages == 0 ? 1 : pages);
  // With more errors than pages q passes 100, and the unsigned 100 - q would wrap around to a huge
  // value; the test yields 0 instead.
  return q <= 100 ? static_cast<std::uint8_t>(100 - q) : 0;
}

CrawlHistoryRow history_row(std::string id, std::string start_url, std::string created, std::uint64_t elapsed_secs,
                            std::uint64_t pages, std::uint64_t pages_with_errors, std::uint64_t size_bytes,
                            CrawlState state, bool list_mode, bool resumable) {
  CrawlHistoryRow row;
  // The path and the name are built before id is moved into row.id below, because the string's
  // content is unspecified after the move.
  row.path = std::string(kDataDirText) + "/crawls/" + id + ".brinvalk";
  row.location = row.path;
  row.name = id;
  row.id = std::move(id);
  row.start_url = std::move(start_url);
  row.created = std::move(created);
  row.elapsed_secs = elapsed_secs;
  row.pages = pages;
  row.size_bytes = size_bytes;
  row.health = history_health(pages, pages_with_errors);
  row.resumable = resumable;
  row.mode = list_mode ? CrawlModeTag::List : CrawlModeTag::Spider;
  row.state = state;
  return row;
}

// Rows run from newest to oldest. The sixth argument only feeds the health figure and is not
// stored in the row, so canned_issues has to carry the same numbers.
std::vector<CrawlHistoryRow> canned_history() {
  using enum CrawlState;
  return {
      history_row("c-2026-11-06-1", shop_root(), "2026-11-06 09:12", 412, 4800, 1204, 38'400'000, Finished, false, false),
      history_row("c-2026-11-04-2", "https://www.harbour-books.example/", "2026-11-04 17:40", 1875, 21330, 5981,
                  171'000'000, Finished, false, false),
      history_row("c-2026-10-29-1", "https://news.riverside.example/sitemap.xml", "2026-10-29 08:05", 95, 1204, 211,
                  9'800'000, Finished, true, false),
      history_row("c-2026-10-21-3", "https://www.lindqvist-design.example/", "2026-10-21 22:31", 61, 3920, 0,
                  14'100'000, Paused, false, true),
      history_row("c-2026-10-02-1", shop_root(), "2026-10-02 10:00", 388, 4511, 1377, 35'900'000, Finished, false, false),
  };
}

std::vector<PluginRow> canned_plugins() {
  return {
      {"eeat", "E-E-A-T Checker", "0.1.0",
       "Scores author bylines, about pages, citations and contact details; adds an E-E-A-T tab and issues.",
       {"on_page", "on_crawl_complete", "on_tab_activate"}, "Brinvalk", std::nullopt, std::nullopt, true},
      {"keyword-density", "Keyword Density", "0.2.1",
       "Adds a keyword density column and a Keyword Stuffing filter to Content.", {"on_page"}, "Brinvalk",
       std::nullopt, std::nullopt, false},
      {"cwv-hints", "Render Weight Hints", "0.1.3",
       "Flags oversized hero images and render-blocking scripts from crawl data.", {"on_page", "on_crawl_complete"},
       "Brinvalk", std::nullopt, std::nullopt, false},
  };
}

ScheduleChanges schedule_change_summary() {
  ScheduleChanges c;
  c.reasons = {"health_drop", "new_broken"};
  c.baseline = "c-2026-10-02-1";
  c.errors_before = 120;
  c.errors_after = 137;
  c.notices_before = 210;
  c.notices_after = 214;
  c.improvements_before = 96;
  c.improvements_after = 96;
  c.new_findings = 21;
  c.fixed_findings = 8;
  c.lost_indexable = 3;
  c.new_broken = 5;
  c.health_before = 82;
  c.health_after = 74;
  c.regression = true;
  return c;
}

std::vector<ScheduleRow> canned_schedules() {
  ScheduleRow weekly;
  weekly.id = "1";
  weekly.name = "Weekly full crawl";
  weekly.target = shop_root();
  // The two exports agree with the "2 export file(s)" of last_message. The report entry names no
  // tab and leaves that member at its default.
  weekly.exports = {{core::Format::Xlsx, ScheduleRowExport::Target::Tab, core::TabId::Internal},
                    {core::Format::Xlsx, ScheduleRowExport::Target::Report}};
  weekly.last_run = "2026-11-06 09:12";
  weekly.last_changes = schedule_change_summary();
  weekly.baseline = "c-2026-10-02-1";
  weekly.last_crawl = "c-2026-11-06-1";
  weekly.webhook = "https://hooks.example.com/brinvalk";
  weekly.last_ok = true;
  weekly.last_message = "crawl c-2026-11-06-1 finished, 2 export file(s)";
  weekly.last_facts = ScheduleRunFacts{0, "c-2026-11-06-1", 2, {}};
  weekly.next_run = next_run::At{"2026-11-09 06:00"};
  weekly.timing = shown_timing::Weekly{0, "06:00"};

  ScheduleRow nightly;
  nightly.id = "2";
  nightly.name = "Nightly sitemap check";
  nightly.target = "https://" + std::string(kShopHost) + "/sitemap.xml";
  nightly.exports = {{core::Format::Csv, ScheduleRowExport::Target::Tab, core::TabId::ResponseCodes}};
  // No last-run member is set for this schedule, so those keep their defaults, as for one that has
  // not run yet.
  nightly.next_run = next_run::At{"2026-11-08 02:30"};
  nightly.timing = shown_timing::Daily{"02:30"};

  ScheduleRow staging;
  staging.id = "3";
  staging.name = "Staging smoke test";
  staging.target = "https://staging." + std::string(kShopHost) + "/";
  // Disabled here and enabled = false below describe the same state and have to change together.
  staging.next_run = next_run::Disabled{};
  staging.timing = shown_timing::EveryHours{1};
  staging.enabled = false;
  return {weekly, nightly, staging};
}

std::map<std::string, std::uint64_t, std::less<>> canned_issues() {
  return {{"c-2026-11-06-1", 1204}, {"c-2026-11-04-2", 5981}, {"c-2026-10-29-1", 211}, {"c-2026-10-21-3", 0},
          {"c-2026-10-02-1", 1377}};
}

}  // namespace brinvalk::backend::demo
