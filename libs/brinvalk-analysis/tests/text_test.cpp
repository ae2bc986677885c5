#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "brinvalk/analysis/heuristics.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::text {
namespace {

// ICU's own segmentation, the reference for the fast path.
std::vector<std::pair<std::size_t, std::size_t>> icu_segments(std::string_view s, bool words) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), st)
                                               : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), st));
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &st);
  bi->setText(ut, st);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (int32_t from = bi->first(), to = bi->next(); to != icu::BreakIterator::DONE; from = to, to = bi->next())
    out.emplace_back(from, to);
  bi.reset();
  utext_close(ut);
  return out;
}

bool has_alnum(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = core::utf8_next(s, i);
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto gc = u_charType(static_cast<UChar32>(c));
    if (gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER) return true;
  }
  return false;
}

std::vector<std::string_view> icu_words(std::string_view s) {
  std::vector<std::string_view> out;
  for (auto [b, e] : icu_segments(s, true))
    if (has_alnum(s.substr(b, e - b))) out.push_back(s.substr(b, e - b));
  return out;
}

// The first place where two word lists differ, for a readable failure.
std::string first_difference(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return "word " + std::to_string(i) + ": '" + std::string(a[i]) + "' vs '" + std::string(b[i]) + "'";
  return a.size() == b.size() ? "" : "lengths " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

std::size_t icu_sentences(std::string_view s) {
  std::size_t n = 0;
  for (auto [b, e] : icu_segments(s, false)) n += has_alnum(s.substr(b, e - b));
  return n;
}

// Random texts over characters the fast path handles itself and a few it
// hands to ICU (combining mark, joiners, Thai, CJK, emoji, separators).
TEST(Segmentation, AgreesWithIcuOnRandomText) {
  const std::vector<std::string> alphabet = {
      "a", "b", "Z", "e", "I", "1", "7", " ", " ", " ", ".", ".", ",", ";", ":", "'", "\"", "!", "?", "-", "_",
      "(", ")", "[", "}", "\t", "\n", "\r", "\v", "\f", "/", "@", "#", "$", "%", "&", "*", "+", "=", "<", ">",
      "\u00A0", "\u00E9", "\u00C9", "\u00DF", "\u00FF", "\u00AB", "\u00BB", "\u2018", "\u2019", "\u201C",
      "\u201D", "\u2013", "\u2014", "\u2026", "\u00A9", "\u00AE", "\u2022", "\u00B0",
      "\u0301", "\u200D", "\u200B", "\u0E01", "\u4E2D", "\U0001F600", "\u2029", "\u0085", "\u00B7", "\u00AA",
      "\xFF"};
  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
  for (int round = 0; round < 30000; ++round) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += alphabet[pick(rng)];
    ASSERT_EQ(first_difference(text_words(s), icu_words(s)), "") << '"' << s << '"';
    ASSERT_EQ(count_sentence_segments(s), icu_sentences(s)) << '"' << s << '"';
  }
}

TEST(Segmentation, AgreesWithIcuOnRealText) {
  std::ifstream f("/usr/share/doc/openjdk-17-doc/api/java.base/java/util/Map.html");
  if (!f) GTEST_SKIP() << "openjdk-17-doc is not installed";
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = html_to_text(ss.str());
  EXPECT_EQ(first_difference(text_words(text), icu_words(text)), "");
  EXPECT_EQ(count_sentence_segments(text), icu_sentences(text));
}

TEST(Segmentation, CountsWordsAsTheDefaultBoundariesDo) {
  EXPECT_EQ(text_words("don't stop 3.14 well-known"),
            (std::vector<std::string_view>{"don't", "stop", "3.14", "well", "known"}));
  EXPECT_TRUE(text_words(" ... !! ").empty());
  EXPECT_EQ(count_words("Größe 東京"), text_words("Größe 東京").size());
}

TEST(TextOps, HtmlToTextDropsMarkupAndDecodesTheBasicEntities) {
  EXPECT_EQ(html_to_text("<p>Fish &amp; <b>chips</b></p><script type=x>if (a<b) x();</script>"
                         "<!-- note --><STYLE>p{}</STYLE>\n<span\nclass=x>tail&nbsp;end</span>"),
            "Fish & chips tail end");
  EXPECT_EQ(decode_basic_entities("&amp;lt; &#39;&#x27; &quot; &copy;"), "< '' \" &copy;");
  EXPECT_EQ(html_to_text("a<br>b"), "a b");
}

TEST(TextOps, WhiteSpaceHelpers) {
  EXPECT_EQ(normalise_text("\tFoo  BAR\n"), "foo bar");
  EXPECT_EQ(collapse_whitespace("\u00A0 a \u2003 b \u3000"), "a b");
  EXPECT_TRUE(same_text_ignoring_whitespace("Red  shoes", " Red shoes "));
  EXPECT_FALSE(same_text_ignoring_whitespace("Red shoes", "red shoes"));
  EXPECT_EQ(remove_white_space("width=device-width,\u00A0initial-scale=1\n"), "width=device-width,initial-scale=1");
  EXPECT_EQ(lowercase("ÉCOLE İ"), "école i̇");
  EXPECT_EQ(char_count("héllo"), 5u);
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
