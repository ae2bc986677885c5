// Command lines the grammar refuses: exact stderr text and exit code 2,
// nothing on stdout.
#include <gtest/gtest.h>

#include "cli_test_util.hpp"

namespace brinvalk::cli::test {
namespace {

// A command line without the program name, and the whole text it must put on stderr. The
// comparison is exact, so a changed space or line break fails the case too.
struct Refusal {
  std::vector<std::string> words;
  std::string err;
};

// The closing lines shared by the messages below. It starts with two line feeds, one to end the
// message's last line and one for the empty line, so the texts in the table end without a line
// feed.
constexpr const char* kMore = "\n\nFor more information, try '--help'.\n";

// Numbers are refused in different words depending on the option. For --port both 65536 and -1 are
// reported as outside 0..=65535, while -1 for --threads is an invalid digit. The large values sit
// one past the limit: 4294967296 is 2^32 for --max-depth, and 18446744073709551616 is 2^64 for
// --max-urls, which is reported as too large for the type and not as out of range.
TEST(UsageErrors, ExactMessages) {
  // The first literal of a message is wrapped in std::string because two character pointers can't
  // be added with +. Some cases differ by little on purpose: "--format=" and a final "--format"
  // give the same message, and "--json" after --render is not taken as its value, though "-1"
  // after --port is. The byte 0xff is printed as the replacement character, ef bf bd in UTF-8.
  // "mcp --port 1" gets no tip about "--", and its usage line shows no positional argument;
  // "accepted remove", which has positionals, does get one.
  const std::vector<Refusal> cases = {
      {{"crawl", "--robots", "ignore_report"},
       std::string("error: invalid value 'ignore_report' for '--robots <ROBOTS>'\n"
                   "  [possible values: respect, ignore, ignore-report]\n"
                   "\n"
                   "  tip: a similar value exists: 'ignore-report'") +
           kMore},
      {{"crawl", "--render", "JS"},
       std::string("error: invalid value 'JS' for '--render <RENDER>'\n"
                   "  [possible values: text, js]") +
           kMore},
      {{"crawl", "--config", "c.json", "--profile", "p"},
       std::string("error: the argument '--config <FILE.json>' cannot be used with '--profile <NAME>'\n"
                   "\n"
                   "Usage: brinvalk-cli crawl --config <FILE.json> [URLS]...") +
           kMore},
      {{"crawl", "--import-name", "n"},
       std::string("error: the following required argument was not provided:\n"
                   "  --import-data <FILE>\n"
                   "\n"
                   "Usage: brinvalk-cli crawl --import-data <FILE> --import-name <NAME> [URLS]...") +
           kMore},
      {{"crawl", "--crawl", "12"},
       std::string("error: the following required argument was not provided:\n"
                   "  --resume\n"
                   "\n"
                   "Usage: brinvalk-cli crawl --resume --crawl <ID|PATH> [URLS]...") +
           kMore},
      {{"serve", "--background", "--no-scheduler"},
       std::string("error: the argument '--background' cannot be used with '--no-scheduler'\n"
                   "\n"
                   "Usage: brinvalk-cli serve --background") +
           kMore},
      {{"crawls", "delete", "-y"},
       std::string("error: the following required argument was not provided:\n"
                   "  <CRAWLS>...\n"
                   "\n"
                   "Usage: brinvalk-cli crawls delete --yes <CRAWLS>...") +
           kMore},
      {{"completions", "Bash"},
       std::string("error: invalid value 'Bash' for '<SHELL>'\n"
                   "  [possible values: bash, elvish, fish, powershell, zsh]\n"
                   "\n"
                   "  tip: a similar value exists: 'bash'") +
           kMore},
      {{"completions", "tcsh"},
       std::string("error: invalid value 'tcsh' for '<SHELL>'\n"
                   "  [possible values: bash, elvish, fish, powershell, zsh]\n"
                   "\n"
                   "  tip: a similar value exists: 'zsh'") +
           kMore},
      {{"export", "c", "--format", "jsonl", "--out", "x"},
       std::string("error: invalid value 'jsonl' for '--format <FORMAT>'\n"
                   "  [possible values: csv, xlsx, json, ndjson, xml]\n"
                   "\n"
                   "  tip: a similar value exists: 'json'") +
           kMore},
      {{"cards", "decide", "c", "u", "k", "accepted"},
       std::string("error: invalid value 'accepted' for '<ACTION>'\n"
                   "  [possible values: accept, reject]\n"
                   "\n"
                   "  tip: a similar value exists: 'accept'") +
           kMore},
      {{"issues", "c", "--kind", "Error"},
       std::string("error: invalid value 'Error' for '--kind <KIND>'\n"
                   "  [possible values: error, notice, improvement]\n"
                   "\n"
                   "  tip: a similar value exists: 'error'") +
           kMore},
      {{"logs", "import", "c", "f.log", "--format="},
       std::string("error: a value is required for '--format <FORMAT>' but none was supplied\n"
                   "  [possible values: auto, combined, w3c]") +
           kMore},
      {{"logs", "import", "c", "f.log", "--format"},
       std::string("error: a value is required for '--format <FORMAT>' but none was supplied\n"
                   "  [possible values: auto, combined, w3c]") +
           kMore},
      {{"crawl", "--render", "--json"},
       std::string("error: a value is required for '--render <RENDER>' but none was supplied\n"
                   "  [possible values: text, js]") +
           kMore},
      {{"crawl", "--robots", "r\xff"},
       std::string("error: invalid value 'r\xef\xbf\xbd' for '--robots <ROBOTS>'\n"
                   "  [possible values: respect, ignore, ignore-report]") +
           kMore},
      {{"mirror", "-P=", "http://127.0.0.1:9/"},
       std::string("error: a value is required for '--directory-prefix <DIR>' but none was supplied") + kMore},
      {{"mirror", "-l=", "http://127.0.0.1:9/"},
       std::string("error: invalid value '' for '--level <N>': cannot parse integer from empty string") + kMore},
      {{"--data-dir=", "doctor"},
       std::string("error: a value is required for '--data-dir <DIR>' but none was supplied") + kMore},
      {{"serve", "--port", "65536"},
       std::string("error: invalid value '65536' for '--port <N>': 65536 is not in 0..=65535") + kMore},
      {{"serve", "--port", "-1"},
       std::string("error: invalid value '-1' for '--port <N>': -1 is not in 0..=65535") + kMore},
      {{"crawl", "--threads", "-1"},
       std::string("error: invalid value '-1' for '--threads <N>': invalid digit found in string") + kMore},
      {{"crawl", "--threads", "8x"},
       std::string("error: invalid value '8x' for '--threads <N>': invalid digit found in string") + kMore},
      {{"crawl", "--threads", ""},
       std::string("error: invalid value '' for '--threads <N>': cannot parse integer from empty string") + kMore},
      {{"crawl", "--max-urls", "18446744073709551616"},
       std::string("error: invalid value '18446744073709551616' for '--max-urls <N>': number too large to fit in "
                   "target type") +
           kMore},
      {{"crawl", "--max-depth", "4294967296"},
       std::string("error: invalid value '4294967296' for '--max-depth <N>': 4294967296 is not in 0..=4294967295") +
           kMore},
      {{"crawl", "--out", "a", "--out", "b"},
       std::string("error: the argument '--out <DIR>' cannot be used multiple times\n"
                   "\n"
                   "Usage: brinvalk-cli crawl [OPTIONS] [URLS]...") +
           kMore},
      {{"crawl", "--sitemap", "--sitemap"},
       std::string("error: the argument '--sitemap' cannot be used multiple times\n"
                   "\n"
                   "Usage: brinvalk-cli crawl [OPTIONS] [URLS]...") +
           kMore},
      {{"sitemap", "c", "--gzip=yes"},
       std::string("error: unexpected value 'yes' for '--gzip' found; no more were expected\n"
                   "\n"
                   "Usage: brinvalk-cli sitemap [OPTIONS] <CRAWL>") +
           kMore},
      {{"--json"},
       std::string("error: 'brinvalk-cli' requires a subcommand but one was not provided\n"
                   "  [subcommands: crawl, export, import-data, cards, logs, bulk-export, report, sitemap, issues, "
                   "urls, compare, ngrams, grade, crawls, profiles, accepted, filters, plugins, chromium, serp, "
                   "mirror, serve, mcp, schedule, run-schedule, completions, doctor, help]\n"
                   "\n"
                   "Usage: brinvalk-cli [OPTIONS] <COMMAND>") +
           kMore},
      {{"crawls", "--json"},
       std::string("error: 'brinvalk-cli crawls' requires a subcommand but one was not provided\n"
                   "  [subcommands: list, delete, rename, help]\n"
                   "\n"
                   "Usage: brinvalk-cli crawls [OPTIONS] <COMMAND>") +
           kMore},
      {{"--json", "frobnicate"},
       std::string("error: unrecognized subcommand 'frobnicate'\n"
                   "\n"
                   "Usage: brinvalk-cli [OPTIONS] <COMMAND>") +
           kMore},
      {{"Crawl"},
       std::string("error: unrecognized subcommand 'Crawl'\n"
                   "\n"
                   "  tip: some similar subcommands exist: 'crawl', 'crawls'\n"
                   "\n"
                   "Usage: brinvalk-cli [OPTIONS] <COMMAND>") +
           kMore},
      {{"compare", "a", "b", "c"},
       std::string("error: unexpected argument 'c' found\n"
                   "\n"
                   "Usage: brinvalk-cli compare [OPTIONS] <A> <B>") +
           kMore},
      {{"mcp", "--port", "1"},
       std::string("error: unexpected argument '--port' found\n"
                   "\n"
                   "Usage: brinvalk-cli mcp [OPTIONS]") +
           kMore},
      {{"accepted", "remove", "c", "r", "--note", "n"},
       std::string("error: unexpected argument '--note' found\n"
                   "\n"
                   "  tip: to pass '--note' as a value, use '-- --note'\n"
                   "\n"
                   "Usage: brinvalk-cli accepted remove [OPTIONS] <CRAWL> <RULE>") +
           kMore},
      // Past `--` the word is a value already: no tip to escape it again.
      {{"accepted", "remove", "c", "--", "r", "--note"},
       std::string("error: unexpected argument '--note' found\n"
                   "\n"
                   "Usage: brinvalk-cli accepted remove [OPTIONS] <CRAWL> <RULE>") +
           kMore},
      // An empty long name is no argument's, not the first positional's.
      {{"crawls", "delete", "--=x"},
       std::string("error: unexpected argument '--' found\n"
                   "\n"
                   "  tip: to pass '--' as a value, use '-- --'\n"
                   "\n"
                   "Usage: brinvalk-cli crawls delete [OPTIONS] <CRAWLS>...") +
           kMore},
      {{"crawls", "list", "--limt", "3"},
       std::string("error: unexpected argument '--limt' found\n"
                   "\n"
                   "  tip: a similar argument exists: '--limit'\n"
                   "\n"
                   "Usage: brinvalk-cli crawls list [OPTIONS]") +
           kMore},
      {{"bulk-export"},
       std::string("error: the following required arguments were not provided:\n"
                   "  <CRAWL>\n"
                   "  <NAMES>...\n"
                   "\n"
                   "Usage: brinvalk-cli bulk-export <CRAWL> <NAMES>...") +
           kMore},
      {{"schedule", "add", "n", "--when", "x", "--profile", "p", "--config", "c", "--mirror", "m"},
       std::string("error: the argument '--profile <NAME>' cannot be used with:\n"
                   "  --config <FILE.json>\n"
                   "  --mirror <COMMAND>\n"
                   "\n"
                   "Usage: brinvalk-cli schedule add --when <SPEC> --profile <NAME> <NAME>") +
           kMore},
  };
  for (const auto& c : cases) {
    // Adds the command line to the failures reported until the end of this pass; without it a
    // failure would not tell which row it came from.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // The checks after this are not fatal, so one wrong message does not hide the rows that
    // follow.
    auto e = parse_exit(c.words);
    EXPECT_EQ(e.code, 2);
    // Refusals must leave stdout empty, so that a script reading the output never takes an error
    // text for data.
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, c.err);
  }
}

// Refusals whose wording is the parser's own; only that they are refused counts.
TEST(UsageErrors, RefusedCommandLines) {
  // The rows cover several kinds of refusal: required words left out, a word too many, values in
  // the wrong case, negative or too large numbers, options that exclude each other, and a flag
  // given a value, as in "--issues-only=1". In "--when every 6h" the option takes just "every",
  // which leaves "6h" as an argument nobody expects. "--yes" is refused by "crawls list" although
  // "crawls delete" has it: an option counts for the command it is typed after. The conflicts of
  // --mirror with --profile and with --config are tried one at a time here, while the table above
  // has all three together.
  const std::vector<std::vector<std::string>> cases = {
      {"export", "c"},                                   // --out missing
      {"export", "c", "--format", "CSV", "--out", "x"},  // values match as written
      {"crawl", "--export-format", "XLSX"},
      {"crawl", "--robots", "Respect"},
      {"crawl", "--render"},
      {"crawl", "--user-agent", "\xff"},  // text must be UTF-8
      {"import-data", "c"},
      {"import-data", "c", "f", "--url-column", "-3"},
      {"logs", "import", "c"},  // at least one path
      {"logs", "summary"},
      {"report"},
      {"bulk-export", "c"},
      {"sitemap"},
      {"compare", "a"},
      {"grade", "c"},
      {"issues", "c", "--limit", "-1"},
      {"crawls", "rename", "a"},
      {"crawls", "rename", "a", "b", "c"},
      {"crawls", "list", "--yes"},
      {"profiles", "show"},
      {"profiles", "save", "n", "--config", "c.json", "--from-crawl", "x"},
      {"accepted", "add", "c"},
      {"accepted", "add", "c", "r", "--url", "a", "--url", "b"},
      {"plugins", "enable"},
      {"plugins", "list", "extra"},
      {"chromium", "install", "--force"},
      {"serp", "Only a title"},
      {"serp", "a", "b", "c"},
      {"filters", "--issues-only=1"},
      {"cards", "list", "c", "--limit", "-1"},
      {"cards", "runs", "show", "c"},
      {"cards", "scenarios", "import", "c"},
      {"cards", "decide", "c", "u", "k", "Accept"},
      {"schedule", "add", "nightly"},
      {"schedule", "add", "--when", "daily 03:00"},
      {"schedule", "add", "n", "--when", "every", "6h"},
      {"schedule", "add", "n", "--when", "x", "--profile", "p", "--mirror", "wget -r u"},
      {"schedule", "add", "n", "--when", "x", "--config", "c.json", "--mirror", "wget -r u"},
      {"schedule", "remove"},
      {"schedule", "run"},
      {"schedule", "os-task", "7", "--platform", "Linux"},
      {"run-schedule"},
      {"completions"},
      {"doctor", "now"},
      {"mirror", "-l", "-1"},
      {"mirror", "--level", "4294967296"},
      {"mirror", "-P", ""},
      {"mirror", "-n"},  // -np works only through the rewrite
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto e = parse_exit(words);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.out, "");
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with "error: " and leaves the rest open.
    EXPECT_EQ(e.err.rfind("error: ", 0), 0u) << e.err;
  }
}

