/*
 * Cuts UTF-8 text into words and sentences by the Unicode text segmentation rules, and finds
 * grapheme limits through ICU. A table built from ICU data on first use gives a code point one
 * byte of class and flags per rule set. The two segmenters walk the text with these bytes: a
 * consume step updates the state, a boundary test compares that state with the next character, and
 * the ASCII shortcuts must leave the state as the slow path would. Position and state carry over
 * between calls, so a segment starts where the last one ended with its left context known.
 */
#include "brinvalk/core/segment.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucpmap.h>
#include <unicode/uset.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace brinvalk::core {
namespace {

// Word_Break classes as the rules below use them; 0 stands for "no character".
enum Wb : std::uint8_t {
  // No character maps to this: it marks the start of the text in the state and the end of the text
  // in lookahead.
  kWbNone,
  kWbOther,
  kWbCR,
  kWbLF,
  kWbNewline,
  kWbExtend,
  kWbZWJ,
  kWbRI,
  kWbFormat,
  kWbKatakana,
  kWbHebrew,
  kWbALetter,
  kWbSingleQuote,
  kWbDoubleQuote,
  kWbMidNumLet,
  kWbMidLetter,
  kWbMidNum,
  kWbNumeric,
  kWbExtendNumLet,
  // Must stay last, because kWbCount is derived from it. The 20 values fit the 5 bits that wb_of
  // keeps.
  kWbWSegSpace,
};

enum Sb : std::uint8_t {
  kSbNone,
  kSbOther,
  kSbCR,
  kSbLF,
  kSbExtend,
  kSbSep,
  kSbFormat,
  kSbSp,
  kSbLower,
  kSbUpper,
  kSbOLetter,
  kSbNumeric,
  kSbATerm,
  kSbSContinue,
  kSbSTerm,
  // Value 15, the highest that fits the 4 bits sb_of keeps; one more class would need a wider
  // mask.
  kSbClose,
};

// One byte per code point and rule set. Word byte: Word_Break in bits 0-4,
// Extended_Pictographic bit 5; sentence byte: Sentence_Break in bits 0-3.
// Both: Alphabetic bit 6, general category Nd/Nl/No bit 7.
constexpr std::uint8_t kExtPict = 1u << 5;
constexpr std::uint8_t kAlpha = 1u << 6;
constexpr std::uint8_t kNumber = 1u << 7;

inline std::uint8_t wb_of(std::uint8_t p) { return p & 0x1F; }
inline std::uint8_t sb_of(std::uint8_t p) { return p & 0x0F; }

std::uint8_t wb_from_icu(std::uint32_t v) {
  switch (v) {
    case U_WB_CR: return kWbCR;
    case U_WB_LF: return kWbLF;
    case U_WB_NEWLINE: return kWbNewline;
    case U_WB_EXTEND: return kWbExtend;
    case U_WB_ZWJ: return kWbZWJ;
    case U_WB_REGIONAL_INDICATOR: return kWbRI;
    case U_WB_FORMAT: return kWbFormat;
    case U_WB_KATAKANA: return kWbKatakana;
    case U_WB_HEBREW_LETTER: return kWbHebrew;
    case U_WB_ALETTER: return kWbALetter;
    case U_WB_SINGLE_QUOTE: return kWbSingleQuote;
    case U_WB_DOUBLE_QUOTE: return kWbDoubleQuote;
    case U_WB_MIDNUMLET: return kWbMidNumLet;
    case U_WB_MIDLETTER: return kWbMidLetter;
    case U_WB_MIDNUM: return kWbMidNum;
    case U_WB_NUMERIC: return kWbNumeric;
    case U_WB_EXTENDNUMLET: return kWbExtendNumLet;
    case U_WB_WSEGSPACE: return kWbWSegSpace;
    default: return kWbOther;  // includes the retired emoji classes, which no character has
  }
}

std::uint8_t sb_from_icu(std::uint32_t v) {
  switch (v) {
    case U_SB_CR: return kSbCR;
    case U_SB_LF: return kSbLF;
    case U_SB_EXTEND: return kSbExtend;
    case U_SB_SEP: return kSbSep;
    case U_SB_FORMAT: return kSbFormat;
    case U_SB_SP: return kSbSp;
    case U_SB_LOWER: return kSbLower;
    case U_SB_UPPER: return kSbUpper;
    case U_SB_OLETTER: return kSbOLetter;
    case U_SB_NUMERIC: return kSbNumeric;
    case U_SB_ATERM: return kSbATerm;
    case U_SB_SCONTINUE: return kSbSContinue;
    case U_SB_STERM: return kSbSTerm;
    case U_SB_CLOSE: return kSbClose;
    default: return kSbOther;
  }
}

// Blocks of 128 code points divide the code space into 0x110000 / 128 = 8704 blocks.
constexpr std::uint32_t kBlockBits = 7;
constexpr std::uint32_t kBlockSize = 1u << kBlockBits;
constexpr std::uint32_t kCodeSpace = 0x110000;

// Two-stage lookup tables built once from ICU's property data; both rule
// sets share the block index.
struct PropertyTable {
  std::array<std::uint8_t, 128> word_ascii{};
  std::array<std::uint8_t, 128> sentence_ascii{};
  std::vector<std::uint32_t> block_offset;  // per block of 128 code points
  std::vector<std::uint8_t> word_data;
  std::vector<std::uint8_t> sentence_data;

