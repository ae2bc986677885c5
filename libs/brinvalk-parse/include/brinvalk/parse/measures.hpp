#pragma once
// Word and sentence counts and the two fingerprints of a page's text. Words
// and sentences are Unicode text segments (UAX #29) holding a letter or a
// number; the hashes are XXH3 with seed 0, so stored values stay comparable
// across crawls.
#include <cstdint>
#include <string>
#include <string_view>

namespace brinvalk::parse {

std::uint64_t count_words(std::string_view text);
// Counted line by line: a sentence never spans two lines.
std::uint64_t count_sentences(std::string_view text);
// The words, lower-cased, joined with single spaces.
std::string normalize_for_hash(std::string_view text);
// XXH3-128 of the normalised words as 32 hex digits; empty without words.
std::string compute_content_hash(std::string_view text);
// 64-bit SimHash over three-word shingles (or one feature of all words when
// there are fewer than three); 0 without words.
std::uint64_t compute_simhash(std::string_view text);

struct TextMeasures {
  std::uint64_t word_count = 0;
  std::uint64_t sentence_count = 0;
  std::string content_hash;
  std::uint64_t simhash = 0;
  std::uint64_t letter_words = 0;  // words holding a letter (with_syllables)
  std::uint64_t syllables = 0;     // of those words (core::syllable_count)
};
// All at once, segmenting the words only once. Syllables only when asked
// for: the reading ease is judged on English pages alone.
TextMeasures measure_text(std::string_view text, bool with_syllables = true);

}  // namespace brinvalk::parse