// A command that needs a subcommand and gets nothing after it prints its help instead of an error
// line. It still counts as a refusal: the code is 2 and the text goes to stderr, unlike help that
// was asked for.
TEST(UsageErrors, CommandsAloneAnswerWithTheirHelpOnStderr) {
  // No words at all is the same case for the program itself. A lone "--json" is not: the table of
  // exact messages expects an error about the missing subcommand for it.
  auto root = parse_exit({});
  EXPECT_EQ(root.code, 2);
  EXPECT_EQ(root.out, "");
  // Just the beginning is compared, so a new command or option in the list further down does not
  // break this check.
  EXPECT_EQ(root.err.rfind("Brinvalk: SEO crawler, exporter, website mirror, scheduler and MCP server without a GUI\n\n"
                           "Usage: brinvalk-cli [OPTIONS] <COMMAND>\n",
                           0),
            0u);
  // The place of the option matters. "--json crawls" still prints the help of crawls, because
  // nothing follows the command itself, while "crawls --json" is refused with an error in the
  // table of exact messages.
  const std::vector<std::vector<std::string>> groups = {
      {"cards"},    {"cards", "scenarios"}, {"cards", "runs"},   {"logs"},
      {"crawls"},   {"profiles"},           {"accepted"},        {"plugins"},
      {"chromium"}, {"schedule"},           {"--json", "crawls"}};
  for (const auto& words : groups) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto e = parse_exit(words);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.out, "");
    // The same text as the short help asked for on purpose.
    std::vector<std::string> asked(words);
    // For "cards runs" this asks for "cards runs -h". That call writes to stdout, so its out is
    // compared with the err of the bare command. As the whole text is compared, the two forms
    // can't drift apart, and no help text has to be copied into the test.
    asked.push_back("-h");
    EXPECT_EQ(e.err, parse_exit(asked).out);
  }
}

