#pragma once
// Syllables of an English word, as reading-ease scores count them.
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::core {

// Vowel groups of the word's lower-cased letters with the silent-e and
// -es/-ed corrections, at least 1 (0 for a word without letters).
unsigned syllable_count(std::string_view word);

// Pages whose reading ease is judged: English ones, and those that declare
// no language.
bool reads_as_english(const std::optional<std::string>& lang);

}  // namespace brinvalk::core
