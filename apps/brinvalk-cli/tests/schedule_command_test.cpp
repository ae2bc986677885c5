// The schedule commands end to end: the real program on a data directory,
// scheduled crawls of a site on 127.0.0.1 with a webhook listener, and the
// OS task with a recording crontab.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <atomic>
#include <thread>
#include <fstream>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "commands/schedule_text.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

// Creates the parent folders first, since an output stream does not make them. The stream is a
// temporary, so the file is flushed and closed when the statement ends, and a program started
// right after reads the full text.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// Strips line ends from the back only: "ab\r\n" becomes "ab", while spaces and inner line breaks
// stay. A comparison with the result therefore still fails when the program printed a second line.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
// A parse failure marks the test failed but does not stop it: ASSERT_ macros need a void function,
// so the caller goes on with a default value.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}
// Keeps the order in which the object yields its members, so comparing the result with a list
// checks the order of the keys as well as their presence.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, _] : v.as_object()) out.push_back(k);
  return out;
}

TEST(ScheduleWhen, Table) {
  struct Case {
    const char* text;
    const char* label;  // the schedule's label, or the error
  };
  // The accepted rows show how a text is normalised: seconds are cut off, not rounded (03:00:59
  // gives 03:00), months, days and hours are padded to two digits, and no-break and wide spaces
  // count as blanks. Weekday names may be in capitals, but the leading keyword may not, so "Daily"
  // is refused. 0 and 8785 lie just outside the hour range. Texts of the wrong shape get the
  // general message, which quotes the whole input.
  const Case cases[] = {
      {"daily 03:00", "daily 03:00"},
      {"every 6", "every 6h"},
      {"every 6h", "every 6h"},
      {"every 6HH", "every 6h"},
      {"every +24h", "every 24h"},
      {"weekly MONDAY 06:30", "weekly mon 06:30"},
      {"weekly mon 06:30", "weekly mon 06:30"},
      {"weekly Friday 18:00", "weekly fri 18:00"},
      {"once 2026-12-01T03:00", "once 2026-12-01T03:00"},
      {"once 2026-12-01T03:00:59", "once 2026-12-01T03:00"},
      {"once 2026-5-1T6:30", "once 2026-05-01T06:30"},
      {"once 2026-5-1T6:30:7", "once 2026-05-01T06:30"},
      {"daily\u00a006:00", "daily 06:00"},
      {"\u2003weekly\u3000fri 18:00\u00a0", "weekly fri 18:00"},
      {"every 0h", "hours must be between 1 and 8784"},
      {"every 8785h", "hours must be between 1 and 8784"},
      {"weekly mon 6.30", "invalid time '6.30', expected HH:MM"},
      {"weekly mo 06:30", "unknown weekday 'mo' (mon, tue, wed, thu, fri, sat, sun)"},
      {"weekly fr 18:00", "unknown weekday 'fr' (mon, tue, wed, thu, fri, sat, sun)"},
      {"weekly thurs 18:00", "unknown weekday 'thurs' (mon, tue, wed, thu, fri, sat, sun)"},
      {"weekly Sundays 18:00", "unknown weekday 'Sundays' (mon, tue, wed, thu, fri, sat, sun)"},
      {"Daily 03:00",
       "cannot read 'Daily 03:00'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"every h", "cannot read 'every h'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"every -3h",
       "cannot read 'every -3h'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"once 2026-02-30T06:30",
       "cannot read 'once 2026-02-30T06:30'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"once 26-05-01T06:30",
       "cannot read 'once 26-05-01T06:30'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"once 2026-05-01T06:30:",
       "cannot read 'once 2026-05-01T06:30:'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
      {"once 2026-12-01 03:00",
       "cannot read 'once 2026-12-01 03:00'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM"},
  };
  for (const auto& c : cases) {
    auto spec = commands::schedule::parse_when(c.text);
    // One column serves both outcomes, so a text that is accepted by mistake fails with its label
    // printed beside the expected error.
    EXPECT_EQ(spec ? commands::schedule::when_label(*spec) : spec.error().message, c.label) << c.text;
  }
}

// The change summary of `schedule run`, line by line.
TEST(ScheduleRunSummary, LinesInOrderAndOptionalOnes) {
  // The health values are left unset and print as "-", while counters left unset print as 0.
  core::ChangeSummary quiet;
  quiet.urls_with_errors_before = 3;
  quiet.urls_with_errors_after = 4;
  quiet.urls_with_notices_after = 7;
  // Zero counts are no changes: with nothing but zeros here the expected text has no "Changed"
  // line at all.
  quiet.counts = {{"status_changed", 0}, {"title_changed", 0}};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(commands::schedule::print_run_result(quiet));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Health: - -> -\n"
            "URLs with errors: 3 -> 4   notices: 0 -> 7   improvements: 0 -> 0\n"
            "New findings: 0   resolved: 0   worsened: 0\n"
            "Lost indexable: 0   new broken: 0\n");

  // Starts from the quiet summary, so the line with 3 -> 4 and 0 -> 7 must come out the same. Only
  // what is set below may alter the text.
  core::ChangeSummary worse = quiet;
  worse.health_before = 90;
  // Zero is a real health value and must print as "0", unlike the unset value above, which prints
  // as "-".
  worse.health_after = 0;
  worse.new_findings = {{"a.x", "u1"}, {"a.y", "u2"}};
  worse.resolved_findings = {{"b.z", "u3"}};
  // Worsened findings are listed one per line with both numbers. New and resolved ones appear only
  // as totals, here 2 and 1.
  worse.worsened_findings = {{"h1.missing", 2, 5}, {"page_titles.missing", 0, 1}};
  // The zero entry in the middle is dropped and the others keep their order, giving
  // "status_changed 2, removed 1".
  worse.counts = {{"status_changed", 2}, {"title_changed", 0}, {"removed", 1}};
  worse.lost_indexable = 1;
  worse.new_broken = 2;
  worse.regression = true;
  worse.reasons = {"health_drop", "new_broken"};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(commands::schedule::print_run_result(worse));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Health: 90 -> 0\n"
            "URLs with errors: 3 -> 4   notices: 0 -> 7   improvements: 0 -> 0\n"
            "New findings: 2   resolved: 1   worsened: 2\n"
            "  h1.missing: 2 -> 5\n"
            "  page_titles.missing: 0 -> 1\n"
            "Lost indexable: 1   new broken: 2\n"
            "Changed: status_changed 2, removed 1\n"
            "Regression: health_drop, new_broken\n");
}

