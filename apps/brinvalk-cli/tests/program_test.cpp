// The built program: start-up, the settings switch, errors and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/completions.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSwitchOff =
    "error: the command line interface is disabled. Enable it in Brinvalk > Settings > CLI.\n";

// The help is the same text as for -h, but there it was asked for and goes to stdout; here it
// answers an incomplete command and goes to stderr.
TEST(Program, AloneItPrintsHelpOnStderrWithCode2) {
  auto r = run_cli({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, run_cli({"-h"}).out);
}

TEST(Program, Version) {
  auto root = run_cli({"--version"});
  EXPECT_EQ(root.code, 0);
  // The command line's own version, not the product's (doctor says 1.0.2).
  EXPECT_EQ(root.out, "brinvalk-cli 0.1.0\n");
  // Under a subcommand the name shown is that subcommand's own last word, not the program's.
  EXPECT_EQ(run_cli({"crawls", "list", "--version"}).out, "list 0.1.0\n");
}

TEST(Program, UsageErrorsAreTextOnStderrEvenWithJson) {
  auto r = run_cli({"--json", "frobnicate"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match only at the very start, so a result of 0 means 'begins with'.
  // The tests below use the same form.
  EXPECT_EQ(r.err.rfind("error: unrecognized subcommand 'frobnicate'\n", 0), 0u);
}

TEST(Program, TheSwitchOffRefusesEveryCommandButTheBackgroundService) {
  // The false leaves the command line switched off in this data directory, which the tests with a
  // plain DataDir do not do.
  DataDir data(false);
  for (auto args : std::vector<std::vector<std::string>>{{"doctor"}, {"completions", "zsh"}, {"crawls", "list"}}) {
    auto r = data.run(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kSwitchOff);
  }
  // With --json the refusal is an object on stdout. Its kind is null, unlike the NotFound that a
  // missing profile gives further down.
  auto json = data.run({"--json", "doctor"});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.out,
            "{\n  \"error\": {\n    \"kind\": null,\n    \"message\": \"the command line interface is disabled. Enable it "
            "in Brinvalk > Settings > CLI.\"\n  }\n}\n");
  // The background service ends with code 0 and a message of its own, so whoever started it sees a
  // normal stop and not a failure.
  auto serve = data.run({"serve", "--background"});
  EXPECT_EQ(serve.code, 0);
  EXPECT_EQ(serve.err,
            "the command line interface is disabled: the background service stops now. Enable it in Brinvalk > "
            "Settings > CLI.\n");
}

TEST(Program, AnUnusableDataDirectoryLetsOnlyDoctorRun) {
  DataDir data;
  // A regular file stands where a parent directory is needed, so the data directory can be neither
  // made nor opened. Unlike missing permissions, this also holds when the tests run as root.
  auto blocker = data.root() / "file";
  std::ofstream(blocker) << "x";
  auto dir = (blocker / "data").string();
  auto refused = run_cli({"--data-dir", dir, "crawls", "list"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err.rfind("error: cannot open the data directory: ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find(". The switch in Brinvalk > Settings > CLI cannot be checked, so the command is "
                             "refused; fix the data directory (try `brinvalk-cli doctor`).\n"),
            std::string::npos);
  // Doctor still runs, since it is the command the refusal points to, but it warns that the switch
  // was not checked and ends with code 1.
  auto doctor = run_cli({"--data-dir", dir, "doctor"});
  EXPECT_EQ(doctor.code, 1);
  EXPECT_EQ(doctor.err.rfind("warning: the switch in Brinvalk > Settings > CLI was not checked (cannot open the "
                             "data directory: ",
                             0),
            0u)
      << doctor.err;
  // Three lines: nothing more is gathered from a directory that cannot be written.
  EXPECT_EQ(std::count(doctor.out.begin(), doctor.out.end(), '\n'), 3) << doctor.out;
  EXPECT_NE(doctor.out.find("writable       NO ("), std::string::npos);
  auto serve = run_cli({"--data-dir", dir, "serve", "--background"});
  EXPECT_EQ(serve.code, 0);
  EXPECT_EQ(serve.err.rfind("error: cannot open the data directory: ", 0), 0u);
  EXPECT_NE(serve.err.find(". The background service stops now.\n"), std::string::npos);
}

TEST(Program, DoctorReportsTheDataDirectory) {
  DataDir data;
  data.make_crawl("20240101-000000-a", "https://a.example/");
  // The browser search sees a fake system browser only.
  auto bin = data.root() / "bin";
  fs::create_directories(bin);
  // BRINVALK_CHROME points at this file, so the expected text does not depend on the browsers of
  // the machine.
  std::ofstream(bin / "chromium") << "#!/bin/sh\n";
  RunOptions env;
  env.env = {{"BRINVALK_CHROME", (bin / "chromium").string()}};
  auto text = data.run({"doctor"}, env);
  EXPECT_EQ(text.code, 0) << text.err;
  // Compared as a whole, so a new line, another order or a change in the padding of the labels has
  // to be made here as well.
  EXPECT_EQ(text.out, "brinvalk-cli     1.0.2 (linux x86_64)\n"
                      "data dir       " + data.dir().string() + "\n"
                      "writable       yes\n"
                      "crawls         1\n"
                      "plugins        3\n"
                      "schedules      0\n"
                      "mcp            off in settings (port 8765)\n"
                      "chromium       not installed (brinvalk-cli chromium install); system browser " +
                      (bin / "chromium").string() + "\n");
  // The JSON form has the same facts under fixed keys: what is unknown or absent stays in the
  // object as null instead of being left out.
  auto json = data.run({"--json", "doctor"}, env);
  EXPECT_EQ(json.out, "{\n  \"version\": \"1.0.2\",\n  \"os\": \"linux\",\n  \"arch\": \"x86_64\",\n"
                      "  \"data_dir\": \"" + data.dir().string() + "\",\n"
                      "  \"data_dir_exists\": true,\n  \"data_dir_writable\": true,\n  \"write_error\": null,\n"
                      "  \"crawls\": 1,\n  \"plugins\": 3,\n  \"schedules\": 0,\n  \"mcp_enabled\": false,\n"
                      "  \"mcp_port\": 8765,\n  \"chromium\": {\n    \"installed\": false,\n    \"version\": null,\n"
                      "    \"target_version\": \"157.0.8103.38\",\n    \"executable\": null,\n"
                      "    \"install_dir\": \"" + (data.dir() / "chromium").string() + "\",\n"
                      "    \"system_chrome\": \"" + (bin / "chromium").string() + "\",\n"
                      "    \"platform_unsupported\": false,\n    \"installing\": false,\n    \"progress\": null\n  }\n}\n");
  // Doctor tries out writing with a file whose name starts this way; after a successful run it
  // must be gone.
  for (const auto& entry : fs::directory_iterator(data.dir()))
    EXPECT_EQ(entry.path().filename().string().rfind(".brinvalk-doctor-", 0), std::string::npos);
}

TEST(Program, DoctorThatCannotWriteItsProbeLeavesNoProbeBehind) {
  // The shell ignores SIGXFSZ, which survives the exec, so a write over the limit of 0 returns an
  // error instead of killing the program. The limit is set inside the parentheses only, so cat can
  // still fill the output file. The paths are passed as $0 and $1 and so need no quoting in the
  // script.
  DataDir data;
  // No byte may be written to a file: the probe is made, its two bytes are
  // refused. The report goes out through a pipe.
  auto r = run_process({"sh", "-c",
                        "(trap '' XFSZ; ulimit -f 0; exec \"$0\" --data-dir \"$1\" --json doctor 2>&1) | cat",
                        BRINVALK_CLI_PATH, data.dir().string()});
  // Error 27 is EFBIG on Linux, what write() gives once the file size limit is reached.
  EXPECT_NE(r.out.find("\"data_dir_writable\": false,\n  \"write_error\": \"File too large (os error 27)\""),
            std::string::npos)
      << r.out;
  // Making the probe succeeds and only writing to it fails, so the failing path has to remove it
  // too.
  for (const auto& entry : fs::directory_iterator(data.dir()))
    EXPECT_NE(entry.path().filename().string().rfind(".brinvalk-doctor-", 0), 0u) << entry.path();
  // A reader that stopped early (`| head`) leaves the exit code saying so.
  for (const char* form : {"--quiet", "--json"}) {
    // Here stdout is a closed pipe as well. Other commands end with 0 in that case, but doctor has
    // found a fault, and its code 1 must not be lost because nobody reads the report.
    auto piped = run_process({"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" --data-dir \"$1\" \"$2\" doctor",
                              BRINVALK_CLI_PATH, data.dir().string(), form},
                             true);
    EXPECT_EQ(piped.code, 1) << form << ": " << piped.err;
  }
}

// A failure from the service names its kind, here NotFound, while a value refused for --tab has
// the kind null. The message also goes to stderr with --json, so both streams are filled.
TEST(Program, ErrorsCarryTheServiceKindInJson) {
  DataDir data;
  auto r = data.run({"--json", "profiles", "show", "nosuch"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: profile 'nosuch' does not exist\n");
  EXPECT_EQ(r.out, "{\n  \"error\": {\n    \"kind\": \"NotFound\",\n    \"message\": \"profile 'nosuch' does not "
                   "exist\"\n  }\n}\n");
  auto plain = data.run({"--json", "urls", "latest", "--tab", "nope"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.out.find("\"kind\": null"), std::string::npos);
}

// Looks only for the words 'not available' on stderr and not at the exit code: a command may fail
// here for other reasons, such as missing data. The crawl is made so that 'latest' has something
// to refer to.
TEST(Program, EveryCommandIsAvailable) {
  DataDir data;
  data.make_crawl("20260101-000000-s", "https://s.example/");
  for (std::vector<std::string> args : {std::vector<std::string>{"logs", "summary", "latest"},
                                        {"accepted", "list", "latest"},
                                        {"compare", "latest", "latest"},
                                        {"ngrams", "latest"},
                                        {"grade", "latest", "https://s.example/"},
                                        {"cards", "scenarios", "list", "latest"},
                                        {"cards", "runs", "list", "latest"},
                                        {"plugins", "list"},
                                        {"chromium", "status"},
                                        {"schedule", "list"}})
    EXPECT_EQ(data.run(args).err.find("not available"), std::string::npos) << args[0];
}

TEST(Program, CompletionsPrintTheScript) {
  DataDir data;
  auto r = data.run({"completions", "fish"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // Both sides come from the same generator, so this shows that the command prints the script
  // unchanged and adds nothing; it does not judge the script itself.
  EXPECT_EQ(r.out, completion_script(ShellArg::Fish));
}

// The program starts with SIGPIPE at its default, which would kill it at the first write, so
// signal 0 shows that it deals with the closed pipe itself. The three cases are plain text, JSON
// and help.
TEST(Program, ClosedStdoutEndsQuietlyWithCode0) {
  DataDir data;
  for (auto args : std::vector<std::vector<std::string>>{{"completions", "zsh"}, {"--json", "filters"}, {"--help"}}) {
    RunOptions closed;
    closed.closed_stdout = true;
    auto r = data.run(args, closed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
  }
}

// Output that cannot be written is a failure, help and version included.
TEST(Program, StdoutThatCannotBeWrittenFails) {
  DataDir data;
  // The list mixes help and version texts with ordinary output in both forms, since a failed write
  // must be noticed in each. This is the counterpart of the closed pipe above: a reader that left
  // is no failure, a full device is.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"crawl", "--help"}, {"help", "urls"}, {"filters"}, {"--json", "doctor"}}) {
    RunOptions full;
    full.full_stdout = true;
    auto r = data.run(args, full);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.err.rfind("error: cannot write to standard output: ", 0), 0u) << args[0] << ": " << r.err;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
