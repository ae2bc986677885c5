#include <gtest/gtest.h>

#include <random>

#include "brinvalk/core/regex.hpp"

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::text {
namespace {

TEST(TextOps, WordsAreTheDefaultBoundaries) {
  EXPECT_EQ(text_words("don't stop 3.14 well-known"),
            (std::vector<std::string_view>{"don't", "stop", "3.14", "well", "known"}));
  EXPECT_TRUE(text_words(" ... !! ").empty());
  EXPECT_EQ(count_words("Größe, 42!"), 2u);
}

TEST(TextOps, HtmlToTextDropsMarkupAndDecodesTheBasicEntities) {
  EXPECT_EQ(html_to_text("<p>Fish &amp; <b>chips</b></p><script type=x>if (a<b) x();</script>"
                         "<!-- note --><STYLE>p{}</STYLE>\n<span\nclass=x>tail&nbsp;end</span>"),
            "Fish & chips tail end");
  EXPECT_EQ(decode_basic_entities("&amp;lt; &#39;&#x27; &quot; &copy;"), "< '' \" &copy;");
  EXPECT_EQ(html_to_text("a<br>b"), "a b");
}

// The markup removal agrees with its definition by two regular expressions.
TEST(TextOps, HtmlToTextMatchesItsPatterns) {
  const re2::RE2 blocks(R"((?is)<script\b.*?</script>|<style\b.*?</style>|<!--.*?-->)");
  const re2::RE2 tags(R"((?s)<[^>]*>)");
  const std::vector<std::string> pieces = {"<", ">", "script", "SCRIPT", "Style", "style", "/", "!--", "--", "-->",
                                           "</script>", "</STYLE>", "<!--", "a", "_", " ", "\n", "&amp;", "é", "<b>"};
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 30);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += pieces[pick(rng)];
    const std::string expected = collapse_whitespace(
        decode_basic_entities(core::regex_replace_all(tags, core::regex_replace_all(blocks, s, " "), " ")));
    ASSERT_EQ(html_to_text(s), expected) << s;
  }
}

TEST(TextOps, WhiteSpaceHelpers) {
  EXPECT_EQ(normalise_text("\tFoo  BAR\n"), "foo bar");
  EXPECT_EQ(collapse_whitespace("\u00A0 a \u2003 b \u3000"), "a b");
  EXPECT_TRUE(same_text_ignoring_whitespace("Red  shoes", " Red shoes "));
  EXPECT_FALSE(same_text_ignoring_whitespace("Red shoes", "red shoes"));
  EXPECT_EQ(remove_white_space("width=device-width,\u00A0initial-scale=1\n"), "width=device-width,initial-scale=1");
  EXPECT_EQ(lowercase("ÉCOLE İ"), "école i̇");
  EXPECT_EQ(char_count("héllo"), 5u);
  EXPECT_EQ(ascii_digits("ISBN 978-3-16 148410-0"), "9783161484100");
  EXPECT_EQ(ascii_digits("no digits"), "");
  EXPECT_EQ(ascii_digits("\uFF11\uFF12 \u0661 3"), "3");  // full-width and Arabic-Indic digits are not digits here
}

TEST(TextOps, JoinLimitedShowsThreeItemsAndCountsTheRest) {
  struct Case {
    std::vector<std::string> items;
    std::size_t limit;
    std::string joined;
  } cases[] = {
      {{}, 3, ""},
      {{"a", "b", "c"}, 3, "a, b, c"},
      {{"a", "b", "c", "d"}, 3, "a, b, c (+1 more)"},
      {{"a.png", "b.png", "c.png", "d.png", "e.png"}, 3, "a.png, b.png, c.png (+2 more)"},
      {{"a", "b"}, 0, " (+2 more)"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_limited(c.items, c.limit), c.joined);
}

}  // namespace
}  // namespace brinvalk::analysis::text
