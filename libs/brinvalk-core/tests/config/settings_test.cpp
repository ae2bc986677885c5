// The settings record and the schedules inside it: defaults, timings,
// actions, results, and the errors that make settings.json unreadable.
#include "brinvalk/core/config/settings.hpp"

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "read_check.hpp"

using namespace brinvalk::core;
using checks::ErrorCase;
using checks::text_error;

namespace {

// Spells out id, name, spec and action and leaves the remaining schedule members to their
// defaults. Tests extend it by removing its last character and appending more members, so the text
// must end exactly at the closing brace of the object.
constexpr const char* kMinimalSchedule =
    R"({"id":"a1","name":"Nightly","spec":{"daily":{"time":"06:00"}},"action":{"crawl":{"profile":"shop"}}})";

// A text that does not read is reported as a non-fatal failure and T{} is returned, so the calling
// test goes on with an empty value and may report follow-up mismatches. The first failure, which
// shows the text and the reader's error, is the one to look at.
template <class T>
T read(std::string_view text) {
  auto r = json::from_text<T>(text);
  // The streamed part is evaluated only when the expectation fails, so error() is not touched on a
  // result that holds a value.
  EXPECT_TRUE(r) << text << ": " << r.error().display();
  return r ? *r : T{};
}

// Callers pick the alternative with std::get, which throws when the JSON word led to another one;
// that ends the test as a failure.
ScheduleSpec spec_of(std::string_view spec_json) { return read<ScheduleSpec>(spec_json); }

}  // namespace

// Ties three things together: what an empty object reads as, what default_settings() builds, and
// the exact text written for it. A new setting changes the text below, and its default has to
// agree on both sides.
TEST(SettingsJson, DefaultsReadFromAnEmptyObjectAndAreWrittenWhole) {
  Settings s = read<Settings>("{}");
  EXPECT_EQ(s, default_settings());
  EXPECT_TRUE(std::holds_alternative<DarkTheme>(s.theme));
  EXPECT_EQ(s.mcp.port, 8765);
  EXPECT_FALSE(s.mcp.enabled);
  EXPECT_FALSE(s.cli.enabled);
  // Compared character by character, so key order, two-space indent, null for an empty optional
  // and [] for an empty list are all part of the file format. Optionals are written out rather
  // than left off, which shows a user the keys that exist.
  EXPECT_EQ(*json::to_pretty(s),
            "{\n"
            "  \"theme\": \"dark\",\n"
            "  \"data_dir\": \"\",\n"
            "  \"chromium_dir\": null,\n"
            "  \"default_profile\": null,\n"
            "  \"issue_exclude_patterns\": [\n"
            "    \"/wp-admin/\",\n"
            "    \"/wp-login.php\"\n"
            "  ],\n"
            "  \"schedules\": [],\n"
            "  \"mcp\": {\n"
            "    \"enabled\": false,\n"
            "    \"port\": 8765,\n"
            "    \"token\": null,\n"
            "    \"import_dir\": null\n"
            "  },\n"
            "  \"cli\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"recent_crawls\": [],\n"
            "  \"disabled_plugins\": [],\n"
            "  \"cli_path\": null,\n"
            "  \"language\": null\n"
            "}");
}

// Defaults fill in per key, at the top level and inside nested records alike, instead of per
// object.
TEST(SettingsJson, KeysGivenStayAndMissingOnesDefault) {
  // A list given as empty stays empty; the two default patterns return only when the key is
  // missing.
  EXPECT_TRUE(read<Settings>(R"({"issue_exclude_patterns":[]})").issue_exclude_patterns.empty());
  // The mcp object names just the port, so enabled, token and import_dir keep their defaults.
  // Unknown keys are skipped both inside cli and at the top level, whatever they contain.
  Settings s = read<Settings>(R"({"mcp":{"port":9000},"cli":{"enabled":true,"x":1},"zz":[{"a":[]}]})");
  EXPECT_EQ(s.mcp, (McpSettings{false, 9000, std::nullopt, std::nullopt}));
  EXPECT_TRUE(s.cli.enabled);
  // Skipped keys are not remembered, so reading a file and writing it back drops them.
  EXPECT_EQ(json::to_compact(s)->find("zz"), std::string::npos);
  // The reader checks the port against the range of u16 alone, 0 to 65535, so zero passes here.
  EXPECT_EQ(read<Settings>(R"({"mcp":{"port":0}})").mcp.port, 0);
  EXPECT_FALSE(read<Settings>(R"({"cli":{}})").cli.enabled);

  // The array form assigns by position in the written key order: theme, data_dir, chromium_dir.
  // The elements left off take their defaults, so moving a field in the descriptor changes what
  // such an array means.
  Settings arr = read<Settings>(R"(["light","/data","/chromium"])");
  EXPECT_TRUE(std::holds_alternative<LightTheme>(arr.theme));
  EXPECT_EQ(arr.data_dir, "/data");
  EXPECT_EQ(arr.chromium_dir, std::filesystem::path("/chromium"));
  EXPECT_EQ(arr.issue_exclude_patterns, default_settings().issue_exclude_patterns);

  // The custom theme carries a path and is therefore an object with one key, both read and
  // written, while light and dark are plain words.
  Settings custom = read<Settings>(R"({"theme":{"custom":"/themes/t.json"}})");
  EXPECT_EQ(custom.theme, SettingsTheme{std::filesystem::path("/themes/t.json")});
  EXPECT_NE(json::to_pretty(custom)->find("\"theme\": {\n    \"custom\": \"/themes/t.json\"\n  },"), std::string::npos);
  // A plain word is also accepted as a one-key object holding null, but it is written back in the
  // short form.
  Settings dark = read<Settings>(R"({"theme":{"dark":null}})");
  EXPECT_NE(json::to_compact(dark)->find(R"("theme":"dark")"), std::string::npos);
}

