// The scheduler entries of `schedule os-task` for each platform and each
// kind of timing, built from a schedule without any data directory.
#include <gtest/gtest.h>

#include "commands/os_task.hpp"

namespace brinvalk::cli::test {
namespace {

using os_task::OsPlatform;
using os_task::OsTaskContext;
using os_task::render_os_task;

// Every schedule starts with the id abc123, which the expected commands, log paths and labels
// below contain. The refusal test overwrites it afterwards.
core::Schedule schedule_of(core::ScheduleSpec spec) {
  core::Schedule s;
  s.id = "abc123";
  s.name = "n";
  s.spec = std::move(spec);
  return s;
}

// With pass_data_dir false the entry must not set the data folder as an environment variable,
// though data_dir still decides where cron's log goes.
OsTaskContext context(bool pass_data_dir = false) {
  OsTaskContext ctx;
  ctx.home = "/home/u";
  ctx.program = "/opt/b/brinvalk-cli";
  ctx.data_dir = "/data";
  ctx.pass_data_dir = pass_data_dir;
  return ctx;
}

// The casts fit the byte-sized fields and check nothing, so callers have to pass numbers that are
// already in range.
core::OnceSpec once_at(int year, int month, int day, int hour, int minute) {
  core::OnceSpec o;
  o.at.year = year;
  o.at.month = static_cast<std::uint8_t>(month);
  o.at.day = static_cast<std::uint8_t>(day);
  o.at.hour = static_cast<std::uint8_t>(hour);
  o.at.minute = static_cast<std::uint8_t>(minute);
  return o;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(OsTaskRender, TimingsOnEveryPlatform) {
  struct Case {
    core::ScheduleSpec spec;
    std::string cron_fields;
    std::string windows_part;
    std::vector<std::string> launchd_lines;
    // True for one-time schedules: cron and launchd entries name month and day but no year, and
    // both are expected to carry one note. Windows takes the full date and has none.
    bool noted;
  };
  // Intervals come out differently on each platform. 36 hours are 36 / 24 = 1 whole day for cron
  // and Windows, but 36 * 3600 = 129600 seconds for launchd. 8784 hours are 366 days, which cron
  // caps at 31 and Windows at 365, while launchd gets all 31622400 seconds. Clock times are
  // trimmed, and padded for Windows only: 6:05 gives 5 6 in cron and 06:05 there.
  const std::vector<Case> cases = {
      {core::DailySpec{" 6:05 "},
       "5 6 * * *",
       "/SC DAILY /ST 06:05",
       {"    <key>Hour</key><integer>6</integer>\n", "    <key>Minute</key><integer>5</integer>\n"},
       false},
      {core::WeeklySpec{core::Weekday::Sun, "06:30"},
       "30 6 * * 0",
       "/SC WEEKLY /D SUN /ST 06:30",
       {"    <key>Weekday</key><integer>0</integer>\n"},
       false},
      {core::WeeklySpec{core::Weekday::Mon, "23:59"},
       "59 23 * * 1",
       "/SC WEEKLY /D MON /ST 23:59",
       {"    <key>Weekday</key><integer>1</integer>\n"},
       false},
      {core::EveryHoursSpec{6}, "0 */6 * * *", "/SC HOURLY /MO 6", {"  <integer>21600</integer>\n"}, false},
      {core::EveryHoursSpec{36}, "0 0 */1 * *", "/SC DAILY /MO 1 /ST 00:00", {"  <integer>129600</integer>\n"}, false},
      {core::EveryHoursSpec{8784},
       "0 0 */31 * *",
       "/SC DAILY /MO 365 /ST 00:00",
       {"  <integer>31622400</integer>\n"},
       false},
      {once_at(2026, 12, 1, 3, 0),
       "0 3 1 12 *",
       "/SC ONCE /SD 2026/12/01 /ST 03:00",
       {"    <key>Month</key><integer>12</integer>\n", "    <key>Day</key><integer>1</integer>\n"},
       true},
  };
  for (const auto& c : cases) {
    const auto s = schedule_of(c.spec);
    auto cron = render_os_task(OsPlatform::Linux, s, context());
    ASSERT_TRUE(cron) << c.cron_fields << ": " << cron.error().message;
    EXPECT_EQ(cron->definition,
              c.cron_fields + " '/opt/b/brinvalk-cli' run-schedule 'abc123' >> '/data/logs/schedule-abc123.log' 2>&1");
    EXPECT_FALSE(cron->file_path);
    EXPECT_EQ(cron->notes.size(), c.noted ? 1u : 0u) << c.cron_fields;

    auto win = render_os_task(OsPlatform::Windows, s, context());
    ASSERT_TRUE(win);
    EXPECT_EQ(win->definition,
              "schtasks /Create /TN \"Brinvalk\\abc123\" /TR \"\\\"/opt/b/brinvalk-cli\\\" run-schedule "
              "abc123\" " +
                  c.windows_part + " /F");
    // On Windows the definition is itself the command that installs the task.
    EXPECT_EQ(win->install_commands, std::vector<std::string>{win->definition});
    EXPECT_EQ(win->remove_commands, std::vector<std::string>{"schtasks /Delete /TN \"Brinvalk\\abc123\" /F"});
    EXPECT_TRUE(win->notes.empty());

    auto mac = render_os_task(OsPlatform::MacOs, s, context());
    ASSERT_TRUE(mac);
    for (const auto& line : c.launchd_lines) EXPECT_TRUE(has(mac->definition, line)) << line << mac->definition;
    EXPECT_EQ(mac->notes.size(), c.noted ? 1u : 0u);
    EXPECT_FALSE(has(mac->definition, "EnvironmentVariables"));
  }
}

TEST(OsTaskRender, DataDirectoryQuotingAndNoHome) {
  auto ctx = context(true);
  // The apostrophe, blank, ampersand and angle brackets each mean something to the shell, to cmd
  // or to XML, so one program path tests the quoting of all three platforms.
  ctx.program = "/opt/it's & <b>/brinvalk-cli";
  ctx.data_dir = "/d&a'ta";
  const auto s = schedule_of(core::DailySpec{"06:00"});

  auto cron = render_os_task(OsPlatform::Linux, s, ctx);
  ASSERT_TRUE(cron);
  // Position 0 makes this a check of how the line begins; the log path after >> is left open.
  EXPECT_EQ(cron->definition.rfind("0 6 * * * BRINVALK_DATA_DIR='/d&a'\\''ta' '/opt/it'\\''s & <b>/brinvalk-cli' "
                                   "run-schedule 'abc123' >> ",
                                   0),
            0u)
      << cron->definition;
  // Once the shell has removed its quotes, grep looks for run-schedule 'abc123' with the quotes of
  // the cron line. The closing one keeps the entry of an id such as abc1234 from being removed
  // too.
  EXPECT_EQ(cron->remove_commands,
            std::vector<std::string>{"crontab -l 2>/dev/null | grep -v 'run-schedule '''\\''abc123'\\''' | crontab -"});

  auto win = render_os_task(OsPlatform::Windows, s, ctx);
  ASSERT_TRUE(win);
  EXPECT_TRUE(has(win->definition,
                  "/TR \"cmd /c \\\"set BRINVALK_DATA_DIR=/d&a'ta&& \\\"/opt/it's & <b>/brinvalk-cli\\\" "
                  "run-schedule abc123\\\"\" "))
      << win->definition;

  // Without a home folder there is no place for the plist, so the path is absent and the commands
  // carry a placeholder. The definition itself is still rendered.
  ctx.home.reset();
  auto mac = render_os_task(OsPlatform::MacOs, s, ctx);
  ASSERT_TRUE(mac);
  EXPECT_TRUE(has(mac->definition, "  <string>com.brinvalk.schedule.abc123</string>\n"));
  EXPECT_TRUE(has(mac->definition, "    <string>/opt/it's &amp; &lt;b&gt;/brinvalk-cli</string>\n"));
  EXPECT_TRUE(has(mac->definition, "    <key>BRINVALK_DATA_DIR</key><string>/d&amp;a'ta</string>\n"));
  EXPECT_FALSE(mac->file_path);
  EXPECT_EQ(mac->install_commands, std::vector<std::string>{"launchctl bootstrap gui/$(id -u) <plist path>"});
  EXPECT_EQ(
      mac->remove_commands,
      (std::vector<std::string>{"launchctl bootout gui/$(id -u)/com.brinvalk.schedule.abc123", "rm <plist path>"}));

  ctx.home = "/home/u";
  mac = render_os_task(OsPlatform::MacOs, s, ctx);
  ASSERT_TRUE(mac && mac->file_path);
  EXPECT_EQ(*mac->file_path, "/home/u/Library/LaunchAgents/com.brinvalk.schedule.abc123.plist");
  EXPECT_EQ(mac->install_commands,
            std::vector<std::string>{"launchctl bootstrap gui/$(id -u) "
                                     "'/home/u/Library/LaunchAgents/com.brinvalk.schedule.abc123.plist'"});
}

TEST(OsTaskRender, RefusalsComeBeforeAnyPlatformWork) {
  struct Case {
    core::ScheduleSpec spec;
    std::string id;
    std::string message;
  };
  // 8784 is the last hour count accepted, as in the timing table above, so 0 and 8785 lie just
  // outside the range.
  const std::vector<Case> cases = {
      {core::DailySpec{"25:00"}, "abc", "invalid time '25:00', expected HH:MM"},
      {core::WeeklySpec{core::Weekday::Tue, "6.30"}, "abc", "invalid time '6.30', expected HH:MM"},
      {core::EveryHoursSpec{0}, "abc", "hours must be between 1 and 8784"},
      {core::EveryHoursSpec{8785}, "abc", "hours must be between 1 and 8784"},
      {core::DailySpec{"06:00"}, "", "the schedule has no id yet; save it first"},
  };
  for (const auto& c : cases) {
    auto s = schedule_of(c.spec);
    // Replaces the fixed id, because the last case needs an empty one.
    s.id = c.id;
    // The same message on each platform means the checks do not depend on which one is chosen.
    for (auto platform : {OsPlatform::Linux, OsPlatform::MacOs, OsPlatform::Windows}) {
      auto task = render_os_task(platform, s, context());
      ASSERT_FALSE(task) << c.message;
      EXPECT_EQ(task.error().message, c.message);
    }
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
