// The scheduler row's texts, its compare pair and the new-schedule checks.
#include <gtest/gtest.h>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screens/scheduler/scheduler_logic.hpp"

namespace brinvalk::desktop::screens::scheduler {
namespace {

namespace st = backend::shown_timing;
namespace nr = backend::next_run;

// Checks the functions that turn a schedule row into the texts of the scheduler list, pick the two
// crawls to compare and validate the new-schedule form. They work on plain values without a widget
// or backend, so each test fills a row or an input, calls the function and compares the result.
// The texts depend on the current locale, which is set for the whole process; the fixture
// therefore sets English before each test, and a test may switch the language without putting it
// back.
class SchedulerLogic : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_locale("en"); }
};

TEST_F(SchedulerLogic, RowTexts) {
  // One hour has its own wording without a number, unlike the 6 hours below.
  EXPECT_EQ(when_text(st::EveryHours{1}), "Every hour");
  EXPECT_EQ(when_text(st::EveryHours{6}), "Every 6 hours");
  EXPECT_EQ(when_text(st::Weekly{6, "06:00"}), "Every Sunday 06:00");
  // Weekday 6 is already Sunday, so an out-of-range 9 gets the same text instead of failing.
  EXPECT_EQ(when_text(st::Weekly{9, "06:00"}), "Every Sunday 06:00");  // above Saturday reads as Sunday
  EXPECT_EQ(when_text(st::Daily{"07:30"}), "Daily 07:30");
  EXPECT_EQ(when_text(st::InHours{1}), "Once, in 1 hour");
  EXPECT_EQ(when_text(st::InHours{24}), "Once, in 24 hours");
  // An enabled schedule whose next time is empty shows a dash, which keeps it apart from a
  // disabled one.
  EXPECT_EQ(next_text(nr::At{""}), "Next: \u2013");
  EXPECT_EQ(next_text(nr::At{"2026-01-15 10:00"}), "Next: 2026-01-15 10:00");
  EXPECT_EQ(next_text(nr::Disabled{}), "Next: Disabled");

  using Target = backend::ScheduleRowExport::Target;
  ScheduleRow row;
  EXPECT_EQ(exports_text(row), "None");
  // The third value names the tab and is given just for the Tab target; the other exports here
  // leave it out.
  row.exports = {{core::Format::Csv, Target::Tab, core::TabId::Internal}};
  EXPECT_EQ(exports_text(row), "CSV: Internal");
  // Each export keeps its own format.
  row.exports = {{core::Format::Xlsx, Target::Report}, {core::Format::Xml, Target::Sitemap}};
  EXPECT_EQ(exports_text(row), "XLSX: Report, XML: Sitemap");
  // Gives the separate pieces that exports_text shows joined with commas.
  EXPECT_EQ(export_item_texts({{core::Format::Ndjson, Target::Bulk},
                               {core::Format::Json, Target::AiPages},
                               {core::Format::Csv, Target::Tab, core::TabId::ResponseCodes}}),
            (std::vector<std::string>{"NDJSON: Data export", "JSON: AI pages", "CSV: HTTP status"}));

  // With neither a time nor a message there is no line at all. A message alone is enough to get
  // one, as the next check shows.
  EXPECT_EQ(last_run_text(row), std::nullopt);
  row.last_message = "crawl finished";
  EXPECT_EQ(last_run_text(row), "Last run : crawl finished");
  row.last_run = "2026-01-15 10:00";
  EXPECT_EQ(last_run_text(row), "Last run 2026-01-15 10:00: crawl finished");
}

// The service's run message is English; its facts are said in the user's
// language, the import failures it carries stay as written.
TEST_F(SchedulerLogic, LastRunInTheUsersLanguage) {
  ScheduleRow row;
  row.last_run = "2026-01-15 10:00";
  row.last_message = "crawl c-7 finished, 1 export file(s); import gsc failed: no URL column";
  // The facts repeat what the message says in a form that can be translated: the kind of run, its
  // id, the number of export files and the notes. When they are present, the line is built from
  // them and not from last_message.
  row.last_facts = backend::ScheduleRunFacts{0, "c-7", 1, {"import gsc failed: no URL column"}};
  EXPECT_EQ(last_run_text(row),
            "Last run 2026-01-15 10:00: Crawl c-7 finished, 1 export file; import gsc failed: no URL column");
  // last_message still says 1 file and still holds the failed import. Neither may show up once the
  // facts say otherwise.
  row.last_facts->exports = 3;
  row.last_facts->notes.clear();
  EXPECT_EQ(last_run_text(row), "Last run 2026-01-15 10:00: Crawl c-7 finished, 3 export files");
  i18n::set_current_locale("de");
  EXPECT_EQ(last_run_text(row), "Letzter Lauf 2026-01-15 10:00: Crawl c-7 abgeschlossen, 3 Exportdateien");
  // Kind 1 is worded as a download where 0 was a crawl, and a count of 0 leaves out the export
  // part.
  row.last_facts = backend::ScheduleRunFacts{1, "m-2", 0, {}};
  EXPECT_EQ(last_run_text(row), "Letzter Lauf 2026-01-15 10:00: Download m-2 abgeschlossen");
  i18n::set_current_locale("pl");
  // Polish uses different plural forms for 1, 3 and 5, so a simple split into one and many would
  // give the wrong ending here.
  row.last_facts = backend::ScheduleRunFacts{0, "c-7", 5, {}};
  EXPECT_EQ(last_run_text(row), "Ostatni przebieg 2026-01-15 10:00: Skanowanie c-7 zakończone, 5 plików eksportu");
}

