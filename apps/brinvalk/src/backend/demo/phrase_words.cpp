/*
 * Splits text into lower-cased words by decoding one code point at a time.
 */
#include "backend/demo/phrase_words.hpp"

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::backend::demo {

std::vector<std::string> phrase_words(std::string_view text) {
  const std::string lower = core::utf8_lowercase(text);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    // Moves i past the character, so the loop has no step of its own and the append copies all its
    // bytes.
    const char32_t cp = core::utf8_next(lower, i);
    if (core::is_alphanumeric(cp)) {
      word.append(lower, start, i - start);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  // Text ending in a word has no separator to flush it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace brinvalk::backend::demo
