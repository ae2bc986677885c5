#pragma once
// Built-in stop-word lists of nine languages, and the language whose list a
// page uses. Built once on first use, read-only afterwards.
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

namespace brinvalk::analysis::stop_words {

using WordSet = std::unordered_set<std::string_view>;

struct StopWordList {
  std::string_view code;  // two lower-case letters
  WordSet words;          // lower-case, apostrophes as U+0027
};

// The nine lists in their fixed order: en, it, fr, de, es, pt, nl, pl, tr.
std::span<const StopWordList> stop_word_lists();

// The set of exactly this code (case-sensitive), or null.
const WordSet* stopwords_for(std::string_view code);

// The code of the list a page language uses: trimmed, lower-cased, cut at its
// first "_" or "-"; empty (or absent) counts as "en". None outside the nine.
std::optional<std::string_view> stopword_language(std::optional<std::string_view> lang);

}  // namespace brinvalk::analysis::stop_words
