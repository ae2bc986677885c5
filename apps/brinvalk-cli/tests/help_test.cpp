// Every command's help, compared with the reviewed text in tests/data/help.txt.
// BRINVALK_UPDATE_GOLDEN=1 rewrites the file from the program's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/command_tree.hpp"
#include "cli/parser/help.hpp"
#include "cli/parser/parse.hpp"

namespace brinvalk::cli {
namespace {

std::string help_of(const parser::Command& root, std::vector<std::string> words) {
  auto r = parser::parse(root, words);
  if (r || r.error().code != 0) return "<not a help request>\n";
  return r.error().out;
}

void collect(const parser::Command& root, const parser::Command& cmd, std::vector<std::string> words,
             std::string& out) {
  bool differ = parser::has_long_help(cmd);
  for (const char* flag : {"-h", "--help"}) {
    if (!differ && std::string(flag) == "-h") continue;
    std::vector<std::string> line = words;
    line.emplace_back(flag);
    std::string shown = "brinvalk-cli";
    for (const auto& w : line) shown += " " + w;
    out += "=== " + shown + "\n" + help_of(root, line);
  }
  for (const auto& sub : cmd.subcommands) {
    auto next = words;
    next.push_back(sub.name);
    collect(root, sub, next, out);
  }
}

TEST(Help, EveryCommandMatchesTheReviewedText) {
  const parser::Command root = cli_global_args();
  std::string actual;
  collect(root, root, {}, actual);
  const std::string path = std::string(BRINVALK_TEST_DATA) + "/help.txt";
  if (std::getenv("BRINVALK_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  // Compared section by section, so that a failure names the command.
  auto sections = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t next = text.find("\n=== ", pos);
      next = next == std::string::npos ? text.size() : next + 1;
      out.push_back(text.substr(pos, next - pos));
      pos = next;
    }
    return out;
  };
  auto want = sections(expected.str()), got = sections(actual);
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) EXPECT_EQ(got[i], want[i]);
  EXPECT_EQ(got.size(), want.size());
}

}  // namespace
}  // namespace brinvalk::cli