// An --import path: absolute as given or under the working directory, named
// by the file's stem; a path that names no file gets the name "import".
TEST(ScheduleImports, NameAndFileFromThePath) {
  // Only the last suffix is cut, so gsc.2026.csv keeps "gsc.2026", and a leading dot alone does
  // not start a suffix. A trailing slash is ignored for the name, yet it stays in the file's path.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"data/gsc.2026.csv", "gsc.2026"}, {".hidden", ".hidden"}, {"/abs/x.tsv", "x"},
      {"data/..", "import"},             {".", "import"},        {"noext", "noext"},
      {"data/gsc.csv/", "gsc"},
  };
  for (const auto& c : cases) {
    auto imp = commands::schedule::import_from_path(c.path);
    EXPECT_EQ(imp.name, c.name) << c.path;
    // Paths compare element by element without being normalised, so "data/.." has to come back as
    // the working directory followed by exactly those two parts.
    fs::path want = c.path[0] == '/' ? fs::path(c.path) : fs::current_path() / c.path;
    EXPECT_EQ(imp.file, want) << c.path;
    EXPECT_FALSE(imp.url_column) << c.path;
    EXPECT_FALSE(imp.priority_column) << c.path;
  }
}

// Files sharing a stem become sources of their own: under one name the
// second import would replace the first one's data in the crawl.
TEST(ScheduleImports, SharedStemsGetNamesOfTheirOwn) {
  // The first three share the stem gsc and become gsc, gsc_2 and gsc_3. The fourth file's own stem
  // is gsc_2, which the second file already holds, so it gets a suffix in turn: gsc_2_2. Checking
  // only for equal stems would miss that clash.
  const std::vector<fs::path> paths = {"a/gsc.csv", "b/gsc.csv", "gsc.xlsx", "gsc_2.csv", "other.csv"};
  std::vector<std::string> names;
  for (const auto& imp : commands::schedule::imports_from_paths(paths)) names.push_back(imp.name);
  EXPECT_EQ(names, (std::vector<std::string>{"gsc", "gsc_2", "gsc_3", "gsc_2_2", "other"}));
  auto imports = commands::schedule::imports_from_paths(paths);
  // The new name does not touch the path: the second source is called gsc_2 but still reads
  // b/gsc.csv.
  EXPECT_EQ(imports[1].file, fs::current_path() / "b/gsc.csv");
}

