// `serve`, `mcp`, `schedule`, `run-schedule`, `completions` and `doctor`.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

Command serve_command() {
  Command c("serve");
  c.arg(flag("mcp").help_text("Start the MCP HTTP server (bearer token from the settings)"));
  // The u16 check limits the value to 0 to 65535, which is what makes the narrowing cast in
  // read_serve_args lossless.
  c.arg(option("port", "N").u16().help_text("MCP port (implies --mcp). Default: the port in the settings (8765)"));
  c.arg(flag("no_scheduler").help_text("Do not run the scheduler"));
  // The background process is the one that runs the schedules, so combining it with the flag that
  // turns the scheduler off would leave them with no runner.
  c.arg(flag("background")
            .conflicts("no_scheduler")
            .help_text("Run as Brinvalk's background service (what the app installs in Settings > Background "
                       "service): no console window on Windows, and the app leaves the schedules to this process"));
  c.set_about("Headless server: scheduler and optionally the MCP HTTP server");
  return c;
}

ReadResult<ServeArgs> read_serve_args(Matches& m) {
  Reader r(m);
  ServeArgs a;
  // This holds the flag alone: `serve --port 9000` gives mcp = false and port = 9000. Code that
  // uses ServeArgs has to look at port as well to honour the implication stated in the help.
  a.mcp = r.flag("mcp");
  if (auto n = r.opt_number("port")) a.port = std::uint16_t(*n);
  a.no_scheduler = r.flag("no_scheduler");
  a.background = r.flag("background");
  return r.finish(std::move(a));
}

// McpArgs has no fields, so the command declares no arguments of its own.
Command mcp_command() {
  Command c("mcp");
  c.set_about("MCP server over stdin/stdout (for `claude mcp add`); nothing but protocol on stdout");
  return c;
}

// Builds a two-level tree. The subcommand names are matched as strings in read_schedule_cmd, so a
// subcommand added or renamed here needs the same change there.
Command schedule_command() {
  Command c("schedule");
  c.requires_subcommand();
  c.subcommand(Command("list").set_about("List schedules with their next run"));

  // Kept as a named local because add_export_opts extends it in place before it is moved into the
  // parent; it must not be used after that move.
  Command add("add");
  add.arg(positional("name", "NAME").mandatory().help_text("Schedule name"));
  add.arg(option("when", "SPEC")
              .mandatory()
              .help_text("When: `daily 03:00`, `weekly mon 06:30`, `every 6h` or `once 2026-12-01T03:00`"));
  // A schedule takes its work from a profile, a config file or a mirror command, at most one of
  // them. Each of the three pairs is declared once, on the option that comes first, which is why
  // `mirror` itself names no conflict.
  add.arg(option("profile", "NAME").conflicts("config").conflicts("mirror").help_text("Crawl with this profile"));
  add.arg(option("config", "FILE.json")
              .path()
              .conflicts("mirror")
              .help_text("Crawl with this CrawlConfig JSON file (embedded in the schedule)"));
  // The value is a wget command line and may begin with a hyphen, as in `-r -l 2`; without this
  // setting such a value would be taken for an option of `add`.
  add.arg(option("mirror", "COMMAND").takes_hyphen_values().help_text("Run a mirror instead: a wget command line"));
  add.arg(
      option("webhook", "URL").help_text("POST the change summary here when a run is a regression (http or https)"));
  add.arg(option("import", "FILE")
              .path()
              .repeatable()
              .help_text("Import this CSV/TSV/XLSX file at the end of every crawl (repeatable; the source name is the "
                         "file stem)"));
  add.arg(flag("disabled").help_text("Create it disabled"));
  // Adds the shared export options that read_export_opts reads back in read_schedule_cmd; the two
  // calls belong together.
  add_export_opts(add);
  add.set_about("Add a schedule");
  c.subcommand(std::move(add));

  c.subcommand(Command("remove").arg(positional("id", "ID").mandatory()).set_about("Delete a schedule"));
  c.subcommand(Command("run")
                   .arg(positional("id", "ID").mandatory().help_text("Schedule id"))
                   .arg(flag("fail_on_regression")
                            .help_text("Exit with an error when this run is a regression against the previous one "
                                       "(for CI)"))
                   .set_about("Run a schedule now and wait for it"));
  c.subcommand(
      Command("os-task")
          .arg(positional("id", "ID").mandatory().help_text("Schedule id"))
          .arg(option("platform", "PLATFORM").one_of(values_of<PlatformArg>()).help_text("Default: the current OS"))
          .arg(flag("install").help_text(
              "Actually install the task (launchctl / crontab / schtasks). Prints what it will do and asks first"))
          .arg(flag("yes").short_flag('y').help_text("Do not ask for confirmation with --install"))
          .set_about(
              "Show (or install with --install) the launchd / cron / Task Scheduler entry that runs a schedule"));
  c.set_about("Manage schedules and their OS scheduler tasks");
  return c;
}