  // Position of a code point in the two data vectors. U+00E9 lies in block 1 at place 105, so the
  // result is block_offset[1] + 105. Values past the code space read as U+FFFD.
  std::size_t index(char32_t cp) const {
    if (cp >= kCodeSpace) cp = 0xFFFD;
    return block_offset[cp >> kBlockBits] + (cp & (kBlockSize - 1));
  }
  std::uint8_t word(char32_t cp) const { return cp < 128 ? word_ascii[cp] : word_data[index(cp)]; }
  std::uint8_t sentence(char32_t cp) const {
    return cp < 128 ? sentence_ascii[cp] : sentence_data[index(cp)];
  }
};

template <class Fill>
void for_each_map_range(UProperty prop, Fill fill) {
  UErrorCode ec = U_ZERO_ERROR;
  const UCPMap* map = u_getIntPropertyMap(prop, &ec);
  // If the map can't be had, the code points are asked one by one, which is slower but hands over
  // the same values.
  if (U_FAILURE(ec) || map == nullptr) {
    for (UChar32 c = 0; c < static_cast<UChar32>(kCodeSpace); ++c)
      fill(c, c, static_cast<std::uint32_t>(u_getIntPropertyValue(c, prop)));
    return;
  }
  UChar32 start = 0;
  std::uint32_t value = 0;
  for (;;) {
    // Gives the last code point of the run sharing one value, or a negative number once start is
    // past U+10FFFF, which ends the loop.
    UChar32 end = ucpmap_getRange(map, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
    if (end < 0) break;
    fill(start, end, value);
    start = end + 1;
  }
}

template <class Fill>
void for_each_set_range(UProperty prop, Fill fill) {
  UErrorCode ec = U_ZERO_ERROR;
  const USet* set = u_getBinaryPropertySet(prop, &ec);
  if (U_FAILURE(ec) || set == nullptr) {
    for (UChar32 c = 0; c < static_cast<UChar32>(kCodeSpace); ++c)
      if (u_hasBinaryProperty(c, prop)) fill(c, c);
    return;
  }
  int32_t n = uset_getItemCount(set);
  for (int32_t i = 0; i < n; ++i) {
    UChar32 a = 0, b = 0;
    UErrorCode e2 = U_ZERO_ERROR;
    if (uset_getItem(set, i, &a, &b, nullptr, 0, &e2) != 0) continue;  // strings: none here
    fill(a, b);
  }
}

// Fills one flat byte per code point for each rule set, then stores equal blocks once. The passes
// OR in bits that don't overlap, so their order doesn't matter.
PropertyTable build_table() {
  std::vector<std::uint8_t> word(kCodeSpace, 0);
  std::vector<std::uint8_t> sentence(kCodeSpace, 0);
  for_each_map_range(UCHAR_WORD_BREAK, [&](UChar32 a, UChar32 b, std::uint32_t v) {
    auto cls = wb_from_icu(v);
    for (UChar32 c = a; c <= b; ++c) word[c] |= cls;
  });
  for_each_map_range(UCHAR_SENTENCE_BREAK, [&](UChar32 a, UChar32 b, std::uint32_t v) {
    auto cls = sb_from_icu(v);
    for (UChar32 c = a; c <= b; ++c) sentence[c] |= cls;
  });
  for_each_map_range(UCHAR_GENERAL_CATEGORY, [&](UChar32 a, UChar32 b, std::uint32_t v) {
    if (v != U_DECIMAL_DIGIT_NUMBER && v != U_LETTER_NUMBER && v != U_OTHER_NUMBER) return;
    for (UChar32 c = a; c <= b; ++c) word[c] |= kNumber, sentence[c] |= kNumber;
  });
  for_each_set_range(UCHAR_ALPHABETIC, [&](UChar32 a, UChar32 b) {
    for (UChar32 c = a; c <= b; ++c) word[c] |= kAlpha, sentence[c] |= kAlpha;
  });
  for_each_set_range(UCHAR_EXTENDED_PICTOGRAPHIC, [&](UChar32 a, UChar32 b) {
    for (UChar32 c = a; c <= b; ++c) word[c] |= kExtPict;
  });

  PropertyTable t;
  for (std::size_t c = 0; c < 128; ++c) t.word_ascii[c] = word[c], t.sentence_ascii[c] = sentence[c];
  std::unordered_map<std::string, std::uint32_t> seen;
  t.block_offset.resize(kCodeSpace / kBlockSize);
  for (std::uint32_t blk = 0; blk < kCodeSpace / kBlockSize; ++blk) {
    const auto* w = word.data() + blk * kBlockSize;
    const auto* s = sentence.data() + blk * kBlockSize;
    // The key holds the word and sentence bytes of the block together, 256 in all, so blocks are
    // shared only when both agree and a single offset serves both vectors.
    std::string key(reinterpret_cast<const char*>(w), kBlockSize);
    key.append(reinterpret_cast<const char*>(s), kBlockSize);
    // The offset is the size before the insert below. For a block seen before, emplace keeps the
    // earlier entry, and its offset is reused.
    auto [it, added] = seen.emplace(std::move(key), static_cast<std::uint32_t>(t.word_data.size()));
    if (added) {
      t.word_data.insert(t.word_data.end(), w, w + kBlockSize);
      t.sentence_data.insert(t.sentence_data.end(), s, s + kBlockSize);
    }
    t.block_offset[blk] = it->second;
  }
  return t;
}

const PropertyTable& table() {
  // Initialised once, by the first caller; the language makes concurrent callers wait until it is
  // done.
  static const PropertyTable t = build_table();
  return t;
}

// Decodes the code point at s[i] (not ASCII); invalid bytes read as U+FFFD
// of length 1.
char32_t decode_multibyte(std::string_view s, std::size_t i, std::size_t& len) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t cp;
  char32_t min;
  // Set before any check, so that each early return leaves a length of 1 and the caller resumes at
  // the very next byte.
  len = 1;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (i + n > s.size()) return 0xFFFD;
  for (std::size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are refused: C0 80 decodes to 0, below the
  // minimum of 0x80. E2 82 AC passes as U+20AC with length 3.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

inline std::uint8_t word_props_at(const PropertyTable& t, std::string_view s, std::size_t i,
                                  std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return t.word_ascii[b];
  }
  return t.word_data[t.index(decode_multibyte(s, i, len))];
}

inline std::uint8_t sentence_props_at(const PropertyTable& t, std::string_view s, std::size_t i,
                                      std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return t.sentence_ascii[b];
  }
  return t.sentence_data[t.index(decode_multibyte(s, i, len))];
}

inline bool is_ah(std::uint8_t c) { return c == kWbALetter || c == kWbHebrew; }
inline bool is_mid_letter_q(std::uint8_t c) {
  return c == kWbMidLetter || c == kWbMidNumLet || c == kWbSingleQuote;
}
inline bool is_mid_num_q(std::uint8_t c) {
  return c == kWbMidNum || c == kWbMidNumLet || c == kWbSingleQuote;
}
inline bool is_wb_newline(std::uint8_t c) { return c == kWbCR || c == kWbLF || c == kWbNewline; }
inline bool is_wb_ignorable(std::uint8_t c) { return c == kWbExtend || c == kWbFormat || c == kWbZWJ; }
inline bool is_para_sep(std::uint8_t c) { return c == kSbSep || c == kSbCR || c == kSbLF; }

// Word_Break class of the first character at or after `from` that the word
// rules do not fold into its predecessor.
std::uint8_t next_effective_wb(const PropertyTable& t, std::string_view s, std::size_t from) {
  while (from < s.size()) {
    std::size_t len;
    auto cls = wb_of(word_props_at(t, s, from, len));
    if (!is_wb_ignorable(cls)) return cls;
    from += len;
  }
  return kWbNone;
}

// Whether a Lower follows before any OLetter, Upper, ParaSep, ATerm or STerm.
bool lower_follows(const PropertyTable& t, std::string_view s, std::size_t from) {
  while (from < s.size()) {
    std::size_t len;
    auto cls = sb_of(sentence_props_at(t, s, from, len));
    // Classes not listed are passed over, digits and spaces included, so the scan may run to the
    // end of the text.
    switch (cls) {
      case kSbLower: return true;
      case kSbOLetter:
      case kSbUpper:
      case kSbSep:
      case kSbCR:
      case kSbLF:
      case kSbATerm:
      case kSbSTerm: return false;
      default: break;
    }
    from += len;
  }
  return false;
}

}  // namespace