// The counterpart of the refusals: what was asked for is an answer, so it goes to stdout, stderr
// stays empty and the code is 0.
TEST(UsageErrors, HelpAndVersionGoToStdoutWithCodeZero) {
  // Holds the beginning of the expected output, not all of it, so the option lists can grow
  // without a change here.
  struct Case {
    std::vector<std::string> words;
    std::string out_starts_with;
  };
  // The version line names the last command typed and not the whole path: "crawls list --version"
  // answers "list 0.1.0". At the top level "-h" and "--help" differ, the short text starting with
  // the one-line description and the long one with "Brinvalk command line."; the word "help" gives
  // the long one. The word also works inside a group, where "crawls help rename" describes rename
  // and "schedule help" describes schedule itself.
  const std::vector<Case> cases = {
      {{"--version"}, "brinvalk-cli 0.1.0\n"},
      {{"-V"}, "brinvalk-cli 0.1.0\n"},
      {{"crawls", "list", "--version"}, "list 0.1.0\n"},
      {{"cards", "runs", "-V"}, "runs 0.1.0\n"},
      {{"--help"}, "Brinvalk command line.\n\nProgress goes to stderr"},
      {{"-h"}, "Brinvalk: SEO crawler"},
      {{"help"}, "Brinvalk command line.\n\n"},
      {{"help", "crawls", "delete"},
       "Delete crawls (asks for confirmation unless --yes)\n\n"
       "Usage: brinvalk-cli crawls delete [OPTIONS] <CRAWLS>...\n"},
      {{"schedule", "help"}, "Manage schedules and their OS scheduler tasks\n"},
      {{"crawls", "help", "rename"}, "Rename a crawl (its file stem)\n"},
      {{"help", "help"},
       "Print this message or the help of the given subcommand(s)\n\n"
       "Usage: brinvalk-cli help [COMMAND]...\n"},
      // Help stands where it is typed; later words are not looked at.
      {{"crawl", "--help", "--robots", "bogus"}, "Crawl a site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto e = parse_exit(c.words);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.err, "");
    // The output is added to the message because a failed prefix check would otherwise show just a
    // position.
    EXPECT_EQ(e.out.rfind(c.out_starts_with, 0), 0u) << e.out;
  }
  // Both spellings are compared in full, with no expected text written down: it is enough that
  // they agree.
  EXPECT_EQ(parse_exit({"help", "schedule"}).out, parse_exit({"schedule", "--help"}).out);
  // Asking for help does not excuse an unknown name: this is a usage error with code 2, not help
  // with code 0.
  EXPECT_EQ(parse_exit({"help", "frobnicate"}).code, 2);
}

}  // namespace
}  // namespace brinvalk::cli::test
