// The background service's user unit: its text, systemd's own check of it,
// and installing and removing it through a recording systemctl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include "brinvalk/service/background.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "support.hpp"

namespace brinvalk::service::background {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// The execute bits are set after the write, since a newly written text file does not have them and
// could not be started as a program.
void make_executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  write_text(path, text);
  ::chmod(path.c_str(), 0755);
}

// A systemctl first on PATH that logs its arguments, one call a line, and
// fails a chosen subcommand with a chosen stderr.
class FakeSystemctl {
 public:
  // The fake's folder goes in front of the old PATH, so `systemctl` started by name is this
  // script, while the tools the script itself needs, such as cat, are still found.
  FakeSystemctl() : path_env_("PATH", (tmp_.path() / "bin").string() + ":" + std::getenv("PATH")) {
    // `$1` is `--user`, so the subcommand is `$2`: with `enable` in the fail file, `systemctl
    // --user enable ...` exits with 1 while daemon-reload still passes. The call is logged before
    // that check, so a failing call is in the log too. The spaces round `unit refused` let a test
    // see that the error message trims stderr.
    make_executable(tmp_.path() / "bin" / "systemctl",
                    "#!/bin/sh\n"
                    "echo \"$*\" >> \"" + log().string() + "\"\n"
                    "if [ -f \"" + (tmp_.path() / "fail").string() + "\" ] && [ \"$2\" = \"$(cat \"" +
                        (tmp_.path() / "fail").string() + "\")\" ]; then\n"
                    "  echo '  unit refused  ' >&2\n  exit 1\nfi\n");
  }
  fs::path log() const { return tmp_.path() / "calls.log"; }
  void fail(const std::string& subcommand) const { write_text(tmp_.path() / "fail", subcommand); }
  // No log file means that nothing was called, which reads as the empty string, so a test can
  // compare with "" to prove that systemctl was left alone.
  std::string calls() const { return fs::exists(log()) ? read_text(log()) : ""; }

 private:
  // Has to stay declared before path_env_: members are initialised in this order, and the PATH
  // value is built from this folder's path.
  TempDir tmp_;
  ScopedEnv path_env_;
};

// The braces follow the field order of ServiceDefinitionInputs. The second field stays empty, and
// the last one decides whether the data folder is put on the command line as --data-dir.
ServiceDefinitionInputs inputs(const fs::path& program, const fs::path& data_dir, const fs::path& config_dir,
                               bool pass = true) {
  return {program, {}, data_dir, config_dir, pass};
}