namespace {

// What the word rules say about a pair of classes (left, right) that no
// line-break, Extend/Format/ZWJ or emoji rule has decided: break, keep
// together, or look at the characters around the pair.
enum PairAction : std::uint8_t { kBreak, kKeep, kContext };

constexpr std::uint8_t kWbCount = kWbWSegSpace + 1;

constexpr std::uint8_t pair_action(std::uint8_t l, std::uint8_t x) {
  // is_ah and its companions above are not constexpr, so the table built at compile time needs its
  // own copies of these tests; the two sets must agree.
  auto ah = [](std::uint8_t c) { return c == kWbALetter || c == kWbHebrew; };
  auto mid_letter_q = [](std::uint8_t c) {
    return c == kWbMidLetter || c == kWbMidNumLet || c == kWbSingleQuote;
  };
  auto mid_num_q = [](std::uint8_t c) {
    return c == kWbMidNum || c == kWbMidNumLet || c == kWbSingleQuote;
  };
  if (ah(l) && ah(x)) return kKeep;
  // Must precede the ah and mid-letter test below: a Hebrew letter keeps a single quote whether or
  // not a letter follows.
  if (l == kWbHebrew && x == kWbSingleQuote) return kKeep;
  if (l == kWbNumeric && x == kWbNumeric) return kKeep;
  if (ah(l) && x == kWbNumeric) return kKeep;
  if (l == kWbNumeric && ah(x)) return kKeep;
  if (l == kWbKatakana && x == kWbKatakana) return kKeep;
  if (x == kWbExtendNumLet && (ah(l) || l == kWbNumeric || l == kWbKatakana || l == kWbExtendNumLet))
    return kKeep;
  if (l == kWbExtendNumLet && (ah(x) || x == kWbNumeric || x == kWbKatakana)) return kKeep;
  if (ah(l) && mid_letter_q(x)) return kContext;          // letter (mid) letter, looking ahead
  if (mid_letter_q(l) && ah(x)) return kContext;          // letter (mid) letter, looking back
  if (l == kWbHebrew && x == kWbDoubleQuote) return kContext;
  if (l == kWbDoubleQuote && x == kWbHebrew) return kContext;
  if (l == kWbNumeric && mid_num_q(x)) return kContext;   // digit (mid) digit, looking ahead
  if (mid_num_q(l) && x == kWbNumeric) return kContext;   // digit (mid) digit, looking back
  if (l == kWbRI && x == kWbRI) return kContext;
  return kBreak;
}

struct PairTable {
  std::uint8_t action[kWbCount][kWbCount];
};

constexpr PairTable make_pair_table() {
  PairTable t{};
  for (std::uint8_t l = 0; l < kWbCount; ++l)
    for (std::uint8_t x = 0; x < kWbCount; ++x) t.action[l][x] = pair_action(l, x);
  return t;
}

constexpr PairTable kPairs = make_pair_table();

// Setting bit 0x20 folds upper case to lower, and anything below 'a' wraps to a large unsigned
// value, so one comparison covers both ends: '@' gives 255.
inline bool is_ascii_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
inline bool is_ascii_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

}  // namespace