// Works with two readers: the outer one finds the chosen subcommand and its name, the inner one
// reads that subcommand's own matches. Each branch fills one record and wraps it in the variant,
// so `schedule remove nightly` yields a ScheduleRemoveArgs with id "nightly".
ReadResult<ScheduleCommand> read_schedule_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  // Has to come before the dereference below, since the pointer is null when no subcommand was
  // matched. The empty ScheduleCommand holds ScheduleListArgs, its first alternative.
  if (!s) return r.finish(ScheduleCommand{});
  Reader sr(*s);
  if (name == "list") return sr.finish(ScheduleCommand{ScheduleListArgs{}});
  if (name == "add") {
    ScheduleAddArgs a;
    a.name = sr.text("name");
    a.when = sr.text("when");
    a.profile = sr.opt_text("profile");
    a.config = sr.opt_path("config");
    a.mirror = sr.opt_text("mirror");
    a.webhook = sr.opt_text("webhook");
    a.import = sr.paths("import");
    a.disabled = sr.flag("disabled");
    a.export_opts = read_export_opts(sr);
    return sr.finish(ScheduleCommand{std::move(a)});
  }
  if (name == "remove") {
    ScheduleRemoveArgs a;
    a.id = sr.text("id");
    return sr.finish(ScheduleCommand{std::move(a)});
  }
  if (name == "run") {
    ScheduleRunArgs a;
    a.id = sr.text("id");
    a.fail_on_regression = sr.flag("fail_on_regression");
    return sr.finish(ScheduleCommand{std::move(a)});
  }
  if (name == "os-task") {
    OsTaskArgs a;
    a.id = sr.text("id");
    // Stays nullopt when not given, which stands for the current OS; the choice is left to the
    // code that runs the command.
    a.platform = sr.opt_choice_as<PlatformArg>("platform");
    a.install = sr.flag("install");
    a.yes = sr.flag("yes");
    return sr.finish(ScheduleCommand{std::move(a)});
  }
  // Reached when a name has no branch above, for example a subcommand declared in schedule_command
  // but not handled here.
  return unrecognized_subcommand<ScheduleCommand>(name);
}

// Takes only the id, so unlike `schedule run` it has no way to ask for a failure on a regression.
Command run_schedule_command() {
  Command c("run-schedule");
  c.arg(positional("id", "ID").mandatory().help_text("Schedule id"));
  c.set_about("Fire a schedule once and wait for it (what the OS scheduler tasks invoke)");
  return c;
}

ReadResult<RunSchedule> read_run_schedule(Matches& m) {
  Reader r(m);
  RunSchedule a;
  a.id = r.text("id");
  return r.finish(std::move(a));
}

Command completions_command() {
  Command c("completions");
  c.arg(positional("shell", "SHELL").one_of(values_of<ShellArg>()).mandatory());
  c.set_about("Print a shell completion script");
  return c;
}

ReadResult<Completions> read_completions(Matches& m) {
  Reader r(m);
  Completions a;
  // The positional is mandatory, so the Bash that the record starts with is always replaced and
  // never acts as a default for the user.
  a.shell = r.choice_as<ShellArg>("shell");
  return r.finish(std::move(a));
}

Command doctor_command() {
  Command c("doctor");
  c.set_about("Check the installation: data directory, versions, Chromium");
  return c;
}

}  // namespace brinvalk::cli
