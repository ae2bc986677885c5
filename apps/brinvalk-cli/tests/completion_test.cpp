// The completion scripts load in their shells and complete the command tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/completions.hpp"
#include "process.hpp"

namespace brinvalk::cli::test {
namespace {

// Looks in three fixed folders and not along PATH: a shell installed elsewhere counts as absent,
// and its tests are skipped.
bool have(const char* shell) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(dir) + shell)) return true;
  return false;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave the helper and let the test run on. The name has to be a string literal,
// because it is joined to the message at compile time.
#define REQUIRE_SHELL(name) \
  if (!have(name)) GTEST_SKIP() << name " is not installed"

TEST(Completion, BashLoadsAndCompletes) {
  REQUIRE_SHELL("bash");
  TempFile script(completion_script(ShellArg::Bash));
  // With -n bash parses the script without running it, so a syntax error shows up apart from a
  // wrong completion.
  EXPECT_EQ(run_process({"bash", "-n", script.path()}).code, 0);
  // comp does by hand what the shell does at a Tab: it fills COMP_WORDS, points COMP_CWORD at the
  // last word, calls the completion function and prints COMPREPLY on one line. The last argument
  // is the word being typed, '' one not begun yet. `comp brinvalk-cli cr` sets COMP_CWORD to 1 and
  // prints "crawl crawls".
  const std::string body = "source '" + script.path() + "'\n" + R"(
complete -p brinvalk-cli
comp() { COMP_WORDS=("$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMPREPLY=(); _brinvalk_cli brinvalk-cli; echo "${COMPREPLY[*]}"; }
comp brinvalk-cli cr
comp brinvalk-cli crawl --robots ''
comp brinvalk-cli --json crawls ''
comp brinvalk-cli cards scenarios i
comp brinvalk-cli completions z
comp brinvalk-cli help sch
comp brinvalk-cli help crawls ''
comp brinvalk-cli cards help scenarios i
)";
  auto r = run_process({"bash", "-c", body});
  EXPECT_EQ(r.err, "");
  // One line for each query, in the order of the script, after the registration that `complete -p`
  // prints. The third query has --json before the subcommand, which must not hide the subcommands
  // of crawls.
  EXPECT_EQ(r.out,
            "complete -o bashdefault -o default -o nosort -F _brinvalk_cli brinvalk-cli\n"
            "crawl crawls\n"
            "respect ignore ignore-report\n"
            "--data-dir --json -v --verbose -q --quiet -h --help -V --version list delete rename help\n"
            "import\n"
            "zsh\n"
            "schedule\n"
            "list delete rename\n"
            "import\n");
}

TEST(Completion, ZshParses) {
  REQUIRE_SHELL("zsh");
  TempFile script(completion_script(ShellArg::Zsh));
  auto r = run_process({"zsh", "-n", script.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Loads under compinit and registers itself for the command.
  auto loaded = run_process(
      {"zsh", "-fc",
       "autoload -U compinit; compinit -u -D; source '" + script.path() + "'; print -r -- ${_comps[brinvalk-cli]}"});
  // -f skips the user's startup files, -D writes no dump file and -u accepts the completion
  // folders without asking, so the run neither depends on the account nor stops at a question.
  EXPECT_EQ(loaded.out, "_brinvalk-cli\n") << loaded.err;
}

// An interactive zsh under a pseudo-terminal completes the typed words; the
// read waits for the last name the completion lists, not for a time.
TEST(Completion, ZshCompletesTheSubcommandPathOfHelp) {
  REQUIRE_SHELL("zsh");
  REQUIRE_SHELL("timeout");
  TempFile script(completion_script(ShellArg::Zsh));
  // The typed command spells RE''ADY, which prints as READY: the pattern *READY* therefore matches
  // the output and not the echo of the command. The menu and ambiguity options are off so that one
  // Tab lists the names, and -n sends the line without a newline, which leaves the Tab as the last
  // key.
  TempFile driver("zmodload zsh/zpty\n"
                  "zpty z zsh -f -i\n"
                  "zpty -w z \"PROMPT='>'; autoload -U compinit; compinit -u -D; source '" +
                  script.path() +
                  "'; unsetopt listambiguous automenu menucomplete; print RE''ADY\"\n"
                  "zpty -r z junk '*READY*'\n"
                  "zpty -w -n z 'brinvalk-cli help cards scenarios '$'\\t'\n"
                  "zpty -r z out '*list*'\n"
                  "print -r -- \"$out\"\n"
                  "zpty -d z\n");
  RunOptions options;
  // The inner shell edits its line interactively and needs a terminal type, which a test run
  // without a terminal may not have.
  options.env = {{"TERM", "xterm"}};
  // If the last name never appears, the read in the driver keeps waiting; timeout then ends it
  // after 20 seconds with code 124, and the check of the code fails.
  auto r = run_process({"timeout", "20", "zsh", "-f", driver.path()}, options);
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* name : {"export", "import", "list"}) EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("decide"), std::string::npos) << r.out;
}

TEST(Completion, FishParsesAndCompletes) {
  REQUIRE_SHELL("fish");
  TempFile script(completion_script(ShellArg::Fish));
  auto r = run_process({"fish", "--no-execute", script.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  auto c = run_process(
      {"fish", "--no-config", "-c",
       "source '" + script.path() +
           "'; complete -C 'brinvalk-cli crawl --robots '; complete -C 'brinvalk-cli --json crawls r'; "
           "complete -C 'brinvalk-cli cards scenarios list --l'; complete -C 'brinvalk-cli cards list --l'; "
           "complete -C 'brinvalk-cli help cards scenarios i'; complete -C 'brinvalk-cli crawls help r'"});
  EXPECT_EQ(c.err, "");
  // The queries for `cards scenarios list --l` and `cards list --l` share a single --limit line:
  // one of them yields nothing, so the script has to tell the two commands apart by their whole
  // path. A tab parts a candidate from its description.
  EXPECT_EQ(c.out,
            "ignore\n"
            "ignore-report\tIgnore robots.txt but report what it would have blocked\n"
            "respect\n"
            "rename\tRename a crawl (its file stem)\n"
            "--limit\tPage size (default 100)\n"
            "import\n"
            "rename\n");
}

TEST(Completion, ElvishCompletes) {
  REQUIRE_SHELL("elvish");
  TempFile script(completion_script(ShellArg::Elvish));
  // The editor's namespace exists only interactively; a stand-in receives the completer.
  TempFile driver(
      "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
      "&complex-candidate~={|text &display=''| put $text}])\n"
      "eval (slurp < '" +
      script.path() +
      "') &ns=(ns [&edit:=$edit:])\n"
      "put ($edit:completion:arg-completer[brinvalk-cli] brinvalk-cli crawls '')\n"
      "put ($edit:completion:arg-completer[brinvalk-cli] brinvalk-cli frob nicate '')\n"
      "put ($edit:completion:arg-completer[brinvalk-cli] brinvalk-cli help cards '')\n");
  auto r = run_process({"elvish", "-norc", driver.path()});
  // An uncaught exception would make the code non-zero, so this also covers the query with the
  // unknown words frob and nicate.
  EXPECT_EQ(r.code, 0) << r.err;
  // put prints one value to a line behind a marker, hence the search for a name with its line
  // break instead of a comparison of the whole output.
  EXPECT_NE(r.out.find("list\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rename\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scenarios\n"), std::string::npos) << r.out;
}

// After an option that takes a value set, its words and nothing else.
TEST(Completion, ElvishOffersTheWordsOfAValueSet) {
  REQUIRE_SHELL("elvish");
  TempFile script(completion_script(ShellArg::Elvish));
  TempFile driver(
      "var edit: = (ns [&completion:=(ns [&arg-completer=[&]]) "
      "&complex-candidate~={|text &display=''| put $text}])\n"
      "eval (slurp < '" +
      script.path() +
      "') &ns=(ns [&edit:=$edit:])\n"
      "var c = $edit:completion:arg-completer[brinvalk-cli]\n"
      "echo ($c brinvalk-cli crawl --robots '')\n"
      "echo ($c brinvalk-cli logs import latest --format '')\n"
      "echo ($c brinvalk-cli schedule os-task 7 --platform '')\n");
  auto r = run_process({"elvish", "-norc", driver.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  // echo joins the candidates of a call with spaces, one line to a call. Comparing the whole text
  // also fails when an option or a subcommand is offered beside the words.
  EXPECT_EQ(r.out,
            "respect ignore ignore-report\n"
            "auto combined w3c\n"
            "macos windows linux\n");
}

TEST(Completion, PowerShellNamesEveryCommandPath) {
  // Reads the script as text and starts no shell, so this test needs no PowerShell and is not
  // skipped without one. A command path is its words joined by semicolons.
  const std::string script = completion_script(ShellArg::Powershell);
  for (const char* key : {"'brinvalk-cli'", "'brinvalk-cli;cards;scenarios;import'", "'brinvalk-cli;schedule;os-task'",
                          "'brinvalk-cli;help;cards;scenarios'", "'brinvalk-cli;cards;help;runs'"})
    EXPECT_NE(script.find(key), std::string::npos) << key;
  // Only the words that name a subcommand lead down the tree, positionals being passed over.
  EXPECT_NE(script.find("        'brinvalk-cli;cards;scenarios;import' = $true\n"), std::string::npos);
  // The words of a value set follow the option that takes them.
  EXPECT_NE(script.find("        'brinvalk-cli;logs;import;--format' {\n"
                        "            [CompletionResult]::new('auto', 'auto', [CompletionResultType]::ParameterValue,"),
            std::string::npos);
  // Single quotes inside texts are doubled.
  EXPECT_NE(script.find("'Print help (see more with ''--help'')'"), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::cli::test