TEST(BackgroundUnit, UnitTextAndQuoting) {
  auto def = install_service(inputs("/opt/b in/brinvalk-cli", "/d ata/\"q\"\\b%p$d", "/home/u/.config"));
  ASSERT_TRUE(def) << def.error().message;
  EXPECT_EQ(def->location, "/home/u/.config/systemd/user/brinvalk-scheduler.service");
  // The same path is escaped in two ways. In the quoted ExecStart arguments a quote and a
  // backslash get a backslash, `%` becomes `%%` and `$` becomes `$$`. The log paths are not
  // quoted: there only `%` is doubled, because it starts a specifier, and the quotes, the
  // backslash and `$` stay as they are.
  EXPECT_EQ(def->definition,
            "[Unit]\n"
            "Description=Brinvalk scheduler (runs scheduled crawls while Brinvalk is closed)\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"/opt/b in/brinvalk-cli\" \"--data-dir\" \"/d ata/\\\"q\\\"\\\\b%%p$$d\" \"serve\" \"--background\"\n"
            "Restart=on-failure\n"
            "RestartSec=30\n"
            "StandardOutput=append:/d ata/\"q\"\\b%%p$d/logs/scheduler.log\n"
            "StandardError=append:/d ata/\"q\"\\b%%p$d/logs/scheduler.log\n"
            "\n"
            "[Install]\n"
            "WantedBy=default.target\n");
  // With the last input false the command goes straight from the program to "serve", with no
  // --data-dir between them.
  auto plain = install_service(inputs("/usr/bin/brinvalk-cli", "/d", "/c", false));
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->definition.find("ExecStart=\"/usr/bin/brinvalk-cli\" \"serve\" \"--background\"\n"), std::string::npos);
  // An empty argument keeps its pair of quotes; written as nothing, it would vanish from the
  // command line and shift the arguments after it.
  EXPECT_EQ(quote_systemd_arg(""), "\"\"");
  EXPECT_EQ(quote_systemd_arg("a\\b\"c%d"), "\"a\\\\b\\\"c%%d\"");
  // Quotes are added only where splitting needs them: for an empty argument, a space, a tab or a
  // quote, but not for a line break alone. Backslashes are doubled only in front of a quote, the
  // closing one included, so `C:\My Data\` ends in two of them while those inside the Program
  // Files path stay single. In `a\"b` the backslash is doubled and the quote gets its own, which
  // makes three before the quote.
  const std::pair<const char*, const char*> windows[] = {
      {"serve", "serve"},
      {"--background", "--background"},
      {"", "\"\""},
      {"C:\\Program Files\\Brinvalk\\brinvalk-cli.exe", "\"C:\\Program Files\\Brinvalk\\brinvalk-cli.exe\""},
      {"C:\\My Data\\", "\"C:\\My Data\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"line\nbreak", "line\nbreak"},
      {"tab\there", "\"tab\there\""},
  };
  for (auto [arg, quoted] : windows) EXPECT_EQ(quote_windows_arg(arg), quoted) << arg;

  // A line break would add lines to the unit.
  auto refused = install_service(inputs("/usr/bin/brinvalk-cli", "/d\n[Service]\nExecStartPre=/bin/evil", "/c"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("control character"), std::string::npos) << refused.error().message;

  // systemd drops a unit line that is not UTF-8; other bytes are refused, never replaced.
  for (auto [program, data, config] : {std::tuple{"/b\xfe/brinvalk-cli", "/d", "/c"},
                                       std::tuple{"/usr/bin/brinvalk-cli", "/d\xfe", "/c"},
                                       std::tuple{"/usr/bin/brinvalk-cli", "/d", "/c\xfe"}}) {
    // Each case spoils just one of the three paths, so a check that covers only the program or
    // only the data folder would not pass.
    auto bytes = install_service(inputs(program, data, config));
    ASSERT_FALSE(bytes) << program << data << config;
    EXPECT_NE(bytes.error().message.find("path contains invalid UTF-8 characters"), std::string::npos);
  }

  // An absolute AppImage path takes the place of the program, and `--cli` goes in front of the
  // other arguments. A relative or an empty path adds no leading argument.
  auto app = appimage_invocation("/usr/bin/brinvalk-cli", std::string_view("/apps/Brinvalk.AppImage"));
  EXPECT_EQ(app.program, "/apps/Brinvalk.AppImage");
  EXPECT_EQ(app.leading_args, std::vector<std::string>{"--cli"});
  EXPECT_TRUE(appimage_invocation("/p", std::string_view("rel/x")).leading_args.empty());
  EXPECT_TRUE(appimage_invocation("/p", std::string_view("")).leading_args.empty());
  // Trailing and doubled slashes make no difference, so `/a/b/` and `/a//b` are one folder.
  EXPECT_TRUE(same_dir("/a/b/", "/a//b"));
  EXPECT_FALSE(same_dir("/a/b", "/a/c"));
}

TEST(BackgroundUnit, SystemdAcceptsTheUnit) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir tmp;
  // systemd refuses a program path holding a quote or a backslash itself;
  // the data directory may hold anything printable.
  auto program = tmp.path() / "pro gram%$" / "brinvalk-cli";
  // The verify command also checks that the program named in ExecStart exists and can be executed,
  // so a stub has to stand at that path.
  make_executable(program, "#!/bin/sh\nexit 0\n");
  auto data = tmp.path() / "da ta \"q\" \\ % $";
  auto def = install_service(inputs(program, data, tmp.path() / "config"));
  ASSERT_TRUE(def);
  fs::create_directories(def->file_path.parent_path());
  // install_service only works out the paths, the text and the steps; it writes nothing, so the
  // test puts the unit in place itself.
  write_text(def->file_path, def->definition);
  fs::create_directories(tmp.path() / "run");
  ::chmod((tmp.path() / "run").c_str(), 0700);
  // Gives the --user check a runtime folder of its own, open to its owner only, so that the result
  // does not depend on a login session being there.
  ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  auto verified = run_program({"systemd-analyze", "verify", "--user", def->file_path.string()});
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->exit_code, 0) << verified->err << "\n" << def->definition;
}

TEST(BackgroundUnit, InstallAndRemoveThroughSystemctl) {
  // Has to come before the first apply_service_state, since the steps start systemctl by name and
  // would otherwise reach the real one.
  FakeSystemctl systemctl;
  TempDir tmp;
  auto def = install_service(inputs("/usr/bin/brinvalk-cli", tmp.path() / "da ta \"q\" \\ % $", tmp.path() / "con fig"));
  ASSERT_TRUE(def);
  ASSERT_TRUE(apply_service_state(def->install));
  EXPECT_EQ(read_text(def->file_path), def->definition);
  // The order matters. The reload makes systemd read the new unit file before it is enabled, and a
  // restart, unlike a start, also replaces an instance that is already running with the old text.
  EXPECT_EQ(systemctl.calls(),
            "--user daemon-reload\n--user enable brinvalk-scheduler.service\n--user restart brinvalk-scheduler.service\n");
  ASSERT_TRUE(apply_service_state(def->remove));
  EXPECT_FALSE(fs::exists(def->file_path));
  // Removing twice succeeds: the file is gone and the failures are ignored.
  systemctl.fail("disable");
  EXPECT_TRUE(apply_service_state(def->remove));
}

