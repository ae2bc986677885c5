/*
 * Builds the entry that makes cron, launchd or the Windows Task Scheduler start a saved schedule,
 * and can install the cron one. show_os_task calls build_os_task, which gathers the schedule and
 * the paths, and render_os_task turns these into text without touching the system. Each value
 * passes through the layers that will read it later (shell, cron, XML or the schtasks command
 * line), so the order of escaping matters. Installing runs the very commands that were shown to
 * the user, one after the other, through sh.
 */
#include "commands/os_task.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>

#include <fmt/format.h>

#include "brinvalk/core/scheduler_unit.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/background.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/schedules.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"

// POSIX leaves it to the program to declare this; posix_spawnp gets it so that the child sees the
// same environment.
extern char** environ;

namespace brinvalk::cli::os_task {

namespace fs = std::filesystem;
using service::ServiceError;

namespace {

std::string text_of(const fs::path& p) { return core::lossy_utf8(p.native()); }

// Quotes are left alone because the values stand between tags, never inside an attribute. One pass
// over the input means an inserted ampersand is not escaped again.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// cron reads a bare "%" as a line break.
std::string cron_escape(std::string_view s) {
  // Turns "50%" into "50\%".
  std::string out;
  for (char c : s) {
    if (c == '%') out += '\\';
    out += c;
  }
  return out;
}

// The command ends up inside the double quotes after /TR, so each quote of its own, such as those
// around the program path, needs a backslash to not end that argument early.
std::string windows_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// An empty id passes here; render_os_task refuses it beforehand with its own message. The cast
// keeps isalnum defined for bytes above 127, which may be negative as char.
bool safe_id(std::string_view id) {
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// The enum counts from Monday as 0, while cron and launchd count from Sunday as 0: Monday 0
// becomes 1, Saturday 5 becomes 6, and Sunday is set to 0.
unsigned cron_weekday(core::Weekday d) { return d == core::Weekday::Sun ? 0 : static_cast<unsigned>(d) + 1; }

// Indexed by the Weekday value, so the order must stay that of the enum, Monday first.
constexpr std::string_view kWinDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

std::string_view label(OsPlatform p) {
  switch (p) {
    case OsPlatform::MacOs: return "macOS (launchd)";
    case OsPlatform::Windows: return "Windows (Task Scheduler)";
    default: return "Linux (cron)";
  }
}

// sh -c with this process's streams; the errno when it cannot start.
tl::expected<service::background::ProgramOutcome, int> run_in_shell(const std::string& command) {
  std::vector<std::string> args = {"sh", "-c", command};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so that vector must not change or go away before
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, which is why rc is
  // handed on.
  if (int rc = ::posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ); rc != 0) return tl::unexpected(rc);
  int status = 0;
  // A signal arriving in this process can interrupt the wait; it is taken up again so that the
  // child's status is not missed.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  service::background::ProgramOutcome out;
  // A command that exits by itself fills exit_code, one killed by a signal fills signal; the
  // caller has to look at both.
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

}  // namespace

// Quotes every word, even a plain one. The cron commands count on that: they find a schedule's
// line by its id in quotes.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// Checks the schedule first, then works out the values shared by all platforms, and finally takes
// one of three branches: macOS and Windows return early, and the rest of the function is cron.
service::Result<OsTask> render_os_task(OsPlatform platform, const core::Schedule& schedule, const OsTaskContext& ctx) {
  // Must come before the times are parsed below, where the results are dereferenced without a
  // test.
  if (auto ok = core::validate_schedule_spec(schedule.spec); !ok) return tl::unexpected(ServiceError::invalid_input(ok.error()));
  if (schedule.id.empty()) return tl::unexpected(ServiceError::invalid_input("the schedule has no id yet; save it first"));
  // The id goes into a log file name, the launchd label and a grep pattern; with these characters
  // it needs no escaping there and cannot add a path separator.
  if (!safe_id(schedule.id))
    return tl::unexpected(ServiceError::invalid_input(fmt::format(
        "the schedule id '{}' holds characters other than letters, digits, '-' and '_': give the schedule a new id",
        core::lossy_utf8(schedule.id))));
  // cron hands the line to a shell, which takes any bytes; a plist is UTF-8
  // XML and Windows names files in Unicode, so other bytes name nothing there.
  if (platform != OsPlatform::Linux &&
      (!core::is_valid_utf8(ctx.program.native()) || !core::is_valid_utf8(ctx.data_dir.native())))
    return tl::unexpected(ServiceError::invalid_input("path contains invalid UTF-8 characters"));
  const auto& id = schedule.id;
  const auto program = ctx.program.native();
  // One log per schedule, so the output of different schedules is not mixed.
  const auto log = (ctx.data_dir / "logs" / fmt::format("schedule-{}.log", id)).native();
  const auto data_dir = ctx.data_dir.native();
  const auto launchd_label = "com.brinvalk.schedule." + id;

  core::TimeOfDay tod;
  // Set only for a one-time schedule. The last branch of each timing chain reads it, reached only
  // when no other kind of schedule matched.
  std::optional<core::LocalDateTime> once;
  if (auto* d = std::get_if<core::DailySpec>(&schedule.spec)) tod = *core::parse_schedule_time(d->time);
  if (auto* w = std::get_if<core::WeeklySpec>(&schedule.spec)) tod = *core::parse_schedule_time(w->time);
  if (auto* o = std::get_if<core::OnceSpec>(&schedule.spec)) {
    once = o->at;
    tod = {o->at.hour, o->at.minute};
  }
  const auto* weekly = std::get_if<core::WeeklySpec>(&schedule.spec);
  const auto* every = std::get_if<core::EveryHoursSpec>(&schedule.spec);

  OsTask task;
  task.platform = platform;
  if (platform == OsPlatform::MacOs) {
    std::string calendar, interval, env;
    if (every) {
      // launchd wants seconds: 6 hours give 21600. The cast makes the multiplication 64 bits wide,
      // so a large hour count does not wrap.
      interval = fmt::format("  <key>StartInterval</key>\n  <integer>{}</integer>\n",
                             static_cast<std::uint64_t>(every->hours) * 3600);
    } else {
      // launchd treats a key that is left out as "any", so hour and minute alone mean daily, a
      // weekday makes it weekly, and month and day pin it to one date.
      calendar = "  <key>StartCalendarInterval</key>\n  <dict>\n";
      if (once)
        calendar += fmt::format("    <key>Month</key><integer>{}</integer>\n    <key>Day</key><integer>{}</integer>\n",
                                once->month, once->day);
      if (weekly) calendar += fmt::format("    <key>Weekday</key><integer>{}</integer>\n", cron_weekday(weekly->weekday));
      calendar += fmt::format("    <key>Hour</key><integer>{}</integer>\n    <key>Minute</key><integer>{}</integer>\n  </dict>\n",
                              tod.hour, tod.minute);
    }
    if (ctx.pass_data_dir)
      env = fmt::format("  <key>EnvironmentVariables</key>\n  <dict>\n    <key>BRINVALK_DATA_DIR</key><string>{}</string>\n  </dict>\n",
                        xml_escape(data_dir));
    // The calendar, interval and environment blocks follow each other as ready-made lines; the
    // ones that do not apply are empty and leave no gap.
    task.definition = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n  <key>Label</key>\n  <string>{}</string>\n"
        "  <key>ProgramArguments</key>\n  <array>\n    <string>{}</string>\n    <string>run-schedule</string>\n"
        "    <string>{}</string>\n  </array>\n{}{}{}  <key>StandardOutPath</key>\n  <string>{}</string>\n"
        "  <key>StandardErrorPath</key>\n  <string>{}</string>\n</dict>\n</plist>\n",
        launchd_label, xml_escape(program), xml_escape(id), calendar, interval, env, xml_escape(log), xml_escape(log));
    // Without a home directory there is no known place for the plist, so the commands show this
    // placeholder and file_path stays empty.
    std::string shown = "<plist path>";
    if (ctx.home) {
      task.file_path = *ctx.home / "Library" / "LaunchAgents" / (launchd_label + ".plist");
      shown = shell_quote(text_of(*task.file_path));
    }
    // Loading takes the path of the plist, unloading takes the label. The $(id -u) is left for the
    // user's shell to fill in.
    task.install_commands = {fmt::format("launchctl bootstrap gui/$(id -u) {}", shown)};
    task.remove_commands = {fmt::format("launchctl bootout gui/$(id -u)/{}", launchd_label), fmt::format("rm {}", shown)};
    if (once) task.notes.push_back("launchd repeats calendar intervals every year; remove the task after the run.");
    return task;
  }
  if (platform == OsPlatform::Windows) {
    // The quotes hold a program path with spaces together; the id needs none, as its characters
    // were checked above.
    std::string run = fmt::format("\"{}\" run-schedule {}", program, id);
    // There is no space before "&&" because cmd's set would make it part of the value.
    if (ctx.pass_data_dir) run = fmt::format("cmd /c \"set BRINVALK_DATA_DIR={}&& {}\"", data_dir, run);
    std::string when;
    // Examples: every 6 hours gives "/SC HOURLY /MO 6", every 48 hours "/SC DAILY /MO 2". The cap
    // of 365 is the highest day count schtasks accepts.
    if (std::holds_alternative<core::DailySpec>(schedule.spec)) when = fmt::format("/SC DAILY /ST {:02}:{:02}", tod.hour, tod.minute);
    else if (weekly) when = fmt::format("/SC WEEKLY /D {} /ST {:02}:{:02}", kWinDays[static_cast<int>(weekly->weekday)], tod.hour, tod.minute);
    else if (every && every->hours < 24) when = fmt::format("/SC HOURLY /MO {}", every->hours);
    else if (every) when = fmt::format("/SC DAILY /MO {} /ST 00:00", std::min<std::uint32_t>(every->hours / 24, 365));
    else when = fmt::format("/SC ONCE /SD {:04}/{:02}/{:02} /ST {:02}:{:02}", once->year, once->month, once->day, tod.hour, tod.minute);
    // The backslash puts the task in a folder of its own in the Task Scheduler.
    const auto name = "Brinvalk\\" + id;
    // Here the definition is itself the install command. /F replaces a task of the same name
    // without a question, so installing again updates the schedule.
    task.definition = fmt::format("schtasks /Create /TN \"{}\" /TR \"{}\" {} /F", name, windows_escape(run), when);
    task.install_commands = {task.definition};
    task.remove_commands = {fmt::format("schtasks /Delete /TN \"{}\" /F", name)};
    return task;
  }
  std::string fields;
  if (std::holds_alternative<core::DailySpec>(schedule.spec)) fields = fmt::format("{} {} * * *", tod.minute, tod.hour);
  else if (weekly) fields = fmt::format("{} {} * * {}", tod.minute, tod.hour, cron_weekday(weekly->weekday));
  else if (every && every->hours < 24) fields = fmt::format("0 */{} * * *", every->hours);
  else if (every) fields = fmt::format("0 0 */{} * *", std::min<std::uint32_t>(every->hours / 24, 31));
  else {
    fields = fmt::format("{} {} {} {} *", tod.minute, tod.hour, once->day, once->month);
    task.notes.push_back("cron has no one-shot jobs: this line repeats yearly, remove it after the run.");
  }
  // An assignment before the command sets the variable for that command alone. The trailing space
  // belongs to it, so an empty string leaves the line without a gap.
  std::string env = ctx.pass_data_dir ? fmt::format("BRINVALK_DATA_DIR={} ", shell_quote(data_dir)) : std::string();
  // Paths are quoted for the shell first and the whole line is escaped for cron last, because cron
  // reads the line before the shell does. Output and errors are both appended to the log.
  task.definition = cron_escape(fmt::format("{} {}{} run-schedule {} >> {} 2>&1", fields, env, shell_quote(program),
                                            shell_quote(id), shell_quote(log)));
  // The lines of this schedule's command, whatever their times.
  const auto others = fmt::format("grep -v 'run-schedule '{}", shell_quote(shell_quote(id)));
  // A second install (the schedule's timing changed since, say) replaces the
  // schedule's line: another one would run it at its old time too. printf,
  // not echo: dash's echo would read the backslashes in the line.
  task.install_commands = {fmt::format("(crontab -l 2>/dev/null | {}; printf '%s\\n' {}) | crontab -", others,
                                       shell_quote(task.definition))};
  task.remove_commands = {fmt::format("crontab -l 2>/dev/null | {} | crontab -", others)};
  return task;
}

// Collects what rendering needs from the service and the environment, which leaves render_os_task
// dependent on its arguments alone.
service::Result<OsTask> build_os_task(const service::Service& service, std::string_view id, OsPlatform platform) {
  auto schedule = service::scheduler::get_schedule(service, id);
  if (!schedule) return tl::unexpected(schedule.error());
  OsTaskContext ctx;
  ctx.program = service::background::cli_program_path(service);
  ctx.data_dir = service::background::absolute_data_dir(service);
  // The OS scheduler starts the program without the user's shell environment, so a data directory found
  // through BRINVALK_DATA_DIR is one that the task would not find by itself.
  ctx.pass_data_dir = !service::background::same_dir(service::settings::configured_data_dir(), ctx.data_dir);
  // May be missing; only the macOS branch uses it, to place the plist.
  ctx.home = core::home_dir();
  return render_os_task(platform, *schedule, ctx);
}

CmdResult show_os_task(const CliContext& ctx, service::Service& service, const OsTaskArgs& args) {
  // The cast goes by number, so the values of the option must keep the order of OsPlatform.
  auto platform = args.platform ? static_cast<OsPlatform>(*args.platform) : OsPlatform::Linux;
  auto task = build_os_task(service, args.id, platform);
  if (!task) return fail(task.error());
  // JSON is read by other programs as UTF-8; checked before anything is installed.
  if (ctx.json && !core::is_valid_utf8(task->definition))
    return fail(ServiceError::invalid_input("path contains invalid UTF-8 characters"));
  // The plist ends with a line break of its own; cutting it avoids an extra blank line in the
  // printout.
  auto trimmed = [](std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
  };
  if (!args.install) {
    if (ctx.json) {
      if (auto ok = print_json(*task); !ok) return tl::unexpected(ok.error());
      return 0;
    }
    std::vector<std::string> lines;
    // All lines around the definition start with "#" or are blank, so a shell or a crontab takes
    // them as comments.
    lines.push_back(fmt::format("# {} task for schedule {}", label(platform), args.id));
    if (task->file_path) lines.push_back(fmt::format("# save as {}", text_of(*task->file_path)));
    lines.push_back(trimmed(task->definition));
    lines.emplace_back();
    lines.emplace_back("# to install:");
    if (task->file_path) lines.push_back(fmt::format("#   write the definition above to {}", text_of(*task->file_path)));
    for (const auto& c : task->install_commands) lines.push_back("#   " + c);
    lines.emplace_back("# to remove:");
    for (const auto& c : task->remove_commands) lines.push_back("#   " + c);
    for (const auto& n : task->notes) lines.push_back("# note: " + n);
    for (const auto& l : lines)
      if (auto ok = print_stdout_line(l); !ok) return tl::unexpected(ok.error());
    // Goes to stderr so that stdout carries only the entry and its notes; JSON output has returned
    // before this.
    write_stderr("nothing was installed; add --install to do it (it asks first)\n");
    return 0;
  }
  // Past this check only the cron commands can be run.
  if (platform != OsPlatform::Linux)
    return fail_msg(fmt::format(
        "--install only works for the platform this machine runs (Linux (cron)); --platform {} can only be printed",
        label(platform)));
  std::string plan = "This will change your Linux (cron) configuration:\n";
  int n = 1;
  for (const auto& c : task->install_commands) plan += fmt::format("  {}. run: {}\n", n++, c);
  for (const auto& note : task->notes) plan += fmt::format("  note: {}\n", note);
  plan += "To undo it later:\n";
  for (const auto& c : task->remove_commands) plan += fmt::format("  {}\n", c);
  // The plan is written even with --yes, so what is about to change is on record in either case.
  write_stderr(plan);
  // With --yes the prompt is skipped entirely; any other answer than a confirmation ends here,
  // before a command has run.
  if (!args.yes && !util::confirm("Install this task now?"))
    return fail_msg("not installed: confirmation missing (answer y at the prompt, or pass --yes)");
  // Stops at the first command that cannot start, exits with a nonzero code or is killed by a
  // signal; "installed" is printed only if all of them succeeded.
  for (const auto& c : task->install_commands) {
    auto done = run_in_shell(c);
    if (!done) return fail(CliError::from_errno(fmt::format("cannot run `{}`", c), done.error()));
    if (done->exit_code != 0 || done->signal != 0)
      return fail_msg(fmt::format("`{}` failed ({})", c, service::background::exit_status_text(*done)));
  }
  if (ctx.json) {
    if (auto ok = print_json(*task); !ok) return tl::unexpected(ok.error());
  } else if (auto ok = print_stdout_line("installed"); !ok) {
    return tl::unexpected(ok.error());
  }
  return 0;
}

}  // namespace brinvalk::cli::os_task

using namespace brinvalk::cli::os_task;
using brinvalk::core::json::field;

// These names are the keys of the JSON output, so changing one changes what other programs read.
BRINVALK_JSON_DESCRIBE(OsTask) {
  return brinvalk::core::json::record<OsTask>(
      "OsTask", {field<&OsTask::platform>("platform"), field<&OsTask::definition>("definition"),
                 field<&OsTask::file_path>("file_path"), field<&OsTask::install_commands>("install_commands"),
                 field<&OsTask::remove_commands>("remove_commands"), field<&OsTask::notes>("notes")});
}