TEST(ScheduleCommands, BadInputLeavesSettingsUntouchedAndJsonMasksPasswords) {
  DataDir data;
  const auto settings = data.dir() / "settings.json";
  // Kept as raw bytes, so that even a rewrite with the same content in another layout would show
  // after the refused commands.
  const auto before = slurp(settings);
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  // Several rows break two rules at once. Both webhook rows and the weekday row also lack a
  // profile or config, yet they expect the webhook or weekday message, so those checks have to
  // come before the one for the crawl's source.
  const Bad bad[] = {
      {{"schedule", "add", "n", "--when", "daily 03:00", "--webhook", "ftp://x"},
       "error: --webhook needs an http or https URL (got 'ftp://x')"},
      {{"schedule", "add", "n", "--when", "daily 03:00", "--webhook", "HTTP://x"},
       "error: --webhook needs an http or https URL (got 'HTTP://x')"},
      {{"schedule", "add", "n", "--when", "daily 03:00"}, "error: a crawl schedule needs a profile or a config"},
      {{"schedule", "add", "n", "--when", "weekly mo 03:00"},
       "error: unknown weekday 'mo' (mon, tue, wed, thu, fri, sat, sun)"},
      {{"schedule", "remove", "nope"}, "error: schedule 'nope' does not exist"},
  };
  for (const auto& b : bad) {
    auto r = data.run(b.args);
    EXPECT_NE(r.code, 0) << r.out;
    // Compares the whole of stderr, so the message has to be the only thing printed there.
    EXPECT_EQ(trimmed(r.err), b.error);
  }
  EXPECT_EQ(slurp(settings), before);

  auto list = data.run({"schedule", "list"});
  EXPECT_EQ(list.code, 0);
  // With no schedules the header still goes to stdout and the hint goes to stderr, so a script
  // reading the table sees no stray text. The JSON form gives an empty array instead.
  EXPECT_EQ(trimmed(list.out), "Id  Name  When  Action  On  Next run  Last result");
  EXPECT_EQ(list.err, "no schedules (add one with `brinvalk-cli schedule add`)\n");
  EXPECT_EQ(trimmed(data.run({"--json", "schedule", "list"}).out), "[]");

  TempFile config(R"({"start_urls":["https://example.test/"],"auth":{"type":"http","username":"u","password":"s3cret"}})");
  auto added = data.run({"--json", "schedule", "add", "guarded", "--when", "every 6h", "--config", config.path(),
                         "--import", "data/extra.csv", "--out", "reports"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out.find("s3cret"), std::string::npos);
  // Looks for the mask itself: the password field has to stay visible as masked, not just vanish
  // from the output.
  EXPECT_NE(added.out.find("\"********\""), std::string::npos) << added.out;
  auto shown = parsed(data.run({"--json", "schedule", "list"}).out);
  EXPECT_EQ(data.run({"--json", "schedule", "list"}).out.find("s3cret"), std::string::npos);
  const auto& s = shown.as_array().at(0);
  EXPECT_EQ(s.find("imports")->as_array().at(0).find("name")->as_string(), "extra");
  // The relative import path is stored absolute, so a later run started in another folder reads
  // the same file.
  EXPECT_EQ(s.find("imports")->as_array().at(0).find("file")->as_string(), (fs::current_path() / "data/extra.csv").string());
  EXPECT_NE(slurp(settings).find("s3cret"), std::string::npos) << "the stored schedule keeps the password";

  // Cookie values, credential headers and the proxy's user part are secrets too.
  TempFile cookies(R"({"start_urls":["https://example.test/"],"auth":{"type":"cookies","cookies":[["sid","c00kie"]]},)"
                   R"("headers":[["X-Api-Key","k3y"],["Accept","text/html"]],"proxy":"http://pu:pp@proxy.test:3128"})");
  // And so is a login written into the webhook's URL.
  auto more = data.run({"--json", "schedule", "add", "session", "--when", "every 6h", "--config", cookies.path(),
                        "--webhook", "https://wu:wp@hooks.test/alert"});
  ASSERT_EQ(more.code, 0) << more.err;
  EXPECT_EQ(more.out.find("wu:wp"), std::string::npos) << more.out;
  auto listed = data.run({"--json", "schedule", "list"}).out;
  // One secret from each place: a cookie's value, a credential header, the proxy's user part and
  // the login in the webhook's URL.
  for (const char* hidden : {"c00kie", "k3y", "pu:pp", "wu:wp"})
    EXPECT_EQ(listed.find(hidden), std::string::npos) << hidden << " in " << listed;
  // In URLs the user part is removed whole and not replaced by a mask, and what remains is still a
  // usable address with its port.
  EXPECT_NE(listed.find(R"("http://proxy.test:3128")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("alert_webhook": "https://hooks.test/alert")"), std::string::npos) << listed;
  // Masking is selective: Accept carries no credential, so its value is shown as it was given.
  EXPECT_NE(listed.find(R"("text/html")"), std::string::npos) << listed;
  // Masking concerns the output only. The settings file must keep the full values, because later
  // runs take them from there.
  for (const char* kept : {"c00kie", "k3y", "pu:pp@proxy.test", "wu:wp@hooks.test"})
    EXPECT_NE(slurp(settings).find(kept), std::string::npos);
}

// A crontab first on PATH that keeps the table in a file.
class FakeCrontab {
 public:
  // The script logs its arguments, then handles two forms. With -l it prints the table, or exits 1
  // when there is none. With - it replaces the table from stdin. The input goes to a second file
  // that is moved into place afterwards, because in a pipeline "crontab -l | ... | crontab -" the
  // table may still be read while the new one is written. Other arguments exit 2. The file needs
  // its execute bits set, as a newly written file has none.
  explicit FakeCrontab(const fs::path& dir) : dir_(dir) {
    write(dir / "bin" / "crontab",
          "#!/bin/sh\n"
          "table=\"" + (dir / "table").string() + "\"\n"
          "echo \"$*\" >> \"" + (dir / "calls").string() + "\"\n"
          "if [ \"$1\" = \"-l\" ]; then [ -f \"$table\" ] || exit 1; cat \"$table\"; exit 0; fi\n"
          "if [ \"$1\" = \"-\" ]; then cat > \"$table.new\" && mv \"$table.new\" \"$table\"; exit 0; fi\n"
          "exit 2\n");
    ::chmod((dir / "bin" / "crontab").c_str(), 0755);
  }
  // Puts the script's folder in front and keeps the rest of PATH, since the script itself still
  // needs cat and mv from there.
  std::pair<std::string, std::string> path_env() const {
    return {"PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")};
  }
  fs::path table() const { return dir_ / "table"; }

 private:
  fs::path dir_;
};

TEST(ScheduleCommands, OsTaskPrintsInstallsAndRemovesTheCronLine) {
  DataDir data;
  TempFile config(R"({"start_urls":["https://example.test/"]})");
  auto added = data.run({"schedule", "add", "weekly", "--when", "weekly sun 06:05", "--config", config.path()});
  ASSERT_EQ(added.code, 0) << added.err;
  auto id = trimmed(added.out);
  auto shown = data.run({"schedule", "os-task", id});
  ASSERT_EQ(shown.code, 0) << shown.err;
  auto lines = lines_of(shown.out);
  // Guards the indexes used below: the title, the cron line and, as the last line, the remove
  // command.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "# Linux (cron) task for schedule " + id);
  const auto log = (data.dir() / "logs" / ("schedule-" + id + ".log")).string();
  // Cron's fields are minute, hour, day, month and weekday, so "weekly sun 06:05" becomes "5 6 * *
  // 0", without leading zeros and with Sunday as 0. The data directory is set in front of the
  // program, within the same line.
  EXPECT_EQ(lines[1].rfind("5 6 * * 0 BRINVALK_DATA_DIR='" + data.dir().string() + "' '", 0), 0u) << lines[1];
  // The id stands in quotes, which also lets a line be matched by its whole id later. Both output
  // streams are appended to a log of the schedule's own.
  EXPECT_NE(lines[1].find("' run-schedule '" + id + "' >> '" + log + "' 2>&1"), std::string::npos) << lines[1];
  EXPECT_EQ(shown.err, "nothing was installed; add --install to do it (it asks first)\n");

  // cron starts in $HOME: a relative --data-dir is written out absolute.
  RunOptions from_root;
  from_root.cwd = data.root().string();
  from_root.env = {{"HOME", "/nonexistent"}};
  auto relative = run_process({BRINVALK_CLI_PATH, "--data-dir", fs::relative(data.dir(), data.root()).string(), "schedule",
                               "os-task", id},
                              from_root);
  ASSERT_EQ(relative.code, 0) << relative.err;
  // The whole line has to equal the one printed before, so the way the data directory was given
  // may leave no trace in it.
  EXPECT_EQ(lines_of(relative.out).at(1), lines[1]);
  // Nor does cron see the shell's BRINVALK_DATA_DIR: a data directory found through it is written out too.
  RunOptions from_env;
  from_env.env = {{"BRINVALK_DATA_DIR", data.dir().string()}};
  // Started without --data-dir, so the environment variable alone tells the program where its data
  // is.
  auto via_env = run_process({BRINVALK_CLI_PATH, "schedule", "os-task", id}, from_env);
  ASSERT_EQ(via_env.code, 0) << via_env.err;
  EXPECT_EQ(lines_of(via_env.out).at(1), lines[1]);

  auto plist = data.run({"--json", "schedule", "os-task", id, "--platform", "macos"});
  ASSERT_EQ(plist.code, 0);
  // xmllint reads a file, so the definition is taken out of the JSON answer and stored first. This
  // proves well-formed XML, not that the system would accept the task.
  TempFile plist_file(parsed(plist.out).find("definition")->as_string());
  auto lint = run_process({"xmllint", "--noout", plist_file.path()});
  EXPECT_EQ(lint.code, 0) << lint.err;

  FakeCrontab crontab(data.root());
  // The last of these lines belongs to another schedule whose id begins with this one's. Matching
  // on the id without its closing quote would remove that line as well.
  const std::string existing = "# kept\n0 1 * * * /usr/bin/true\n0 2 * * * brinvalk-cli run-schedule '" + id + "x'\n";
  // This schedule's line from an install made before its time changed.
  const std::string stale = "0 3 * * * brinvalk-cli run-schedule '" + id + "' >> /dev/null 2>&1\n";
  write(crontab.table(), existing + stale);
  RunOptions with_path;
  with_path.env.push_back(crontab.path_env());
  // Without --yes and with no answer given, the command has to refuse and leave the table exactly
  // as it was.
  auto refused = data.run({"schedule", "os-task", id, "--install"}, with_path);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("error: not installed: confirmation missing (answer y at the prompt, or pass --yes)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(slurp(crontab.table()), existing + stale);

  // Installed twice, the schedule has one line: the other lines stay, its old one goes.
  for (int round = 0; round < 2; ++round) {
    auto installed = data.run({"schedule", "os-task", id, "--install", "--yes"}, with_path);
    ASSERT_EQ(installed.code, 0) << installed.err;
    EXPECT_EQ(trimmed(installed.out), "installed");
    // The first round replaces the stale line and the second replaces the line of the first, so
    // both end with the same table: the foreign lines in their old order, then this schedule's
    // line.
    EXPECT_EQ(slurp(crontab.table()), existing + lines[1] + "\n") << round;
  }
  // The printed remove pipeline, run by the shell as a user would.
  auto remove_line = lines_of(shown.out).at(lines.size() - 1);
  ASSERT_EQ(remove_line.rfind("#   crontab -l", 0), 0u) << remove_line;
  // Cuts the four characters "#   " that make the command a comment in the printed text. The
  // changed PATH is needed here too, or the pipeline would edit the real crontab of whoever runs
  // the tests.
  auto removed = run_process({"sh", "-c", remove_line.substr(4)}, with_path);
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(slurp(crontab.table()), existing);
}

// A program installed in a folder named in bytes that are not UTF-8: the
// cron line names that program byte for byte; formats that must be UTF-8
// (a plist, a Windows task, JSON) are refused instead of naming another one.
TEST(ScheduleCommands, OsTaskKeepsTheBytesOfAProgramPathThatIsNotUtf8) {
  DataDir data;
  TempFile config(R"({"start_urls":["https://example.test/"]})");
  auto added = data.run({"schedule", "add", "daily", "--when", "daily 06:05", "--config", config.path()});
  ASSERT_EQ(added.code, 0) << added.err;
  auto id = trimmed(added.out);
  // The byte 0xFE occurs nowhere in valid UTF-8. The escape ends before the "i", which is not a
  // hex digit, so the folder's name is "b", that byte and "in".
  const auto program = data.root() / "b\xfein" / "brinvalk-cli";
  fs::create_directories(program.parent_path());
  // A hard link has no target to resolve, so the program finds itself under the new name; a
  // symbolic link could lead back to the original path. Both names have to be on the same file
  // system, otherwise this call throws.
  fs::create_hard_link(BRINVALK_CLI_PATH, program);
  auto run = [&](std::vector<std::string> args, RunOptions options = {}) {
    auto argv = data.argv(std::move(args));
    // Only the program's name is exchanged. The other arguments stay as the helper built them, so
    // this copy works on the same data directory.
    argv[0] = program.string();
    return run_process(argv, options);
  };
  FakeCrontab crontab(data.root());
  RunOptions with_path;
  with_path.env.push_back(crontab.path_env());
  auto installed = run({"schedule", "os-task", id, "--install", "--yes"}, with_path);
  ASSERT_EQ(installed.code, 0) << installed.err;
  EXPECT_NE(slurp(crontab.table()).find(" '" + program.string() + "' run-schedule '" + id + "'"), std::string::npos)
      << slurp(crontab.table());
  // The first element spells out its type because the bare braces of the others give the compiler
  // nothing to deduce it from. The plain cron form is absent, as that one can carry the bytes.
  for (std::vector<std::string> args : {std::vector<std::string>{"--json", "schedule", "os-task", id},
                                        {"schedule", "os-task", id, "--platform", "macos"},
                                        {"schedule", "os-task", id, "--platform", "windows"}}) {
    auto refused = run(args);
    EXPECT_EQ(refused.code, 1) << args.back();
    // --json reports the error as JSON on stdout.
    const auto said = refused.out + refused.err;
    EXPECT_NE(said.find("path contains invalid UTF-8 characters"), std::string::npos) << said;
  }
}

// A site whose page /b turns non-indexable at will, and a webhook listener.
class ScheduledSite : public ::testing::Test {
 protected:
  void SetUp() override {
    site.route("/", Response::html(html_page("Home", "<a href=\"/a\">a</a> <a href=\"/b\">b</a>")));
    site.route("/a", Response::html(html_page("Page A", "<a href=\"/\">home</a>")));
    // The handler reads the flag on each request, so a test can change the page between two runs
    // while the server keeps going.
    site.route("/b", [this](const testkit::Request&) {
      std::string robots = noindex ? "<meta name=\"robots\" content=\"noindex\">" : "";
      return Response::html("<html><head><title>Page B</title>" + robots +
                            "</head><body><h1>Page B</h1><p>Some text.</p><a href=\"/\">home</a></body></html>");
    });
    hooks.route("/hook", Response::text("", 204));
    hooks.route("/missing", Response::text("no", 404));
    // Points at /missing on purpose: if an alert followed the redirect, the request count of that
    // path would give it away.
    hooks.route("/moved", Response::redirect(302, "/missing"));
    auto stalled = Response::text("");
    stalled.stall = true;
    hooks.route("/stall", stalled);
    // The import names /a by its full URL, which is known only once the server has its port. The
    // config below is built here for the same reason, and so it is held by a pointer.
    write(data.root() / "extra.csv", "url,clicks\n" + site.url("/a") + ",3\n");
    config = std::make_unique<TempFile>("{\"start_urls\":[\"" + site.url("/") + "\"],\"threads\":1}");
  }

  // Points the schedule's webhook at another address, as a hand edit would.
  void set_webhook(const std::string& url) {
    auto path = data.dir() / "settings.json";
    auto v = parsed(slurp(path));
    // Changes the first schedule only, so the tests using this store just one. Going through the
    // file also allows addresses that `schedule add` refuses, such as an ftp URL.
    v.find("schedules")->as_array().at(0).set("alert_webhook", url);
    write(path, json::to_pretty_text(v));
  }

  RunResult run_schedule(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"schedule", "run", id};
    args.insert(args.end(), extra.begin(), extra.end());
    return data.run(args);
  }

  testkit::HttpServer site;
  testkit::HttpServer hooks;
  // Atomic because the test's thread sets it while the server answers on another thread.
  std::atomic<bool> noindex{false};
  DataDir data;
  std::unique_ptr<TempFile> config;
};

// A reader that stopped early (`| head`) leaves a regression failing the run.
TEST_F(ScheduledSite, ARegressionFailsTheRunThoughStdoutWasClosed) {
  auto added = data.run({"schedule", "add", "site", "--when", "daily 03:00", "--config", config->path()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  RunOptions closed;
  closed.closed_stdout = true;
  // The text and JSON forms print through different output, and both have to keep the exit code
  // when nobody reads it.
  for (bool json : {false, true}) {
    std::vector<std::string> args{"schedule", "run", id, "--fail-on-regression"};
    if (json) args.insert(args.begin(), "--json");
    // Each run compares with the one before: the page turns indexable again in between.
    noindex = false;
    ASSERT_EQ(run_schedule(id).code, 0);
    // The run just before saw /b as indexable, so this one loses it, and that loss is the
    // regression expected to give exit code 1.
    noindex = true;
    auto r = data.run(args, closed);
    EXPECT_EQ(r.code, 1) << json << ": " << r.err;
  }
}

TEST_F(ScheduledSite, RunsCompareExportImportAndAlert) {
  const auto out = data.root() / "out";
  auto added = data.run({"schedule", "add", "site", "--when", "daily 03:00", "--config", config->path(), "--export",
                         "internal", "--import", (data.root() / "extra.csv").string(), "--webhook",
                         hooks.url("/hook"), "--out", out.string()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);

  auto first = run_schedule(id);
  ASSERT_EQ(first.code, 0) << first.err;
  auto first_lines = lines_of(first.out);
  ASSERT_EQ(first_lines.size(), 1u) << first.out << "no baseline yet: the export alone";
  EXPECT_NE(first.err.find("finished: crawl "), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("import of"), std::string::npos) << first.err;

  // From here on /b carries noindex, so this run loses one indexable page against the first, which
  // serves as its baseline.
  noindex = true;
  auto second = run_schedule(id, {"--fail-on-regression"});
  EXPECT_EQ(second.code, 1) << second.err;
  auto lines = lines_of(second.out);
  // The summary lines come before the file paths, so the search finds where the paths begin. Two
  // entries from there to the end are changes.json and the one export.
  auto changes_at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.ends_with("/changes.json"); });
  ASSERT_NE(changes_at, lines.end()) << second.out;
  EXPECT_NE(second.out.find("Lost indexable: 1"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Regression: lost_indexable"), std::string::npos) << second.out;
  ASSERT_EQ(lines.end() - changes_at, 2) << "changes.json first, then the export:\n" << second.out;
  auto changes = slurp(*changes_at);
  EXPECT_EQ(changes.rfind("{\n  \"health_before\"", 0), 0u) << changes;
  EXPECT_TRUE(changes.ends_with("}")) << "no final line break";
  auto posts = hooks.requests();
  // Exactly one request also proves that the first run, which had no baseline, sent nothing.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].header("content-type"), std::optional<std::string>("application/json"));
  auto body = parsed(posts[0].body);
  // The order of the keys is part of what receivers get, so it is compared along with the names.
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"event", "schedule", "start_url", "baseline_crawl_id", "crawl_id",
                                                     "changes"}));
  EXPECT_EQ(body.find("start_url")->as_string(), site.url("/"));
  EXPECT_EQ(body.find("changes")->find("lost_indexable")->as_uint(), 1u);
  EXPECT_EQ(second.err.find("regression alert not sent"), std::string::npos) << second.err;

  // The same site again: clean, nothing posted, exit 0 with the flag.
  auto clean = run_schedule(id, {"--fail-on-regression"});
  EXPECT_EQ(clean.code, 0) << clean.err;
  EXPECT_EQ(hooks.requests().size(), 1u);

  // run-schedule, as the OS task starts it, prints the files only.
  noindex = false;
  auto from_task = data.run({"run-schedule", id});
  EXPECT_EQ(from_task.code, 0) << from_task.err;
  EXPECT_EQ(from_task.out.find("Health:"), std::string::npos) << from_task.out;
  // The two lines are changes.json and the export; the summary that `schedule run` prints is left
  // out.
  EXPECT_EQ(lines_of(from_task.out).size(), 2u) << from_task.out;

  auto table = data.run({"schedule", "list"});
  ASSERT_EQ(table.code, 0);
  auto row = lines_of(table.out).at(1);
  // Columns are padded to their widest entry with two spaces between them. "Action" is one letter
  // longer than "crawl", hence three spaces before "yes".
  EXPECT_EQ(row.rfind(id + "  site  daily 03:00  crawl   yes", 0), 0u) << table.out;
  EXPECT_NE(row.find("ok: crawl "), std::string::npos) << row;

  auto listed = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
  EXPECT_EQ(listed.find("last_result")->find("ok")->as_bool(), true);
  // The baseline has moved on to the latest crawl, so the next run will compare with that one.
  EXPECT_EQ(listed.find("baseline_crawl")->as_string(), listed.find("last_result")->find("crawl_id")->as_string());
}

TEST_F(ScheduledSite, QuietRunsSayOnlyWhyOneFailed) {
  // Exports into a path that is a file: the crawl finishes, the run fails.
  write(data.root() / "taken", "a file");
  auto added = data.run({"schedule", "add", "site", "--when", "daily 03:00", "--config", config->path(), "--export",
                         "internal", "--out", (data.root() / "taken").string()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  for (const char* command : {"schedule run", "run-schedule"}) {
    SCOPED_TRACE(command);
    // The quiet flag comes before the command, and the same checks have to hold for both ways of
    // starting a run.
    std::vector<std::string> args = {"-q"};
    if (std::string_view(command) == "run-schedule") args.insert(args.end(), {"run-schedule", id});
    else args.insert(args.end(), {"schedule", "run", id});
    auto failed = data.run(args);
    EXPECT_EQ(failed.code, 1);
    // Quiet drops the progress lines but keeps two things for a failed run: the line about the
    // finished crawl and the error naming the path that could not be used.
    EXPECT_NE(failed.err.find("] finished: "), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("taken"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("running schedule"), std::string::npos) << failed.err;
  }

  auto path = data.dir() / "settings.json";
  auto v = parsed(slurp(path));
  // With the export list emptied nothing is written to the blocked path, so the same schedule now
  // succeeds and has nothing to say on stderr.
  v.find("schedules")->as_array().at(0).set("exports", json::Value::Array{});
  write(path, json::to_pretty_text(v));
  auto ok = data.run({"-q", "schedule", "run", id});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.err, "");
}

TEST_F(ScheduledSite, FailedAlertsOnlyWarn) {
  auto added = data.run({"schedule", "add", "site", "--when", "daily 03:00", "--config", config->path(), "--webhook",
                         hooks.url("/hook")});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  // The first run gives the following ones a baseline with /b indexable; without it there would be
  // no comparison and no alert.
  ASSERT_EQ(run_schedule(id).code, 0);
  struct Case {
    std::string webhook;
    std::string warning;
  };
  // Four ways an alert can fail: an error status, a scheme that is refused before sending, a
  // redirect, and a server that does not answer in time.
  const Case cases[] = {
      {hooks.url("/missing"), "the server answered 404 Not Found"},
      {"ftp://127.0.0.1/x", "scheme 'ftp' is not allowed (only http and https)"},
      {hooks.url("/moved"), "the server answered 302 Found"},  // a GET would not carry the alert
      {hooks.url("/stall"), "Timeout"},
  };
  for (const auto& c : cases) {
    set_webhook(c.webhook);
    noindex = !noindex;  // every other run a regression
    if (!noindex) {
      ASSERT_EQ(run_schedule(id).code, 0);
      noindex = true;
    }
    auto r = run_schedule(id);
    EXPECT_EQ(r.code, 0) << "the alert never fails the run: " << r.err;
    auto at = r.err.find("regression alert not sent to ");
    ASSERT_NE(at, std::string::npos) << c.webhook << "\n" << r.err;
    // Takes the text from the warning up to its line end. If no line break follows, the length
    // becomes huge and substr simply stops at the end of the text.
    auto line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.warning), std::string::npos) << line;
    EXPECT_EQ(line.find("/missing"), std::string::npos) << "the webhook's path is not logged: " << line;
    // Makes /b indexable again and crawls once more, so that the next case compares with a crawl
    // in which the page could still be lost.
    noindex = false;
    ASSERT_EQ(run_schedule(id).code, 0);
  }
  EXPECT_EQ(hooks.request_count("/missing"), 1u) << "the 404 itself; the 302 is not followed";
}

TEST_F(ScheduledSite, MirrorSchedulesAndUnknownIds) {
  // Without -P the files go where `schedule add` ran, as with the mirror command.
  const auto here = data.root() / "backups";
  std::filesystem::create_directories(here);
  RunOptions in_here;
  in_here.cwd = here.string();
  auto added =
      data.run({"schedule", "add", "copy", "--when", "every 6h", "--mirror", "wget -r " + site.url("/")}, in_here);
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  auto stored = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
  EXPECT_EQ(stored.find("action")->find("mirror")->find("directory_prefix")->as_string(), here.string());
  // Searches at any depth, as the mirror may put the page in a subfolder. The check for a
  // directory comes first because the iterator throws on a path that does not exist, and a missing
  // folder should count as false.
  auto holds_index = [](const std::filesystem::path& folder) {
    bool saved = false;
    if (std::filesystem::is_directory(folder))
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        saved = saved || entry.path().filename() == "index.html";
    return saved;
  };
  auto job_of_last_run = [&] {
    auto s = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
    const auto& message = s.find("last_result")->find("message")->as_string();
    EXPECT_TRUE(message.starts_with("mirror ") && message.ends_with(" completed")) << message;
    // Cuts out the job id between "mirror " with 7 characters and " completed" with 10. For
    // "mirror ab12 completed", 21 characters long, that leaves 21 - 7 - 10 = 4 characters from
    // position 7: "ab12".
    return message.substr(7, message.size() - 7 - 10);
  };
  auto r = run_schedule(id);
  EXPECT_EQ(r.code, 0) << r.err;
  // Called for the checks inside it; the id itself is not needed here.
  job_of_last_run();
  EXPECT_TRUE(holds_index(here));

  // A schedule that names no folder of its own ("." as stored by hand) writes
  // into the data directory's mirrors folder.
  auto path = data.dir() / "settings.json";
  auto v = parsed(slurp(path));
  v.find("schedules")->as_array().at(0).find("action")->find("mirror")->set("directory_prefix", ".");
  write(path, json::to_pretty_text(v));
  r = run_schedule(id);
  EXPECT_EQ(r.code, 0) << r.err;
  auto job = job_of_last_run();
  // The folder's name joins the host and the first six characters of the job id, so the id of this
  // very run is needed to find it.
  EXPECT_TRUE(holds_index(data.dir() / "mirrors" / ("127.0.0.1-" + job.substr(0, 6))));

  // A relative -P and cookies file are taken from there too, not from where
  // a later run starts.
  write(here / "cookies.txt", "# Netscape HTTP Cookie File\n");
  auto relative = data.run({"--json", "schedule", "add", "rel", "--when", "every 6h", "--mirror",
                            "wget -r -P copies --load-cookies cookies.txt " + site.url("/")},
                           in_here);
  ASSERT_EQ(relative.code, 0) << relative.err;
  auto rel = parsed(relative.out);
  const auto* options = rel.find("action")->find("mirror");
  EXPECT_EQ(options->find("directory_prefix")->as_string(), (here / "copies").string());
  EXPECT_EQ(options->find("load_cookies")->as_string(), (here / "cookies.txt").string());
  RunOptions elsewhere;
  elsewhere.cwd = data.root().string();
  // Runs from another folder than the one the schedule was added in. The files have to land under
  // the first, and the check below makes sure no second "copies" appears where the run started.
  r = data.run({"schedule", "run", rel.find("id")->as_string()}, elsewhere);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(holds_index(here / "copies"));
  EXPECT_FALSE(std::filesystem::exists(data.root() / "copies"));

  auto unknown = data.run({"run-schedule", "nope"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("error: schedule 'nope' does not exist"), std::string::npos) << unknown.err;
}

TEST(ScheduleRun, CtrlCRecordsInterruptedAndExits130) {
  testkit::HttpServer slow;
  slow_site(slow, 30, std::chrono::milliseconds(500));
  DataDir data;
  TempFile config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  auto added = data.run({"schedule", "add", "slow", "--when", "every 1h", "--config", config.path()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  Started run(data.argv({"schedule", "run", id}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  // Waits up to 30 seconds (300 times 100 ms) for three requests, so that the signal arrives in
  // the middle of the crawl and not during start-up.
  for (int i = 0; i < 300 && slow.requests().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(slow.requests().size(), 3u) << run.err_so_far();
  run.signal(SIGINT);
  auto r = run.wait();
  // 130 is the shell's convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("] interrupted: stopping"), std::string::npos) << r.err;
  auto s = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
  EXPECT_EQ(s.find("last_result")->find("message")->as_string(), "interrupted");
  EXPECT_EQ(s.find("last_result")->find("ok")->as_bool(), false);
  // The crawl was stopped and closed: its file says so, not "running".
  auto crawls = data.run({"--json", "crawls", "list"});
  EXPECT_EQ(crawls.out.find("\"Running\""), std::string::npos) << crawls.out;
}

// A run killed outright leaves its "running" record: the list of another
// process shows it running while the run holds its lock, and over once the
// lock is gone, though no scheduler runs to settle it.
TEST(ScheduleRun, AKilledRunIsListedAsInterrupted) {
  testkit::HttpServer slow;
  slow_site(slow, 30, std::chrono::milliseconds(500));
  DataDir data;
  TempFile config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  auto added = data.run({"schedule", "add", "slow", "--when", "every 1h", "--config", config.path()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  Started run(data.argv({"run-schedule", id}), {.env = {{"HOME", data.root().string()}}, .cwd = {}, .stdin_path = {}});
  for (int i = 0; i < 300 && slow.requests().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(slow.requests().size(), 3u) << run.err_so_far();
  // Listed by a second process while the first still runs. The result is open at this point, so
  // "ok" is null, neither true nor false.
  auto during = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
  EXPECT_EQ(during.find("last_result")->find("message")->as_string(), "running");
  EXPECT_TRUE(during.find("last_result")->find("ok")->is_null());
  // SIGKILL cannot be caught, so the run gets no chance to record its own end. Whatever the list
  // says afterwards has to be worked out by the process that reads it.
  run.signal(SIGKILL);
  (void)run.wait();

  auto listed = data.run({"--json", "schedule", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  auto schedule = parsed(listed.out).as_array().at(0);
  const auto* after = schedule.find("last_result");
  EXPECT_EQ(after->find("message")->as_string(), "interrupted");
  EXPECT_EQ(after->find("ok")->as_bool(), false);
  EXPECT_FALSE(after->find("finished_at")->is_null());
  // The same start time shows that the old record was settled and not replaced by a new one.
  EXPECT_EQ(after->find("started_at")->as_string(), during.find("last_result")->find("started_at")->as_string());
  auto text = data.run({"schedule", "list"});
  EXPECT_NE(text.out.find("failed: interrupted"), std::string::npos) << text.out;
}

// The site's llms.txt, read before any page, is held far longer than the
// stop waits for it, so only the second signal ends the run at once; the
// crawl it leaves can be resumed.
TEST(ScheduleRun, ASecondSignalWhileStoppingEndsTheRunAtOnce) {
  testkit::HttpServer slow;
  // Set when the held page is asked for, not when it is answered.
  auto held = std::make_shared<std::atomic<bool>>(false);
  // The handler holds its own share of the flag. The server is declared before the flag and so is
  // destroyed after it, and a plain reference could outlive what it points to.
  slow.fallback([held](const testkit::Request& req) {
    // Every page links to /p0 and /p1 alone, so together with the start page the site has three
    // pages.
    auto res = testkit::Response::html(html_page("Page " + req.path(), "<a href=\"/p0\">p</a> <a href=\"/p1\">p</a>"));
    if (req.path() == "/llms.txt") {
      *held = true;
      res.delay = std::chrono::milliseconds(60'000);
    }
    return res;
  });
  DataDir data;
  TempFile config("{\"start_urls\":[\"" + slow.url("/") + "\"],\"threads\":1}");
  auto added = data.run({"schedule", "add", "slow", "--when", "every 1h", "--config", config.path()});
  ASSERT_EQ(added.code, 0) << added.err;
  const auto id = trimmed(added.out);
  Started run(data.argv({"run-schedule", id}), {.env = {{"HOME", data.root().string()}}, .cwd = {}});
  for (int i = 0; i < 300 && !*held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(*held) << run.err_so_far();
  run.signal(SIGINT);
  // The second signal may be sent only after the first was taken up, which this message shows.
  // Sent earlier, it might arrive before the stop began and test something else. The wait is at
  // most 6 seconds.
  for (int i = 0; i < 300 && run.err_so_far().find("] interrupted: stopping") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(run.err_so_far().find("] interrupted: stopping"), std::string::npos) << run.err_so_far();
  run.signal(SIGTERM);
  auto r = run.wait();
  // The exit code stays 130 although the second signal is SIGTERM, so both signals report the same
  // interruption.
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_EQ(r.out, "");
  auto s = parsed(data.run({"--json", "schedule", "list"}).out).as_array().at(0);
  EXPECT_EQ(s.find("last_result")->find("message")->as_string(), "interrupted");

  // Replaces the handler with one that does not delay, otherwise the resumed crawl would be held
  // at /llms.txt again.
  slow.fallback([](const testkit::Request& req) {
    return testkit::Response::html(html_page("Page " + req.path(), "<a href=\"/p0\">p</a> <a href=\"/p1\">p</a>"));
  });
  auto resumed = data.run({"crawl", "--resume", "--crawl", "latest"});
  EXPECT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  // The three pages are the start page, /p0 and /p1. The request for /llms.txt is not counted as a
  // page, though the server answers it with HTML too.
  EXPECT_NE(resumed.out.find("pages      3 crawled, 0 errors"), std::string::npos) << resumed.out;
}

}  // namespace
}  // namespace brinvalk::cli::test