TEST(BackgroundUnit, FailingStepNamesTheCommand) {
  FakeSystemctl systemctl;
  TempDir tmp;
  auto def = install_service(inputs("/usr/bin/brinvalk-cli", tmp.path() / "data", tmp.path() / "config"));
  ASSERT_TRUE(def);
  systemctl.fail("enable");
  auto applied = apply_service_state(def->install);
  ASSERT_FALSE(applied);
  // The message is put together from the full command line, the exit status and the trimmed
  // stderr, so a user can repeat the failing step by hand.
  EXPECT_EQ(applied.error().message,
            "`systemctl --user enable brinvalk-scheduler.service` failed (exit status: 1): unit refused");
  EXPECT_TRUE(fs::exists(def->file_path)) << "steps before the failure stay done";
  EXPECT_EQ(systemctl.calls().find("restart"), std::string::npos) << "the plan stops at the failure";

  // A program that cannot be started at all is reported with another message than one that ran and
  // failed. Only the beginning of the message is compared.
  auto missing = apply_service_state({step::Run{{"brinvalk-no-such-program"}, false}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("cannot run brinvalk-no-such-program: ", 0), 0u) << missing.error().message;
}

TEST(BackgroundUnit, EnableStatusDisable) {
  FakeSystemctl systemctl;
  TempDir home;
  // HOME and XDG_CONFIG_HOME point into a temporary folder, so the unit file is written there and
  // not into the configuration of whoever runs the tests.
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  ScopedEnv data_env("BRINVALK_DATA_DIR", std::nullopt);
  TempDir data;
  auto svc = testing::open_test_service(data.path());
  ASSERT_TRUE(svc);
  auto missing = enable_background_service(*svc);
  ASSERT_FALSE(missing) << "no brinvalk-cli at the configured place";
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::NotFound);
  // The command-line program is looked for before anything is registered: a failed enable has made
  // no systemctl call.
  EXPECT_EQ(systemctl.calls(), "");

  auto cli = home.path() / "bin dir" / "brinvalk-cli";
  make_executable(cli, "#!/bin/sh\n");
  // The new path takes effect on the next enable, with the same open service.
  ASSERT_TRUE(settings::update_settings(*svc, [&](core::Settings& s) { s.cli_path = cli; }));
  auto on = enable_background_service(*svc);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_TRUE(on->installed);
  EXPECT_FALSE(on->running) << "no background process holds the scheduler lock";
  EXPECT_EQ(on->registered_in, (home.path() / "cfg/systemd/user/brinvalk-scheduler.service").string());
  auto unit = read_text(on->registered_in);
  // The folder `bin dir` holds a space, so this also shows that the program path is quoted in the
  // unit that really gets written.
  EXPECT_NE(unit.find("ExecStart=\"" + cli.string() + "\" \"--data-dir\" \"" + data.path().string() + "\" \"serve\""),
            std::string::npos)
      << unit;
  // The unit appends its output to a file in this folder, so enabling the service has to have made
  // the folder.
  EXPECT_TRUE(fs::is_directory(data.path() / "logs"));
  auto off = disable_background_service(*svc);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->installed);
  // `--now` stops a running service as well; a plain disable would only keep it from starting next
  // time.
  EXPECT_NE(systemctl.calls().find("--user disable --now brinvalk-scheduler.service\n"), std::string::npos);
}

TEST(BackgroundUnit, RelativeDataDirIsWrittenAbsolute) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  ScopedEnv data_env("BRINVALK_DATA_DIR", std::nullopt);
  TempDir work;
  fs::create_directories(work.path() / "data");
  // Changes the working directory for as long as the object lives. The initialiser of `before`
  // runs ahead of the constructor's body, so it still sees the old folder, and the destructor goes
  // back there even when an ASSERT leaves the test early.
  struct InDir {
    fs::path before = fs::current_path();
    explicit InDir(const fs::path& dir) { fs::current_path(dir); }
    ~InDir() { fs::current_path(before); }
  };
  // Built in place, as a temporary InDir would change the folder back as soon as it was destroyed.
  // The optional lets the test end the change midway with reset().
  std::optional<InDir> in_work(std::in_place, work.path());
  auto svc = testing::open_test_service("data");
  ASSERT_TRUE(svc);
  // Both values are taken while `data` still resolves against the work folder and are compared
  // only after the test has left it, so a path that had stayed relative could not match.
  auto status = service_status(*svc);
  auto dir = absolute_data_dir(*svc);
  in_work.reset();
  ASSERT_TRUE(status) << status.error().message;
  // systemd starts the unit in $HOME, not here.
  EXPECT_EQ(dir, work.path() / "data");
  EXPECT_EQ(status->log_file, work.path() / "data" / "logs" / "scheduler.log");
}

}  // namespace
}  // namespace brinvalk::service::background
