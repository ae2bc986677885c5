// The parser engine: value sets, similarity, and readings that disagree with
// their definitions.
#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/parser/help.hpp"
#include "cli/parser/parse.hpp"

namespace brinvalk::cli::parser {
namespace {

// The second check ties the definitions to the variant the readings produce: a top-level
// subcommand added to one but not the other makes the counts differ.
TEST(Parser, TreeIsSound) {
  Command root = cli_global_args();
  EXPECT_EQ(check_tree(root), std::vector<std::string>{});
  EXPECT_EQ(root.subcommands.size(), std::variant_size_v<CliCommand>);
}

// Every word of every value set parses to its own member, wherever the set is used.
TEST(Parser, EveryValueSetWordParsesToItsMember) {
  const Command root = cli_global_args();
  // One place where a value set is used: the words typed before the value, the subcommand names
  // leading to the argument's definition, and the argument's id there.
  struct Use {
    std::vector<std::string> words;  // the value goes last
    std::vector<std::string> path;
    std::string id;
  };
  // Words such as n, w, c and p only fill the places before the value under test. For 'cards
  // decide' and 'completions' the value is positional, so no option name stands last.
  const std::vector<Use> uses = {
      {{"crawl", "--mode"}, {"crawl"}, "mode"},
      {{"crawl", "--render"}, {"crawl"}, "render"},
      {{"crawl", "--performance-profile"}, {"crawl"}, "performance_profile"},
      {{"crawl", "--robots"}, {"crawl"}, "robots"},
      {{"crawl", "--export-format"}, {"crawl"}, "export_format"},
      {{"schedule", "add", "n", "--when", "w", "--export-format"}, {"schedule", "add"}, "export_format"},
      {{"export", "c", "--out", "o", "--format"}, {"export"}, "format"},
      {{"bulk-export", "--list", "--format"}, {"bulk-export"}, "format"},
      {{"report", "--list", "--format"}, {"report"}, "format"},
      {{"logs", "import", "c", "p", "--format"}, {"logs", "import"}, "format"},
      {{"ngrams", "c", "--source"}, {"ngrams"}, "source"},
      {{"issues", "c", "--kind"}, {"issues"}, "kind"},
      {{"schedule", "os-task", "7", "--platform"}, {"schedule", "os-task"}, "platform"},
      {{"cards", "decide", "c", "u", "k"}, {"cards", "decide"}, "action"},
      {{"completions"}, {"completions"}, "shell"},
  };
  for (const auto& use : uses) {
    const Command* cmd = &root;
    for (const auto& name : use.path) cmd = cmd->find_subcommand(name);
    ASSERT_NE(cmd, nullptr);
    const Arg* arg = cmd->find_arg(use.id);
    ASSERT_NE(arg, nullptr);
    ASSERT_FALSE(arg->choices.empty());
    // Each run appends one choice to the same prefix. The parsed value must carry that choice's
    // position in the definition, so a set whose order differs from what the parser stores would
    // fail here.
    for (std::size_t i = 0; i < arg->choices.size(); ++i) {
      std::vector<std::string> words = use.words;
      words.emplace_back(arg->choices[i].name);
      SCOPED_TRACE(::testing::PrintToString(words));
      auto m = parse(root, words);
      ASSERT_TRUE(m) << m.error().err;
      Matches* level = &*m;
      // Matches nest as the command line does, one level for each subcommand, so an argument of
      // 'schedule add' is found two levels below the root.
      for (std::size_t d = 0; d < use.path.size(); ++d) level = level->subcommand.get();
      const MatchedArg* ma = level->find(use.id);
      ASSERT_TRUE(ma && ma->values.size() == 1);
      EXPECT_EQ(std::get<Choice>(ma->values.front()).index, i);
    }
  }
}

// A score is the mean of the matched share of each word and the share of matches in the right
// order. For 'js' and 'javascript' that is (2/2 + 2/10 + 2/2) / 3 = 0.73. Case counts, so 'js' and
// 'JS' share nothing.
TEST(Parser, JaroScoresDecideTheTip) {
  EXPECT_NEAR(jaro("ignore-report", "ignore_report"), 0.95, 0.005);
  EXPECT_NEAR(jaro("js", "javascript"), 0.73, 0.005);
  EXPECT_NEAR(jaro("json", "jsonl"), 0.93, 0.005);
  EXPECT_NEAR(jaro("ndjson", "jsonl"), 0.82, 0.005);
  EXPECT_NEAR(jaro("js", "Js"), 0.67, 0.005);
  EXPECT_EQ(jaro("js", "JS"), 0.0);
  EXPECT_EQ(jaro("", ""), 1.0);
  EXPECT_EQ(jaro("", "a"), 0.0);
  EXPECT_EQ(similar_words("jsonl", {"csv", "xlsx", "json", "ndjson", "xml"}),
            (std::vector<std::string>{"json", "ndjson"}));
  // These two lines hold the cutoff between two scores: 0.73 for 'js' earns a tip, 0.67 for 'Js'
  // does not. A change of the limit beyond either one changes which tips users see.
  EXPECT_EQ(similar_words("javascript", {"text", "js"}), std::vector<std::string>{"js"});
  EXPECT_TRUE(similar_words("Js", {"text", "js"}).empty());
}

// Readings that disagree with the definitions fail with a usage error naming
// the argument; the parser itself never produces such a parse result.
TEST(Parser, ReadingErrors) {
  // The matches are built by hand because parse() would not yield them: one argument with a value,
  // and one that is listed but holds none.
  Matches m;
  m.args.push_back(MatchedArg{"present", {true}, true});
  m.args.push_back(MatchedArg{"empty", {}, false});
  {
    Reader r(m);
    // A failed reading does not stop the ones after it. The Reader remembers the failure and
    // finish() hands it out, so the results count only once finish() has succeeded.
    EXPECT_TRUE(r.flag("present"));
    r.flag("no_performance");
    r.text("later");  // the first failure is the one reported
    auto done = r.finish(1);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "the following required argument was not provided: no_performance");
  }
  {
    // Optional and list readings accept missing values: an entry without values reads as nullopt,
    // an absent id as an empty list, and neither makes finish() fail.
    Reader r(m);
    EXPECT_EQ(r.opt_text("empty"), std::nullopt);
    EXPECT_TRUE(r.texts("absent").empty());
    EXPECT_TRUE(r.finish(1));
  }
  {
    Reader r(m);
    std::string name;
    EXPECT_EQ(r.subcommand(&name), nullptr);
    EXPECT_EQ(r.finish(1).error().message, "a subcommand is required but one was not provided");
  }
  m.subcommand_name = "frob";
  m.subcommand = std::make_unique<Matches>();
  EXPECT_EQ(read_cli_command(m).error().message, "the subcommand 'frob' wasn't recognized");

  // The failure arises two levels down, in the matches of 'cards export', and must still come out
  // of the reading of the root. Crawl and formats are filled in so that seller_name is the one
  // reported.
  Matches cards_export;
  cards_export.args.push_back(MatchedArg{"crawl", {std::string("c")}, true});
  cards_export.args.push_back(MatchedArg{"formats", {std::string("md")}, false});
  Matches root;
  root.subcommand_name = "cards";
  root.subcommand = std::make_unique<Matches>();
  root.subcommand->subcommand_name = "export";
  root.subcommand->subcommand = std::make_unique<Matches>(std::move(cards_export));
  EXPECT_EQ(read_cli_command(root).error().message, "the following required argument was not provided: seller_name");
}

// A value of the wrong type ends the process instead of becoming a usage error, since the text
// '9000' under a number is a mismatch in the program and not in what was typed. EXPECT_DEATH runs
// the reading in a child process, so the runner goes on.
TEST(Parser, ReadingAnotherTypeStopsTheProgram) {
  Matches m;
  m.args.push_back(MatchedArg{"port", {std::string("9000")}, true});
  Reader r(m);
  EXPECT_DEATH(r.number("port"), "argument 'port' holds a value of another type");
}

}  // namespace
}  // namespace brinvalk::cli::parser
