#include "labels/text_width.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brinvalk::desktop::ui {
namespace {

// Helvetica's widths straight from the font metrics file, as the oracle.
TEST(TextWidth, AsciiMatchesTheFontMetrics) {
  std::ifstream afm(BRINVALK_AFM);
  ASSERT_TRUE(afm) << BRINVALK_AFM;
  int checked = 0;
  for (std::string line; std::getline(afm, line);) {
    std::istringstream in(line);
    std::string c, semi, wx;
    int code = 0, width = 0;
    if (!(in >> c >> code >> semi >> wx >> width) || c != "C" || code < 0x20 || code > 0x7E) continue;
    std::string one(1, static_cast<char>(code));
    EXPECT_FLOAT_EQ(estimate_text_width(one, 1000.0f), static_cast<float>(width)) << one;
    ++checked;
  }
  EXPECT_EQ(checked, 95);
}

TEST(TextWidth, WideAndOtherCharacters) {
  EXPECT_FLOAT_EQ(estimate_text_width("", 16), 0);
  EXPECT_FLOAT_EQ(estimate_text_width("mi", 10), 10.55f);
  EXPECT_FLOAT_EQ(estimate_text_width("日本", 10), 20);   // wide
  EXPECT_FLOAT_EQ(estimate_text_width("é\t", 10), 12);    // accented letter and control: 600
  EXPECT_FLOAT_EQ(estimate_text_width("\uFF61", 10), 6);  // just past the full-width range
}

TEST(TextWidth, Truncation) {
  EXPECT_EQ(truncate_to_width("short", 10, 1000), "short");
  // "aaaa…" is 28.24 wide (the ellipsis counts 600); with a fifth "a", 33.8.
  EXPECT_EQ(truncate_to_width("aaaaaaaa", 10, 33), "aaaa\u2026");
  // The blank before the cut goes.
  EXPECT_EQ(truncate_to_width("ab cdefgh", 10, 20), "ab\u2026");
  EXPECT_EQ(truncate_to_width("日本語のテキスト", 10, 25), "日\u2026");
  EXPECT_EQ(shorten_text("123456789"), "123456789");
  EXPECT_EQ(shorten_text("1234567890"), "123456789\u2026");
  EXPECT_EQ(shorten_text("ÄÖÜäöüßéèê"), "ÄÖÜäöüßéè\u2026");
}

}  // namespace
}  // namespace brinvalk::desktop::ui
