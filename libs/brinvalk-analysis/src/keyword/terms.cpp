/*
 * Turns text into lowercased words and searches such lists for a phrase or for loose words. Both
 * searches compare strings exactly, so the needle must be lowercased the same way as the terms.
 */
#include <algorithm>
#include <unordered_set>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/segment.hpp"

namespace brinvalk::analysis::keyword {

std::vector<std::string> text_terms(std::string_view text) {
  std::vector<std::string> terms;
  for (const auto& word : core::words(text))
    if (word.alphabetic) terms.push_back(text::lowercase_word(word.text));
  return terms;
}

bool contains_phrase(std::span<const std::string> terms, std::span<const std::string> needle) {
  // An empty needle is refused here because std::search would report it as found.
  if (needle.empty() || needle.size() > terms.size()) return false;
  return std::search(terms.begin(), terms.end(), needle.begin(), needle.end()) != terms.end();
}

// Order and repeats do not count: one occurrence satisfies a word listed twice, and an empty
// needle gives true.
bool contains_words(std::span<const std::string> terms, std::span<const std::string> needle) {
  for (const auto& w : needle)
    if (std::find(terms.begin(), terms.end(), w) == terms.end()) return false;
  return true;
}

}  // namespace brinvalk::analysis::keyword