bool WordSegmenter::next(TextSegment& out) { return advance(out, false); }
// Leaves out segments with no alphabetic or numeric character, such as spaces and punctuation.
bool WordSegmenter::next_word(TextSegment& out) { return advance(out, true); }

bool WordSegmenter::advance(TextSegment& out, bool words_only) {
  const auto& t = table();
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t pos = pos_;
  std::size_t start = pos;
  bool alpha = false;
  bool number = false;
  // raw is the class of the last character, l that of the last one not folded into its
  // predecessor, and l2 the one before l; ri_run counts the regional indicators in a row. The work
  // is done on locals, which are stored back when a segment is returned.
  std::uint8_t raw = prev_raw_;
  std::uint8_t l = prev_eff_;
  std::uint8_t l2 = prev2_eff_;
  std::uint32_t ri_run = ri_run_;

  auto consume = [&](std::uint8_t p, std::size_t len) {
    std::uint8_t cls = wb_of(p);
    alpha |= (p & kAlpha) != 0;
    number |= (p & kNumber) != 0;
    pos += len;
    // Extend, Format and ZWJ belong to the character before them, except
    // at the start of the text and after a line break.
    if (is_wb_ignorable(cls) && raw != kWbNone && !is_wb_newline(raw)) {
      raw = cls;
      return;
    }
    l2 = l;
    l = cls;
    ri_run = cls == kWbRI ? ri_run + 1 : 0;
    raw = cls;
  };

  // Whether a boundary falls before the character with properties p at pos.
  auto breaks_before = [&](std::uint8_t p, std::size_t len) {
    const std::uint8_t x = wb_of(p);
    // Line breaks come first, since they split from everything but the LF of a CR LF pair, even
    // from an Extend that would otherwise join.
    if (is_wb_newline(raw) || is_wb_newline(x)) return !(raw == kWbCR && x == kWbLF);
    if (is_wb_ignorable(x)) return false;
    // Tests raw, not l: a ZWJ is folded into the character before it, so l doesn't show it. This
    // keeps joined emoji in one segment.
    if (raw == kWbZWJ && (p & kExtPict)) return false;
    // Again raw, so that a space, an Extend and another space break before the second space.
    if (raw == kWbWSegSpace && x == kWbWSegSpace) return false;
    switch (kPairs.action[l][x]) {
      case kBreak: return true;
      case kKeep: return false;
      default: break;
    }
    // These tests look back, the ones after the indicator test look ahead. In "3.5" the dot stays
    // because a digit follows it, and the 5 stays because l2 is the digit before the dot; in "3. "
    // the dot splits off.
    if (is_ah(l2) && is_mid_letter_q(l) && is_ah(x)) return false;
    if (l2 == kWbHebrew && l == kWbDoubleQuote && x == kWbHebrew) return false;
    if (l2 == kWbNumeric && is_mid_num_q(l) && x == kWbNumeric) return false;
    // Indicators pair up from the left: before the third of four ri_run is 2, a break, and before
    // the fourth it is 3, no break. The count goes on across segments.
    if (l == kWbRI) return (ri_run & 1) == 0;
    if (is_ah(l) && is_mid_letter_q(x) && is_ah(next_effective_wb(t, text, pos + len))) return false;
    if (l == kWbHebrew && x == kWbDoubleQuote && next_effective_wb(t, text, pos + len) == kWbHebrew)
      return false;
    if (l == kWbNumeric && is_mid_num_q(x) && next_effective_wb(t, text, pos + len) == kWbNumeric)
      return false;
    return true;
  };

  std::size_t len = 0;
next_segment:
  // Words only: ASCII spaces, line breaks and symbols between words are
  // skipped by their class alone, where no following character can join
  // them (the rules then break after them). The state moves as consume()
  // would move it.
  while (words_only && pos < n) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) break;
    const std::uint8_t cls = wb_of(t.word_ascii[c]);
    std::size_t end = pos + 1;
    if (cls == kWbWSegSpace) {
      while (end < n && static_cast<unsigned char>(text[end]) < 0x80 &&
             wb_of(t.word_ascii[static_cast<unsigned char>(text[end])]) == kWbWSegSpace)
        ++end;
    } else if (!is_wb_newline(cls) && cls != kWbOther) {
      break;
    }
    // Extend, Format and ZWJ (never ASCII) would join a space or symbol.
    if (!is_wb_newline(cls) && end < n && static_cast<unsigned char>(text[end]) >= 0x80) break;
    // Needs the old l, so it comes before the line that replaces it. In a run of two or more
    // spaces the last two are alike.
    l2 = end - pos >= 2 ? cls : l;
    l = raw = cls;
    ri_run = 0;
    pos = end;
  }
  if (pos >= n) {
    // Storing pos_ is enough: with it at the end, a later call returns here before any rule looks
    // at the other state.
    pos_ = pos;
    return false;
  }
  start = pos;
  alpha = number = false;
  {
    // The first character is taken untested, as pos is already known to be a boundary; a returned
    // segment therefore holds at least one character.
    auto first = word_props_at(t, text, pos, len);
    consume(first, len);
  }
  while (pos < n) {
    // Runs of ASCII letters or digits after a letter or digit stay together.
    if (raw == kWbALetter || raw == kWbNumeric) {
      std::size_t run = pos;
      bool letters = false;
      bool digits = false;
      for (; run < n; ++run) {
        auto c = static_cast<unsigned char>(text[run]);
        if (is_ascii_letter(c)) {
          letters = true;
        } else if (is_ascii_digit(c)) {
          digits = true;
        } else {
          break;
        }
      }
      // After the a of "ab12" the run is "b12": both flags are set, and l and l2 become Numeric,
      // as three consume calls would leave them.
      if (run != pos) {
        alpha |= letters;
        number |= digits;
        auto last = static_cast<unsigned char>(text[run - 1]);
        std::uint8_t cls = is_ascii_letter(last) ? kWbALetter : kWbNumeric;
        // Only the last two characters matter to the rules that follow.
        if (run - pos >= 2) {
          auto before = static_cast<unsigned char>(text[run - 2]);
          l2 = is_ascii_letter(before) ? kWbALetter : kWbNumeric;
        } else {
          l2 = l;
        }
        l = raw = cls;
        ri_run = 0;
        pos = run;
        if (pos >= n) break;
      }
    }
    auto p = word_props_at(t, text, pos, len);
    if (breaks_before(p, len)) break;
    consume(p, len);
  }
  // A segment without letters or numbers is dropped, but the locals keep its classes, so the next
  // one is judged with its true left context.
  if (words_only && !alpha && !number) goto next_segment;
  pos_ = pos;
  prev_raw_ = raw;
  prev_eff_ = l;
  prev2_eff_ = l2;
  ri_run_ = ri_run;
  out = TextSegment{text.substr(start, pos - start), start, pos, alpha, number};
  return true;
}

