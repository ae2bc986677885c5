/*
 * Exercises the text helpers on well-formed and malformed input: lossy UTF-8 decoding, UTF-8
 * validation, ASCII skeletons, the end of an HTML comment and UTF-16 picked by its byte order
 * mark. Tables pair an input with the exact result. The stream test has no table and takes the
 * one-shot lossy_utf8 as its reference, so it relies on the first test for the right answers.
 */
#include "brinvalk/core/text.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core {
namespace {

TEST(LossyUtf8, ReplacesEachByteThatStartsNoSequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  // Literals are split where a hex escape is followed by a letter such as "b" or "A", which the
  // compiler would otherwise read as more hex digits.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82" "A", r + r + "A"},          // cut sequence: one per byte
      {"\xC0\xAF", r + r},                    // overlong
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"end\xE2\x82", "end" + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.want) << c.in;
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(IsValidUtf8, FindsABadSequenceAnywhereInALongAsciiRun) {
  const std::string bad[] = {"\xFF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
  const std::string good[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // Offsets 0 to 20 start the sequence at each position of an eight-byte word and beyond two whole
  // words, so a scan that skips ASCII in blocks has no untested alignment.
  for (std::size_t at = 0; at <= 20; ++at)
    for (std::size_t after : {0, 1, 7, 8, 9}) {
      const std::string before(at, 'a'), tail(after, 'z');
      for (const auto& b : bad) EXPECT_FALSE(is_valid_utf8(before + b + tail)) << at << " " << after;
      for (const auto& g : good) EXPECT_TRUE(is_valid_utf8(before + g + tail)) << at << " " << after;
    }
  EXPECT_TRUE(is_valid_utf8(std::string(64, 'x')));
}

// The first two rows are one text read properly and read with the wrong encoding; both must come
// out alike. A run of non-ASCII characters and escapes of non-ASCII bytes shrinks to one mark,
// however the two are mixed, while ASCII escapes and the cut "%2" stay as written.
TEST(AsciiSkeleton, EveryReadingOfTheSameBytesGivesOne) {
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    std::string text, skeleton;
  } cases[] = {
      {"Caf\u00e9 \u2013 Men\u00fc", "Caf" + mark + " " + mark + " Men" + mark},
      {"Caf\u00c3\u00a9 \u00e2\u20ac\u201c Men\u00c3\u00bc", "Caf" + mark + " " + mark + " Men" + mark},
      {"/caf%C3%A9?q=%e9&r=%41%7E%2", "/caf" + mark + "?q=" + mark + "&r=%41%7E%2"},
      {"/caf%c3\u0106%C2%a9x", "/caf" + mark + "x"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::ascii_skeleton(c.text), c.skeleton) << c.text;
}

TEST(LossyUtf8, PiecesDecodeAsTheirWholeWhereverTheyAreCut) {
  const std::string whole =
      "a\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC \xE2\x82" "A \xFF \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98";
  // Cuts at 0 and at the full size make one piece empty. The text ends inside a four-byte
  // sequence, so its last bytes can only come out through finish().
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    LossyUtf8Stream stream;
    std::string got = stream.decode(std::string_view(whole).substr(0, cut));
    got += stream.decode(std::string_view(whole).substr(cut));
    got += stream.finish();
    EXPECT_EQ(got, lossy_utf8(whole)) << "cut at " << cut;
  }
  LossyUtf8Stream bytes;
  std::string got;
  for (char c : whole) got += bytes.decode(std::string_view(&c, 1));
  EXPECT_EQ(got + bytes.finish(), lossy_utf8(whole));
}

// The end is the index just past ">": "<!-->b" gives 5 because the opening dashes also close. The
// "--!>" form needs two dashes of its own, so "<!--!>" stays open.
TEST(HtmlCommentEnd, TheOpeningDashesMayClose) {
  struct Case {
    std::string_view s;
    std::size_t end;
  } cases[] = {
      {"<!-- a -->b", 10}, {"<!---->b", 7}, {"<!--->b", 6}, {"<!-->b", 5},
      {"x<!-->b", 6},      {"<!-- a --!>b", 11}, {"<!----!>b", 8}, {"<!-- a", std::string_view::npos},
      {"<!--!>b", std::string_view::npos}, {"<!---!>b", std::string_view::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(html_comment_end(c.s, c.s.find("<!--")), c.end) << c.s;
}

TEST(Utf16Text, ByteOrderMarkDecidesTheOrder) {
  // "é" and U+1F600 (a surrogate pair), then an unpaired low surrogate and an odd last byte.
  EXPECT_EQ(utf16_text_by_bom(std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE\x00\xDC" "a", 11)),
            "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  // The length is passed because the text holds zero bytes, where a bare literal would end.
  EXPECT_EQ(utf16_text_by_bom(std::string("\xFE\xFF\x00h\x00i", 6)), "hi");
  EXPECT_EQ(utf16_text_by_bom("\xEF\xBB\xBFhi"), std::nullopt);
  EXPECT_EQ(utf16_text_by_bom("h"), std::nullopt);
}

}  // namespace
}  // namespace brinvalk::core