// One bad value makes the whole record unreadable; nothing is replaced by a default once its key
// is present. Null is not the same as missing either: mcp, data_dir and schedules all refuse it.
TEST(SettingsJson, ReadingErrors) {
  // The first schedule is complete and the second has nothing but an id, so the missing name must
  // come from the second. The string has to outlive the table, which is given a pointer into it.
  std::string bad_schedule = R"({"schedules":[)" + std::string(kMinimalSchedule) + R"(,{"id":"b"}]})";
  // Numbers fail in two ways: an integer outside the range is an invalid value (65536 is one past
  // the u16 maximum, -1 is below zero), while 1.5 is an invalid type. The expected texts carry no
  // line and column.
  ErrorCase cases[] = {
      {R"({"theme":"custom"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"theme":"blue"})", "unknown variant `blue`, expected one of `light`, `dark`, `custom`"},
      {R"({"theme":null})", "expected value"},
      {R"({"mcp":null})", "invalid type: null, expected struct McpSettings"},
      {R"({"cli":true})", "invalid type: boolean `true`, expected struct CliSettings"},
      {R"({"mcp":{"port":65536}})", "invalid value: integer `65536`, expected u16"},
      {R"({"mcp":{"port":-1}})", "invalid value: integer `-1`, expected u16"},
      {R"({"mcp":{"port":1.5}})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"mcp":{"port":1,"port":2}})", "duplicate field `port`"},
      {R"({"language":"en","language":"en"})", "duplicate field `language`"},
      {R"({"data_dir":null})", "invalid type: null, expected path string"},
      {R"({"recent_crawls":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"schedules":null})", "invalid type: null, expected a sequence"},
      {bad_schedule.c_str(), "missing field `name`"},
      {"{} {}", "trailing characters"},
      {R"("dark")", "invalid type: string \"dark\", expected struct Settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<Settings>(c.text), c.want) << c.text;
}

TEST(ScheduleJson, AMinimalScheduleTakesItsDefaults) {
  // created_at defaults to the moment of reading, which no fixed value can match, so two clock
  // readings around the call bound it.
  DateTime before = DateTime::now();
  Schedule s = read<Schedule>(kMinimalSchedule);
  DateTime after = DateTime::now();
  EXPECT_TRUE(s.exports.empty() && s.imports.empty());
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(before <= s.created_at && s.created_at <= after);
  EXPECT_EQ(s.spec, ScheduleSpec{DailySpec{"06:00"}});
  // The parentheses around CrawlAction keep the preprocessor from taking its commas as separators
  // of the macro's arguments; braces alone do not protect them.
  EXPECT_EQ(s.action, ScheduleAction{(CrawlAction{"shop", std::nullopt, std::nullopt})});
  EXPECT_FALSE(s.last_run || s.last_result || s.baseline_crawl || s.alert_webhook);

  // Replaces the clock value by a fixed one so that the text can be compared. The last field
  // counts billionths of a second: 250000000 is a quarter second, written as .250.
  s.created_at = *from_utc_fields({2024, 5, 1, 10, 0, 0, 250000000});
  EXPECT_EQ(*json::to_compact(s),
            R"({"id":"a1","name":"Nightly","spec":{"daily":{"time":"06:00"}},)"
            R"("action":{"crawl":{"profile":"shop","config":null,"name":null}},"exports":[],"imports":[],)"
            R"("enabled":true,"created_at":"2024-05-01T10:00:00.250Z","last_run":null,"last_result":null,)"
            R"("baseline_crawl":null,"alert_webhook":null})");

  // The array form of the first four values reads the same.
  Schedule arr = read<Schedule>(R"(["a1","Nightly",{"daily":["06:00"]},{"crawl":["shop",null,null]}])");
  // Reading the array took the clock once more, so the time is copied over before the two records
  // can be equal.
  arr.created_at = s.created_at;
  EXPECT_EQ(arr, s);
}

// An export that does not read is dropped and the schedule survives; an import that does not read
// fails the schedule.
TEST(ScheduleJson, ExportsAreReadLenientlyAndImportsStrictly) {
  std::string text = std::string(kMinimalSchedule);
  // Takes off the closing brace so that further members can follow; the last piece of text puts it
  // back.
  text.pop_back();
  // Of three exports two remain: "everything" is not a known bulk kind, so that element vanishes
  // without an error. The third repeats its format, which strict reading would refuse, and keeps
  // the later value, xml.
  text += R"(,"exports":[{"kind":{"bulk":"cookies"},"dir":"a"},{"kind":{"bulk":"everything"},"dir":"b"},)"
          R"({"kind":{"report":"crawl_summary"},"dir":"c","format":"json","format":"xml"}],)"
          R"("imports":[{"file":"/d.csv","name":"GSC","url_column":2}]})";
  Schedule s = read<Schedule>(text);
  ASSERT_EQ(s.exports.size(), 2u);
  EXPECT_EQ(s.exports[0].dir, "a");
  EXPECT_EQ(s.exports[1].dir, "c");
  EXPECT_EQ(s.exports[1].format, Format::Xml);
  ASSERT_EQ(s.imports.size(), 1u);
  EXPECT_EQ(s.imports[0].url_column, 2u);
  EXPECT_FALSE(s.imports[0].priority_column);
  // The column fields may be left off the end of the array form as well as out of the object.
  EXPECT_EQ(read<ScheduleImport>(R"(["/d.csv","GSC"])").name, "GSC");

  // Appends one member to the minimal schedule, which is also how a key already present gets
  // repeated. It returns a new string, so the table below owns its texts instead of pointing at
  // temporaries.
  auto with = [&](std::string_view member) {
    std::string t = kMinimalSchedule;
    t.pop_back();
    return t + "," + std::string(member) + "}";
  };
  // Leniency covers the elements of exports, not the list itself: null in its place is refused,
  // and text that breaks off inside an element is still a syntax error. The repeated id comes from
  // the appended member.
  std::pair<std::string, const char*> cases[] = {
      {with(R"("exports":null)"), "invalid type: null, expected a sequence"},
      {with(R"("exports":[{"kind":{"bulk":"cookies"},"dir":"a"},{"kind":)"), "expected value"},
      {with(R"("imports":[{"file":"/d.csv"}])"), "missing field `name`"},
      {with(R"("imports":[{"file":"/d.csv","name":"n","url_column":-1}])"),
       "invalid value: integer `-1`, expected usize"},
      {with(R"("enabled":null)"), "invalid type: null, expected a boolean"},
      {with(R"("created_at":"2024-05-01")"), "premature end of input"},
      {with(R"("id":"b")"), "duplicate field `id`"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(text_error<Schedule>(text), want) << text;
}

// Reading checks the shape and types of a timing, not whether it makes sense. An odd clock time or
// zero hours gets through here and is left to validate_schedule_spec.
TEST(ScheduleJson, Timings) {
  // Weekdays read from short or long names in any case shown here, and are written as the short
  // name: "friday" comes back as "Fri".
  WeeklySpec w = std::get<WeeklySpec>(spec_of(R"({"weekly":{"weekday":"friday","time":"07:30"}})"));
  EXPECT_EQ(w.weekday, Weekday::Fri);
  EXPECT_EQ(*json::to_compact(ScheduleSpec{w}), R"({"weekly":{"weekday":"Fri","time":"07:30"}})");
  // The time is kept as an arbitrary string, so "x" reads without an error.
  EXPECT_EQ(std::get<WeeklySpec>(spec_of(R"({"weekly":["MON","x"]})")).weekday, Weekday::Mon);
  EXPECT_EQ(std::get<DailySpec>(spec_of(R"({"daily":{"time":"09:00","note":[1,{}]}})")).time, "09:00");
  EXPECT_EQ(std::get<EveryHoursSpec>(spec_of(R"({"every_hours":{"hours":0}})")).hours, 0u);
  // The fraction is written with three digits, so .5 becomes .500 and stands for the same instant.
  OnceSpec once = std::get<OnceSpec>(spec_of(R"({"once":{"at":"2025-03-01T09:30:00.5"}})"));
  EXPECT_EQ(*json::to_compact(ScheduleSpec{once}), R"({"once":{"at":"2025-03-01T09:30:00.500"}})");

  // The `once` time is a date and time without a zone: a trailing Z is left over input, seconds
  // may not be omitted, and a blank cannot replace the T. Weekday names must match whole, so both
  // "Mo" and "Mon " fail. The hours limit is that of u32: 4294967296 is one too many, and 6.0 is
  // refused as a float although it is a whole number.
  ErrorCase cases[] = {
      {R"("daily")", "invalid type: unit variant, expected struct variant"},
      {R"({"monthly":{}})", "unknown variant `monthly`, expected one of `daily`, `weekly`, `every_hours`, `once`"},
      {R"({"daily":{"time":"06:00"},"weekly":{"weekday":"Mon","time":"06:00"}})", "expected value"},
      {R"({"daily":{}})", "missing field `time`"},
      {R"({"daily":{"time":"a","time":"a"}})", "duplicate field `time`"},
      {R"({"daily":[]})", "invalid length 0, expected struct variant ScheduleSpec::Daily with 1 element"},
      {R"({"daily":["a","b"]})", "trailing characters"},
      {R"({"daily":null})", "invalid type: null, expected struct variant ScheduleSpec::Daily"},
      {R"({"daily":{"time":6}})", "invalid type: integer `6`, expected a string"},
      {R"({"weekly":{"time":"06:00"}})", "missing field `weekday`"},
      {R"({"weekly":{"weekday":"Fri"}})", "missing field `time`"},
      {R"({"weekly":["Mo","06:00"]})", "short or long weekday names expected"},
      {R"({"weekly":["Mon ","06:00"]})", "short or long weekday names expected"},
      {R"({"weekly":["Mon"]})", "invalid length 1, expected struct variant ScheduleSpec::Weekly with 2 elements"},
      {R"({"every_hours":{"hours":6.0}})", "invalid type: floating point `6.0`, expected u32"},
      {R"({"every_hours":{"hours":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"every_hours":{"hours":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"every_hours":[]})", "invalid length 0, expected struct variant ScheduleSpec::EveryHours with 1 element"},
      {R"({"once":{"at":"2025-03-01T09:30:00Z"}})", "trailing input"},
      {R"({"once":{"at":"2025-03-01T09:30"}})", "premature end of input"},
      {R"({"once":{"at":"2025-13-01T09:30:00"}})", "input is out of range"},
      {R"({"once":{"at":"2025-03-01 09:30:00"}})", "input contains invalid characters"},
      {R"({"once":{"at":5}})", "invalid type: integer `5`, expected a formatted date and time string"},
      {R"({"once":[]})", "invalid length 0, expected struct variant ScheduleSpec::Once with 1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<ScheduleSpec>(c.text), c.want) << c.text;
}

// Covers the rules that reading leaves open, so each spec below must read without an error before
// it can be refused. Hours are allowed from 1 to 8784 with both ends included. A clock time may
// have blanks around it but no seconds, and a `once` date in the past is accepted because it is
// not compared with the clock.
TEST(ScheduleJson, TimingChecksBeforeSaving) {
  struct Case {
    const char* spec;
    const char* want;  // "ok" or the refusal
  } cases[] = {
      {R"({"every_hours":{"hours":0}})", "hours must be between 1 and 8784"},
      {R"({"every_hours":{"hours":1}})", "ok"},
      {R"({"every_hours":{"hours":8784}})", "ok"},
      {R"({"every_hours":{"hours":8785}})", "hours must be between 1 and 8784"},
      {R"({"daily":{"time":" 06:00 "}})", "ok"},
      {R"({"daily":{"time":"23:59"}})", "ok"},
      {R"({"daily":{"time":"24:00"}})", "invalid time '24:00', expected HH:MM"},
      {R"({"weekly":{"weekday":"Sun","time":"6pm"}})", "invalid time '6pm', expected HH:MM"},
      {R"({"daily":{"time":"06:60"}})", "invalid time '06:60', expected HH:MM"},
      {R"({"daily":{"time":"06:00:00"}})", "invalid time '06:00:00', expected HH:MM"},
      {R"({"once":{"at":"1999-01-01T00:00:00"}})", "ok"},
  };
  for (const auto& c : cases) {
    // Holds a value when the spec may be saved, otherwise the message, which quotes the time as it
    // was given.
    auto r = validate_schedule_spec(spec_of(c.spec));
    EXPECT_EQ(r ? "ok" : r.error(), c.want) << c.spec;
  }
  // A leading tab is trimmed and the hour may have a single digit, so this gives hour 7 and minute
  // 5.
  EXPECT_EQ(parse_schedule_time("\t7:05"), (TimeOfDay{7, 5}));
}

// A crawl action is a record spelled out in place, while mirror wraps a record of its own; that is
// why the bare words fail with different messages.
TEST(ScheduleJson, Actions) {
  EXPECT_EQ(read<ScheduleAction>(R"({"crawl":{}})"), ScheduleAction{CrawlAction{}});
  // A partial config is filled up from the defaults, so naming the mode leaves the thresholds as
  // they were.
  auto action = read<ScheduleAction>(R"({"crawl":{"config":{"mode":"list"},"name":null}})");
  const auto& crawl = std::get<CrawlAction>(action);
  // Stops the test here when config is empty, since the next lines dereference it.
  ASSERT_TRUE(crawl.config);
  EXPECT_EQ(crawl.config->mode, CrawlMode::List);
  EXPECT_EQ(crawl.config->thresholds, Thresholds{});
  auto mirror = read<ScheduleAction>(R"({"mirror":{"urls":["https://a.test/"]}})");
  EXPECT_EQ(std::get<MirrorOptions>(mirror).tries, 20u);
  EXPECT_EQ(*json::to_compact(ScheduleAction{CrawlAction{}}),
            R"({"crawl":{"profile":null,"config":null,"name":null}})");

  // In the object form all three crawl members may be missing, but the array form needs all three
  // elements, so two nulls are too few. Errors inside a nested config come through unchanged.
  ErrorCase cases[] = {
      {R"("crawl")", "invalid type: unit variant, expected struct variant"},
      {R"("mirror")", "invalid type: unit variant, expected newtype variant"},
      {R"({"copy":{}})", "unknown variant `copy`, expected `crawl` or `mirror`"},
      {R"({"crawl":null})", "invalid type: null, expected struct variant ScheduleAction::Crawl"},
      {R"({"crawl":[null,null]})", "invalid length 2, expected struct variant ScheduleAction::Crawl with 3 elements"},
      {R"({"crawl":{"name":"a","name":"b"}})", "duplicate field `name`"},
      {R"({"crawl":{"config":{"threads":"x"}}})", "invalid type: string \"x\", expected usize"},
      {R"({"crawl":{"config":"x"}})", "invalid type: string \"x\", expected struct CrawlConfig"},
      {R"({"mirror":{"wait":null}})", "invalid type: null, expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<ScheduleAction>(c.text), c.want) << c.text;
}

TEST(ScheduleJson, Results) {
  // Null and a missing key both leave an optional empty. The check below tests for presence, so an
  // `ok` that held false would not pass for an empty one.
  auto r = read<ScheduleResult>(
      R"({"started_at":"2024-05-01T10:00:00Z","ok":null,"message":"done","outputs":["/out/a.csv"]})");
  EXPECT_FALSE(r.ok || r.finished_at || r.changes);
  // Seven of the eight elements are enough, as the last may be left off. With six, in the table
  // below, the required outputs are missing as well and the array is refused.
  EXPECT_EQ(read<ScheduleResult>(R"(["2024-05-01T10:00:00Z",null,true,"m",null,null,[]])").ok, true);

  ErrorCase cases[] = {
      {R"({"started_at":"2024-05-01T10:00:00Z","message":"m"})", "missing field `outputs`"},
      {R"({"message":"m","outputs":[]})", "missing field `started_at`"},
      {R"(["2024-05-01T10:00:00Z",null,true,"m",null,null])",
       "invalid length 6, expected struct ScheduleResult with 8 elements"},
      {R"({"started_at":"2024-05-01","message":"m","outputs":[]})", "premature end of input"},
      {R"({"started_at":1,"message":"m","outputs":[]})",
       "invalid type: integer `1`, expected an RFC 3339 formatted date and time string"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<ScheduleResult>(c.text), c.want) << c.text;

  // A path that is not UTF-8 fails the whole settings write.
  Settings s = default_settings();
  Schedule sch = read<Schedule>(kMinimalSchedule);
  sch.last_result = ScheduleResult{};
  // The byte 0xfe cannot occur in UTF-8. The dot after it ends the hex escape, which would
  // otherwise take in further hex digits.
  sch.last_result->outputs = {std::filesystem::path("/out/\xfe.csv")};
  // The bad path now sits three levels down, in the result of a schedule in the settings, and its
  // error must still reach the caller of to_pretty.
  s.schedules.push_back(sch);
  auto w = json::to_pretty(s);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "path contains invalid UTF-8 characters");
}
