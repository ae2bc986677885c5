#pragma once
// Syllables of an English word, as reading-ease scores count them.
#include <string_view>

namespace brinvalk::core {

// Vowel groups of the word's lower-cased letters with the silent-e and
// -es/-ed corrections, at least 1 (0 for a word without letters).
unsigned syllable_count(std::string_view word);

}  // namespace brinvalk::core