// A schedule of a saved profile names the profile in the user's language;
// an address is shown as it is.
TEST_F(SchedulerLogic, ProfileTargetInTheUsersLanguage) {
  ScheduleRow row;
  // The stored target starts with a fixed marker, which is swapped for the word of the current
  // language; the profile's name after it is kept as it is.
  row.target = std::string(backend::kScheduleProfileTarget) + "Shop – nightly";
  EXPECT_EQ(target_text(row), "profile: Shop – nightly");
  i18n::set_current_locale("de");
  EXPECT_EQ(target_text(row), "Profil: Shop – nightly");
  i18n::set_current_locale("ja");
  // The colon changes along with the word, so the separator has to come from the translation too.
  EXPECT_EQ(target_text(row), "プロファイル：Shop – nightly");
  // The same words further inside an address must not turn it into a profile target.
  row.target = "https://shop.example/profile: x";
  EXPECT_EQ(target_text(row), "https://shop.example/profile: x");
}

// The demo's run: a regression with both health scores and every count.
TEST_F(SchedulerLogic, ChangeSummaryLines) {
  using Tone = ChangeLine::Tone;
  backend::ScheduleChanges c;
  c.regression = true;
  // The last reason is one the texts do not know. It is shown as written instead of being dropped.
  c.reasons = {"health_drop", "new_broken", "future_reason"};
  c.health_before = 82;
  c.health_after = 74;
  c.errors_before = 12;
  c.errors_after = 9;
  // Values above 999 show the thousands separator: 1210 reads 1,210.
  c.notices_before = 1210;
  c.notices_after = 1214;
  // Equal values before and after still get their line.
  c.improvements_before = 96;
  c.improvements_after = 96;
  // A count of 1 checks the singular wording; the counts of 3, 21 and 8 take the plural.
  c.lost_indexable = 1;
  c.new_broken = 3;
  c.new_findings = 21;
  c.fixed_findings = 8;
  auto t = change_summary_texts(c);
  EXPECT_EQ(t.badge, "Regression");
  EXPECT_EQ(t.metrics, (std::vector<std::string>{"Health 82 \u2192 74", "Errors 12 \u2192 9",
                                                 "Notices 1,210 \u2192 1,214", "Improvements 96 \u2192 96"}));
  EXPECT_EQ(t.counts, (std::vector<ChangeLine>{{"1 page lost indexability", Tone::Bad},
                                               {"3 new broken pages", Tone::Bad},
                                               {"21 new findings", Tone::Info},
                                               {"8 findings resolved", Tone::Good}}));
  EXPECT_EQ(t.reasons, (std::vector<std::string>{"Health score dropped", "New broken pages", "future_reason"}));

  // Without a regression: no reasons; without both scores: no health line; zero counts left out.
  c.regression = false;
  // Losing one of the two scores is enough to drop the health line, which leaves three of the four
  // metrics.
  c.health_after.reset();
  c.lost_indexable = c.new_broken = c.fixed_findings = 0;
  // The reasons are still filled in here. They stay hidden because the regression flag is off.
  t = change_summary_texts(c);
  EXPECT_EQ(t.badge, "No regression");
  EXPECT_EQ(t.metrics.size(), 3u);
  EXPECT_EQ(t.metrics.front(), "Errors 12 \u2192 9");
  EXPECT_EQ(t.counts, (std::vector<ChangeLine>{{"21 new findings", Tone::Info}}));
  EXPECT_TRUE(t.reasons.empty());
}