namespace {

// ASCII bytes that may end a run with no sentence rule in play: terminators,
// line breaks and the lead bytes of longer characters.
constexpr std::array<bool, 256> make_sentence_stops() {
  std::array<bool, 256> stops{};
  // The counter is an int, as an unsigned char would never reach 256 and the loop would not end.
  for (int c = 0x80; c < 256; ++c) stops[c] = true;
  for (unsigned char c : {'.', '!', '?', '\r', '\n'}) stops[c] = true;
  return stops;
}
constexpr std::array<bool, 256> kSentenceStops = make_sentence_stops();

}  // namespace

bool SentenceSegmenter::next(TextSegment& out) {
  const auto& t = table();
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t pos = pos_;
  if (pos >= n) return false;
  const std::size_t start = pos;
  bool alpha = false;
  bool number = false;
  std::uint8_t raw = prev_raw_;
  std::uint8_t l = prev_eff_;
  std::uint8_t l2 = prev2_eff_;
  // term is the ATerm or STerm still open, or 0 for none, and in_spaces tells whether spaces have
  // followed it. in_spaces means nothing while term is 0; a new terminator resets it.
  std::uint8_t term = term_;
  bool in_spaces = term_in_spaces_;

  auto consume = [&](std::uint8_t p, std::size_t len) {
    std::uint8_t cls = sb_of(p);
    alpha |= (p & kAlpha) != 0;
    number |= (p & kNumber) != 0;
    pos += len;
    // Extend and Format belong to the character before them, except at the
    // start of the text and after a paragraph separator.
    if ((cls == kSbExtend || cls == kSbFormat) && raw != kSbNone && !is_para_sep(raw)) {
      raw = cls;
      return;
    }
    l2 = l;
    l = cls;
    raw = cls;
    // Track a running "(ATerm|STerm) Close* Sp*".
    if (cls == kSbATerm || cls == kSbSTerm) {
      term = cls;
      in_spaces = false;
    } else if (cls == kSbClose) {
      // The pattern has closing marks only before the spaces, so one after them ends it.
      if (in_spaces) term = 0;
    } else if (cls == kSbSp) {
      if (term) in_spaces = true;
    } else {
      term = 0;
    }
  };

  // Whether a boundary falls before the character with properties p at pos.
  auto breaks_before = [&](std::uint8_t p) {
    const std::uint8_t x = sb_of(p);
    if (raw == kSbCR && x == kSbLF) return false;
    if (is_para_sep(raw)) return true;
    if (x == kSbExtend || x == kSbFormat) return false;
    // Applies only directly after the ATerm: "3.4" and, by the next test, "U.S" stay whole, while
    // a space between makes l an Sp and leaves the decision to the tests below.
    if (l == kSbATerm && x == kSbNumeric) return false;
    if (l == kSbATerm && (l2 == kSbUpper || l2 == kSbLower) && x == kSbUpper) return false;
    if (!term) return false;
    if (x == kSbSContinue || x == kSbSTerm || x == kSbATerm) return false;
    if (x == kSbClose && !in_spaces) return false;
    // Spaces and separators stay with the sentence they follow: "Hi. Yes" gives bytes 0 to 4 and 4
    // to 7.
    if (x == kSbSp || is_para_sep(x)) return false;
    // Placed last because it may scan far into the text. "approx. 5 km" stays whole, since the
    // scan passes the 5 and finds the k; after an STerm such as a question mark, a lower-case
    // letter doesn't prevent the break.
    if (term == kSbATerm && lower_follows(t, text, pos)) return false;
    return true;
  };

  std::size_t len = 0;
  auto first = sentence_props_at(t, text, pos, len);
  consume(first, len);
  while (pos < n) {
    // Outside "term Close* Sp*" and after no paragraph separator, nothing
    // breaks until the next terminator, line break or non-ASCII character.
    if (!term && !is_para_sep(raw)) {
      std::size_t run = pos;
      while (run < n && !kSentenceStops[static_cast<unsigned char>(text[run])]) ++run;
      if (run != pos) {
        for (std::size_t i = pos; i < run; ++i) {
          auto p = t.sentence_ascii[static_cast<unsigned char>(text[i])];
          alpha |= (p & kAlpha) != 0;
          number |= (p & kNumber) != 0;
        }
        // Only the last two characters matter to the rules that follow.
        std::uint8_t last = sb_of(t.sentence_ascii[static_cast<unsigned char>(text[run - 1])]);
        // term needs no update: it is 0 here and no skipped byte is a terminator. A run of one
        // character takes the old l as l2.
        l2 = run - pos >= 2 ? sb_of(t.sentence_ascii[static_cast<unsigned char>(text[run - 2])]) : l;
        l = raw = last;
        pos = run;
        if (pos >= n) break;
      }
    }
    auto p = sentence_props_at(t, text, pos, len);
    if (breaks_before(p)) break;
    consume(p, len);
  }
  pos_ = pos;
  prev_raw_ = raw;
  prev_eff_ = l;
  prev2_eff_ = l2;
  term_ = term;
  term_in_spaces_ = in_spaces;
  out = TextSegment{text.substr(start, pos - start), start, pos, alpha, number};
  return true;
}

