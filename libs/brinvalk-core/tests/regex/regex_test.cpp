#include <gtest/gtest.h>

#include "brinvalk/core/regex.hpp"

namespace brinvalk::core {
namespace {

TEST(Regex, AcceptsTheAngleBracketGroupName) {
  struct Case {
    const char* pattern;
    const char* re2;
  };
  const Case cases[] = {
      {"(?<id>\\d+)-(?<slug>[a-z]+)", "(?P<id>\\d+)-(?P<slug>[a-z]+)"},
      {"\\(?<x>", "\\(?<x>"},                    // escaped parenthesis
      {"[(?<x>]", "[(?<x>]"},                    // inside a class
      {"[]](?<a>.)", "[]](?P<a>.)"},             // ']' first in a class is a member
      {"[[:alpha:]](?<a>.)", "[[:alpha:]](?P<a>.)"},
      {"\\Q(?<q>\\E(?<a>.)", "\\Q(?<q>\\E(?P<a>.)"},
      {"(?<=a)b", "(?<=a)b"},                    // look-behind is no group name
  };
  for (const auto& c : cases) EXPECT_EQ(to_re2_syntax(c.pattern), c.re2) << c.pattern;
  ASSERT_TRUE(compile_regex("(?<id>\\d+)"));
}

// RE2's \C matches one byte; a match that ends inside a character gives a
// value that is not UTF-8 text. It is read as any character.
TEST(Regex, ReadsTheByteEscapeAsAnyCharacter) {
  struct Case {
    const char* pattern;
    const char* re2;
  };
  const Case cases[] = {
      {"caf\\C+", "caf(?s:.)+"},
      {"\\\\C", "\\\\C"},                     // an escaped backslash, then the letter
      {"[\\C]", "[\\C]"},                     // inside a class
      {"\\Q\\C\\E\\C", "\\Q\\C\\E(?s:.)"},    // quoted, then the escape
  };
  for (const auto& c : cases) EXPECT_EQ(to_re2_syntax(c.pattern), c.re2) << c.pattern;
  const auto re = compile_regex("caf(\\C)");
  ASSERT_TRUE(re);
  std::string got;
  ASSERT_TRUE(RE2::PartialMatch("caf\u00e9\n", *re, &got));
  EXPECT_EQ(got, "\u00e9");
}

// Deliberate differences from backtracking engines: RE2 runs in linear time,
// so patterns with back-references or look-around do not compile, and its
// shorthand classes are ASCII-only.
TEST(Regex, RefusesConstructsThatNeedBacktracking) {
  for (const char* p : {"(a)\\1", "a(?=b)", "a(?!b)", "(?<=a)b", "(?<!a)b", "(?<n>a)\\k<n>"})
    EXPECT_EQ(compile_regex(p), nullptr) << p;
  const auto word = compile_regex("^\\w+$");
  ASSERT_TRUE(word);
  EXPECT_TRUE(RE2::PartialMatch("abc_1", *word));
  EXPECT_FALSE(RE2::PartialMatch("\u00e9t\u00e9", *word));
  EXPECT_TRUE(RE2::PartialMatch("\u00e9t\u00e9", *compile_regex("^\\pL+$")));
}

TEST(Regex, ExpandsReplacementReferences) {
  const auto re = compile_regex("(?<scheme>https?)://(?<host>[^/]+)(/.*)?");
  ASSERT_TRUE(re);
  struct Case {
    const char* replacement;
    const char* want;
  };
  const Case cases[] = {
      {"$2|$host|${host}", "site.test|site.test|site.test"},
      {"$$1 costs $", "$1 costs $"},
      {"$1a", ""},                 // the group named "1a", which does not exist
      {"${1}a", "httpa"},
      {"$9|$nope|${nope}|", "|||"},  // missing groups insert nothing
      {"$3", ""},                  // a group that did not take part
      {"$-x ${open", "$-x ${open"},  // not references
      {"$01", "http"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(regex_replace_all(*re, "http://site.test", c.replacement), c.want) << c.replacement;
}

TEST(Regex, ReplacesEveryMatchLeftToRight) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* want;
  };
  const Case cases[] = {
      {"^http://", "http://a/http://", "https://", "https://a/http://"},
      {"a", "banana", "o", "bonono"},
      {"(a)(n)?", "banana", "[$2$1]", "b[na][na][a]"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"a*", "baaac", "-", "-b-c-"},  // no empty match where a match just ended
      {"", "\u00e9\u00e9", "|", "|\u00e9|\u00e9|"},  // steps over whole characters
      {"q", "abc", "z", "abc"},
  };
  for (const auto& c : cases) {
    const auto re = compile_regex(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ(regex_replace_all(*re, c.text, c.replacement), c.want) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace brinvalk::core