TEST_F(SchedulerLogic, ComparePair) {
  ScheduleRow row;
  EXPECT_EQ(compare_pair(row), std::nullopt);
  // A last crawl without a baseline has nothing to be compared with.
  row.last_crawl = "c2";
  EXPECT_EQ(compare_pair(row), std::nullopt);
  // A baseline equal to the last crawl would compare the crawl with itself, so there is no pair.
  row.baseline = "c2";
  EXPECT_EQ(compare_pair(row), std::nullopt);
  row.baseline = "c1";
  // The baseline comes first and the last crawl second.
  EXPECT_EQ(compare_pair(row), std::make_pair(std::string("c1"), std::string("c2")));
  row.baseline = "c2";
  // Changes with no baseline filled in add nothing, so the row still has no pair.
  row.last_changes = backend::ScheduleChanges{};
  EXPECT_EQ(compare_pair(row), std::nullopt);
  // The row's own baseline is the last crawl itself, so the one kept with the changes supplies the
  // older side: c0 and c2.
  row.last_changes->baseline = "c0";
  EXPECT_EQ(compare_pair(row), std::make_pair(std::string("c0"), std::string("c2")));
  // 1100 is the first width that counts as wide.
  EXPECT_TRUE(rows_narrow(1099));
  EXPECT_FALSE(rows_narrow(1100));
}

TEST_F(SchedulerLogic, NewScheduleChecks) {
  const auto invalid = i18n::translate_key("scheduler.new.invalid");
  const auto bad_hook = i18n::translate_key("scheduler.new.invalid_webhook");
  // new_schedule_request returns either an error text or a request; this folds both into one
  // string, so each rule fits on one line.
  auto check = [](NewTaskInput in) -> std::string {
    auto r = new_schedule_request(in);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("ok");
  };
  auto input = [](std::string name, std::string url, std::string hook = "") {
    NewTaskInput in;
    in.name = std::move(name);
    in.url = std::move(url);
    in.webhook = std::move(hook);
    in.time = "06:00";
    return in;
  };
  // The name is trimmed before the check, so blanks count as empty.
  EXPECT_EQ(check(input("   ", "https://a.example/")), invalid);
  // The scheme is compared with its case, so capitals are refused.
  EXPECT_EQ(check(input("Site", "HTTPS://a.example/")), invalid);
  EXPECT_EQ(check(input("Site", "ftp://a.example/")), invalid);
  EXPECT_EQ(check(input("Site", "a.example")), invalid);
  EXPECT_EQ(check(input("Site", "ftp://a.example/", "ftp://hook")), invalid);  // name and URL first
  EXPECT_EQ(check(input("Site", "https://a.example/", "ftp://hook")), bad_hook);
  EXPECT_EQ(check(input("Site", "https://a.example/", "hook.example")), bad_hook);
  // The check looks at the start of the address, so one without a host still passes.
  EXPECT_EQ(check(input("Site", "http://")), "ok");
  EXPECT_EQ(check(input("Site", "  https://a.example/")), "ok");

  // Name and address are stored trimmed, and an empty webhook becomes no webhook instead of an
  // empty address.
  auto in = input("  Site  ", "  https://a.example/  ", "");
  // Cadence is the index of the form's choice. This test covers 5 (once in 24 hours), 1 (every 6
  // hours), 3 (weekly) and 2 (daily).
  in.cadence = 5;
  in.weekday = 4;
  // No real time of day, to show that the request takes the text over unchecked: the weekly and
  // daily timings below carry it unchanged.
  in.time = "25:99";
  // std::get throws if the result is an error text, so a refused input fails the test here.
  auto r = std::get<backend::ScheduleRequest>(new_schedule_request(in));
  EXPECT_EQ(r.name, "Site");
  EXPECT_EQ(r.url, "https://a.example/");
  EXPECT_EQ(r.webhook, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<backend::timing::InHours>(r.timing));
  EXPECT_EQ(std::get<backend::timing::InHours>(r.timing).hours, 24u);  // weekday and time ignored
  in.cadence = 1;
  r = std::get<backend::ScheduleRequest>(new_schedule_request(in));
  EXPECT_EQ(std::get<backend::timing::EveryHours>(r.timing).hours, 6u);
  // The weekday set earlier now counts, because the weekly timing carries it.
  in.cadence = 3;
  r = std::get<backend::ScheduleRequest>(new_schedule_request(in));
  EXPECT_EQ(std::get<backend::timing::Weekly>(r.timing).weekday, 4);
  EXPECT_EQ(std::get<backend::timing::Weekly>(r.timing).time, "25:99");
  in.cadence = 2;
  in.export_choice = 4;
  r = std::get<backend::ScheduleRequest>(new_schedule_request(in));
  EXPECT_EQ(std::get<backend::timing::Daily>(r.timing).time, "25:99");
  // The export choice is passed on as its index, not turned into formats here.
  EXPECT_EQ(r.exports, 4);
  // The labels use the same indexes as the request, so 3 has to read Weekly here and give a weekly
  // timing above.
  EXPECT_EQ(cadence_label(3), "Weekly");
  EXPECT_EQ(export_label(1), "CSV: Internal");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::scheduler
