// The built program: what it prints and how it exits.
#include <gtest/gtest.h>

#include "cli/completions.hpp"
#include "process.hpp"

namespace brinvalk::cli::test {
namespace {

RunResult cli(std::vector<std::string> args, bool closed_stdout = false) {
  args.insert(args.begin(), BRINVALK_CLI_PATH);
  return run_process(args, closed_stdout);
}

TEST(Program, AloneItPrintsHelpOnStderrWithCode2) {
  auto r = cli({});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, cli({"-h"}).out);
}

TEST(Program, Version) {
  auto root = cli({"--version"});
  EXPECT_EQ(root.code, 0);
  EXPECT_EQ(root.out, "brinvalk-cli 0.1.0\n");
  EXPECT_EQ(cli({"crawls", "list", "--version"}).out, "list 0.1.0\n");
}

TEST(Program, UsageErrorsAreTextOnStderrEvenWithJson) {
  auto r = cli({"--json", "frobnicate"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("error: unrecognized subcommand 'frobnicate'\n", 0), 0u);
}

TEST(Program, ParsedCommandsAreNotImplementedYet) {
  auto r = cli({"crawls", "list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: not implemented yet\n");
  // The wget short forms reach the parser rewritten.
  EXPECT_EQ(cli({"mirror", "https://a.example/", "-np", "-nH"}).err, "error: not implemented yet\n");
}

TEST(Program, CompletionsPrintTheScript) {
  auto r = cli({"completions", "fish"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, completion_script(ShellArg::Fish));
}

TEST(Program, ClosedStdoutEndsQuietlyWithCode0) {
  auto r = cli({"completions", "zsh"}, true);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace brinvalk::cli::test
