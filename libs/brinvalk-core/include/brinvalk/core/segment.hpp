#pragma once
// Unicode word, sentence and grapheme segmentation by the default boundary
// rules of Unicode Text Segmentation (UAX #29), over UTF-8 text. Boundaries are byte
// offsets. No dictionaries: CJK and Thai runs segment by the plain rules.
// Invalid UTF-8 bytes count as U+FFFD, one byte each.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace brinvalk::core {

// One segment between two boundaries, with what kind of characters it holds.
struct TextSegment {
  std::string_view text;
  std::size_t start = 0;    // byte offset of the segment in the segmented text
  std::size_t end = 0;      // byte offset just past it
  bool alphabetic = false;  // holds a character with the Unicode Alphabetic property
  bool numeric = false;     // holds a character of general category Nd, Nl or No
  // A word (or a sentence) is a segment holding a letter or digit.
  bool alphanumeric() const { return alphabetic || numeric; }
};

// Cursor over every segment between two word boundaries, in text order.
class WordSegmenter {
 public:
  explicit WordSegmenter(std::string_view text) : text_(text) {}
  // Fills `out` with the next segment; false at the end of the text.
  bool next(TextSegment& out);
  // The same, skipping segments without a letter or digit.
  bool next_word(TextSegment& out);

 private:
  bool advance(TextSegment& out, bool words_only);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint8_t prev_raw_ = 0;    // class of the code point just read (0: none yet)
  std::uint8_t prev_eff_ = 0;    // last class that word rules see (Extend/Format/ZWJ folded in)
  std::uint8_t prev2_eff_ = 0;   // the one before it
  std::uint32_t ri_run_ = 0;     // regional indicators ending at prev_eff_
};

// Cursor over every segment between two sentence boundaries, in text order.
class SentenceSegmenter {
 public:
  explicit SentenceSegmenter(std::string_view text) : text_(text) {}
  bool next(TextSegment& out);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint8_t prev_raw_ = 0;
  std::uint8_t prev_eff_ = 0;
  std::uint8_t prev2_eff_ = 0;
  std::uint8_t term_ = 0;          // ATerm or STerm that opens the running "term Close* Sp*", or 0
  bool term_in_spaces_ = false;    // that run has reached its Sp* part
};

// Boundaries as byte offsets, 0 and text.size() included; none for empty text.
std::vector<std::size_t> word_boundaries(std::string_view text);
std::vector<std::size_t> sentence_boundaries(std::string_view text);

// The start of the extended grapheme cluster (what a reader sees as one
// character) that holds the byte at `at`: `at` itself when a cluster starts
// there, and at most text.size().
std::size_t grapheme_floor(std::string_view text, std::size_t at);

// Unicode Alphabetic, and Alphabetic or general category Nd/Nl/No.
bool is_alphabetic(char32_t cp);
bool is_alphanumeric(char32_t cp);

// Range over the segments of a cursor; with OnlyAlphanumeric, over those
// holding a letter or digit only.
template <class Segmenter, bool OnlyAlphanumeric>
class SegmentRange {
 public:
  explicit SegmentRange(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TextSegment;
    using difference_type = std::ptrdiff_t;
    using pointer = const TextSegment*;
    using reference = const TextSegment&;

    iterator() = default;
    explicit iterator(std::string_view text) : cursor_(text), done_(false) { advance(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    void advance() {
      bool found;
      if constexpr (OnlyAlphanumeric && requires { cursor_.next_word(current_); }) {
        found = cursor_.next_word(current_);
      } else {
        while ((found = cursor_.next(current_)) && OnlyAlphanumeric && !current_.alphanumeric()) {
        }
      }
      done_ = !found;
    }
    Segmenter cursor_{std::string_view{}};
    TextSegment current_;
    bool done_ = true;
  };

  iterator begin() const { return iterator(text_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
};

// The words of a text: word segments holding a letter or digit.
inline SegmentRange<WordSegmenter, true> words(std::string_view text) {
  return SegmentRange<WordSegmenter, true>(text);
}
// How many words `words(text)` yields.
inline std::uint64_t word_count(std::string_view text) {
  std::uint64_t n = 0;
  for (auto it = words(text).begin(); it != std::default_sentinel; ++it) ++n;
  return n;
}
// Every word segment, spaces and punctuation included.
inline SegmentRange<WordSegmenter, false> word_segments(std::string_view text) {
  return SegmentRange<WordSegmenter, false>(text);
}
// The sentences of a text: sentence segments holding a letter or digit.
inline SegmentRange<SentenceSegmenter, true> sentences(std::string_view text) {
  return SegmentRange<SentenceSegmenter, true>(text);
}
inline SegmentRange<SentenceSegmenter, false> sentence_segments(std::string_view text) {
  return SegmentRange<SentenceSegmenter, false>(text);
}

}  // namespace brinvalk::core
