#include <gtest/gtest.h>

#include "brinvalk/analysis/serp.hpp"

namespace brinvalk::analysis::serp {
namespace {

TEST(Serp, AdvanceWidths) {
  const std::pair<char32_t, std::uint32_t> cases[] = {
      {'i', 222}, {'W', 944}, {'@', 1015}, {' ', 278}, {'\'', 191}, {'\t', 0}, {127, 0},   {0x301, 0},
      {0xE9, 556}, {0xC9, 667}, {0xC6, 556}, {0x2014, 1000}, {0x4E2D, 1000}, {0x1F600, 1000}, {0x10FFFF, 556},
  };
  for (auto [cp, advance] : cases) EXPECT_EQ(char_advance(cp), advance) << std::hex << static_cast<std::uint32_t>(cp);
}

TEST(Serp, MeasuresAndCutsToThePixelLimit) {
  const core::Thresholds defaults;
  const auto thirty_i = build_serp_preview(std::string(30, 'i'), "", "", defaults);
  EXPECT_EQ(thirty_i.title_px, 133u);  // 30 × 222 × 20 / 1000 = 133.2
  EXPECT_FALSE(thirty_i.title_truncated);

  // 27 "W" at 20 px are 509.76 px; 30 are 566.4.
  EXPECT_FALSE(truncate_to_pixels(std::string(30, 'W'), 567, 20).truncated);
  EXPECT_TRUE(truncate_to_pixels(std::string(30, 'W'), 566, 20).truncated);

  // "aaaa bbbb cccc": the ellipsis needs 20 px; only whole words stay.
  const auto words = truncate_to_pixels("aaaa bbbb cccc dddd", 140, 20);
  EXPECT_EQ(words.text, "aaaa bbbb\u2026");
  EXPECT_TRUE(words.truncated);
  const auto in_word = truncate_to_pixels("a bbbbbbbbbbbbbbbbbbbb", 150, 20);
  EXPECT_EQ(in_word.text, "a bbbbbbbbbb\u2026");  // the only space is in the first half

  const auto cut = build_serp_preview(std::string(80, 'm'), "", "", defaults);
  EXPECT_TRUE(cut.title_truncated);
  EXPECT_EQ(cut.title_px, 1333u);  // the whole title, not the cut one

  EXPECT_EQ(text_width_px("\u4E2D\u6587", 13), 26u);
  EXPECT_EQ(text_width_px("e\u0301\x01", 20), 11u);
}

// 4231496 × 1015 is just above 2^32: a 32-bit sum wraps to 1144 and the
// giant title would read as 23 px wide and be shown uncut.
TEST(Serp, HugeTextStaysWide) {
  const std::string huge(4'231'496, '@');
  EXPECT_NEAR(static_cast<double>(text_width_px(huge, 20)), 85'899'368.0, 64.0);
  EXPECT_TRUE(truncate_to_pixels(huge, 600, 20).truncated);
}

// A cut that falls inside a grapheme would show half a flag, a family
// emoji with a dangling joiner or a letter without its vowel sign: the cut
// goes back to the start of that grapheme.
TEST(Serp, CutsBetweenGraphemes) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string flag = "\U0001F1E9\U0001F1EA";  // two regional indicators, 20 px each
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 82.24 px
  const std::string ki = "\u0915\u093F";  // a letter and its vowel sign, 11.12 px each
  const struct {
    std::string text;
    std::uint32_t limit;
    std::string kept;
  } cases[] = {
      {repeat(flag, 20), 600, repeat(flag, 14)},        // 29 indicators fit
      {repeat(family, 10), 640, repeat(family, 7)},     // and a man and a joiner of the 8th
      {repeat(ki, 40), 611, repeat(ki, 26)},            // and the letter of the 27th
  };
  for (const auto& c : cases) {
    const auto t = truncate_to_pixels(c.text, c.limit, 20);
    EXPECT_TRUE(t.truncated);
    EXPECT_EQ(t.text, c.kept + "\u2026");
  }
}

TEST(Serp, MobileLimitsCutEarlier) {
  core::Thresholds desktop, mobile;
  mobile.title_max_px = 580;
  mobile.desc_max_px = 680;
  const std::string title(26, 'O');  // 404.56 px
  const std::string wide(38, 'O');   // 591.28 px
  EXPECT_FALSE(build_serp_preview(wide, "", "", desktop).title_truncated);
  EXPECT_TRUE(build_serp_preview(wide, "", "", mobile).title_truncated);
  EXPECT_FALSE(build_serp_preview(title, "", "", mobile).title_truncated);
}

TEST(Serp, DisplayUrl) {
  EXPECT_EQ(display_url("https://example.com:8080/a//b/?q=1#x"), "example.com:8080 \u203A a \u203A b");
  EXPECT_EQ(display_url("example.com/shop/item"), "example.com \u203A shop \u203A item");
  EXPECT_EQ(display_url("https://"), "");
  EXPECT_EQ(display_url("https://a.com/x://y"), "a.com \u203A x");
}

}  // namespace
}  // namespace brinvalk::analysis::serp
