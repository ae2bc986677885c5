/*
 * Checks word and sentence segmentation against the Unicode conformance files and against small
 * hand-written tables. The conformance path parses a file into texts with expected boundaries,
 * then compares these with what the segmenter returns for each text. The other tests compare
 * segment texts, flags and offsets, and tie the word list to the full segment list, so the two
 * must change together. The conformance files are read from the system at run time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

using namespace brinvalk::core;

namespace {

// The Unicode conformance files of Debian's unicode-data package.
constexpr const char* kWordBreakTest = "/usr/share/unicode/auxiliary/WordBreakTest.txt";
constexpr const char* kSentenceBreakTest = "/usr/share/unicode/auxiliary/SentenceBreakTest.txt";

struct BreakCase {
  int line = 0;
  std::string text;
  // Byte offsets into the UTF-8 text, not code point counts, with both ends included: "÷ 0041 ×
  // 0308 ÷" gives a text of 3 bytes and the boundaries 0 and 3.
  std::vector<std::size_t> boundaries;
};

// "÷ 0041 × 0308 ÷" lines: code points in hex, ÷ a boundary, × none.
std::vector<BreakCase> read_break_cases(const char* path) {
  std::ifstream in(path);
  std::vector<BreakCase> cases;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Cutting at the hash leaves a pure comment line empty, so it adds no case, yet it was already
    // counted and failure messages keep the file's own line numbers.
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream tokens(line);
    BreakCase c;
    c.line = number;
    std::string tok;
    while (tokens >> tok) {
      if (tok == "\xC3\xB7") {
        c.boundaries.push_back(c.text.size());
      } else if (tok != "\xC3\x97") {
        utf8_append(c.text, static_cast<char32_t>(std::stoul(tok, nullptr, 16)));
      }
    }
    if (!c.text.empty()) cases.push_back(std::move(c));
  }
  return cases;
}

template <class Fn>
void check_conformance(const char* path, Fn boundaries_of) {
  auto cases = read_break_cases(path);
  // A file that cannot be opened reads as zero lines, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(cases.size(), 400u) << path << " missing or unreadable";
  for (const auto& c : cases)
    EXPECT_EQ(boundaries_of(c.text), c.boundaries) << path << " line " << c.line;
}

std::vector<std::string> texts(auto range) {
  std::vector<std::string> out;
  for (const auto& seg : range) out.emplace_back(seg.text);
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace

// Every case of both files passes; none is treated differently.
TEST(Segment, WordBreakConformance) { check_conformance(kWordBreakTest, word_boundaries); }
TEST(Segment, SentenceBreakConformance) { check_conformance(kSentenceBreakTest, sentence_boundaries); }

TEST(Segment, Words) {
  struct Case {
    std::string text;
    Strings words;
  } cases[] = {
      {"", {}},
      {"... !? --", {}},
      {"Hello, World!", {"Hello", "World"}},
      {"can't stop", {"can't", "stop"}},
      {"pi is 3.14", {"pi", "is", "3.14"}},
      {"e-mail", {"e", "mail"}},
      {"snake_case x", {"snake_case", "x"}},
      {"Grüße aus Köln", {"Grüße", "aus", "Köln"}},
      // No dictionary: Han and Thai letters are a word each, Katakana runs stay whole.
      {"東京タワー", {"東", "京", "タワー"}},
      {"ไทย ok", {"ไ", "ท", "ย", "ok"}},
      {"née\xCC\x81 x", {"née\xCC\x81", "x"}},
      {"a\xFF" "b", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(words(c.text)), c.words) << c.text;
}

// The words are exactly the segments holding a letter or digit, on every
// conformance text and on ASCII gaps that a following character may join.
TEST(Segment, WordsAreTheAlphanumericSegments) {
  auto cases = read_break_cases(kWordBreakTest);
  ASSERT_GT(cases.size(), 400u);
  // Some literals are split because a hex escape takes in every hex digit after it: a "b" straight
  // after \x85 would become part of the escape.
  std::vector<std::string> extra = {
      "a  \xCD\x85" "b", "a (\xCC\x81x", "x\r\n\xCC\x81y", "end  ", "(x)", " \t\f\vq.r", "a\xE2\x80\x8D b",
      "1 ,2 .a", "\xCD\x85 \xCD\x85",
  };
  for (const auto& e : extra) cases.push_back({0, e, {}});
  for (const auto& c : cases) {
    Strings segments;
    for (const auto& seg : word_segments(c.text))
      if (seg.alphanumeric()) segments.emplace_back(seg.text);
    EXPECT_EQ(texts(words(c.text)), segments) << "line " << c.line << ": " << c.text;
  }
}

TEST(Segment, WordSegmentsCoverTheText) {
  std::string text = "Sale: 20% off — \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD today!";
  Strings all = texts(word_segments(text));
  std::string joined;
  for (const auto& s : all) joined += s;
  // Joined in order, the segments must give back every byte, spaces and punctuation included.
  EXPECT_EQ(joined, text);
  EXPECT_EQ(all, (Strings{"Sale", ":", " ", "20", "%", " ", "off", " ", "—", " ",
                          "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", " ", "today", "!"}));
  auto first = *word_segments(text).begin();
  EXPECT_EQ(first.start, 0u);
  // The end offset is exclusive: "Sale" takes bytes 0 to 3.
  EXPECT_EQ(first.end, 4u);
  EXPECT_TRUE(first.alphabetic);
  EXPECT_FALSE(first.numeric);
}

// The space or line break after a sentence belongs to that sentence, and text of punctuation alone
// gives none.
TEST(Segment, Sentences) {
  struct Case {
    std::string text;
    Strings sentences;
  } cases[] = {
      {"One. Two! Three?", {"One. ", "Two! ", "Three?"}},
      {"...", {}},
      {"See e.g. the list. Then go.", {"See e.g. the list. ", "Then go."}},
      {"It costs 3.50 today.", {"It costs 3.50 today."}},
      {"(Yes.) No.", {"(Yes.) ", "No."}},
      {"Chapter 1\nText.", {"Chapter 1\n", "Text."}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(sentences(c.text)), c.sentences) << c.text;
}

TEST(Segment, CharacterClasses) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'ß'));
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'½'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  // One past the last code point, 0x10FFFF: out-of-range values must answer false.
  EXPECT_FALSE(is_alphanumeric(0x110000));
}
