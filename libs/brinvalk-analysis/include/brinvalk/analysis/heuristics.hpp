#pragma once
// Text tests and measures of a page's words: readability, placeholder text,
// soft 404s and fingerprints. All pure.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brinvalk::analysis::text {

// Flesch reading ease: 206.835 - 1.015 words/sentences - 84.6 syllables/words,
// over the words that hold a letter; none without such words. Not clamped.
std::optional<double> flesch_reading_ease(std::string_view text);
// The same from its counts: the words holding a letter, their syllables
// (core::syllable_count) and the text's sentences (sentence_count).
std::optional<double> flesch_reading_ease(std::uint64_t words, std::uint64_t syllables, std::uint64_t sentences);
// Sentences holding a letter or number; 1 for text with such characters but
// no sentence, else 0.
std::size_t sentence_count(std::string_view text);

// "lorem ipsum" and its companions, in any case.
bool has_placeholder_text(std::string_view text);
// Error-page wording in the title or H1 (under 1000 words), or in the first
// 600 characters of a short page (under 250 words).
bool looks_like_soft_404(std::string_view title, std::string_view h1, std::string_view text,
                         std::uint64_t word_count);

// 64-bit SimHash over word trigrams (single words for texts of one or two
// words); 0 for a text without words.
std::uint64_t simhash64(std::string_view text);
// XXH3 64-bit, seed 0.
std::uint64_t xxh3_64(std::string_view bytes);

}  // namespace brinvalk::analysis::text