namespace {
template <class Segmenter>
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  // Empty text gives an empty list, without even the 0; otherwise the list runs from 0 to the text
  // size. "Hi yo" cut into words gives 0, 2, 3, 5.
  if (text.empty()) return out;
  Segmenter seg(text);
  TextSegment s;
  out.push_back(0);
  while (seg.next(s)) out.push_back(s.end);
  return out;
}
}  // namespace

std::vector<std::size_t> word_boundaries(std::string_view text) {
  return boundaries<WordSegmenter>(text);
}
std::vector<std::size_t> sentence_boundaries(std::string_view text) {
  return boundaries<SentenceSegmenter>(text);
}

// Graphemes are left to ICU's character break rules: they are asked for
// only where a text is cut, never over whole page texts.
std::size_t grapheme_floor(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  // ICU's break iterator works with 32-bit offsets, so a longer text gets `at` back unadjusted, as
  // it does when ICU reports an error.
  if (at == 0 || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return at;
  UErrorCode ec = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &ec), &utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> bi(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &ec),
                                                            &ubrk_close);
  if (U_SUCCESS(ec)) ubrk_setUText(bi.get(), ut.get(), &ec);
  if (U_FAILURE(ec)) return at;
  const auto pos = static_cast<std::int32_t>(at);
  if (ubrk_isBoundary(bi.get(), pos)) return at;
  // Over UTF-8 text the iterator counts in bytes, so no conversion is needed. For "ae" followed by
  // U+0301 and `at` 2, the limit before is 1.
  const std::int32_t before = ubrk_preceding(bi.get(), pos);
  return before == UBRK_DONE ? 0 : static_cast<std::size_t>(before);
}

// Either byte of the table would do, as build_table sets the alphabetic and number flags in both.
// A value past the code space counts as U+FFFD, hence as neither.
bool is_alphabetic(char32_t cp) { return (table().word(cp) & kAlpha) != 0; }
bool is_alphanumeric(char32_t cp) { return (table().word(cp) & (kAlpha | kNumber)) != 0; }

}  // namespace brinvalk::core
