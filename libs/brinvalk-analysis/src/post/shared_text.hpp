#pragma once
// Word helpers of the keyword analyses that the post-crawl code shares with
// keyword grading: the stop-word lists, a page's main keyword and the terms
// of a text. Stand-ins until the keyword module provides them.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/records/page_data.hpp"

namespace brinvalk::analysis {

using StopWordSet = std::unordered_set<std::string_view>;

// The code of the stop-word list of a declared language ("en" for none or
// empty; "EN-us" gives "en"), or none when no list exists for it.
std::optional<std::string_view> stopword_language(std::optional<std::string_view> lang);
// The set of exactly that code, or null.
const StopWordSet* stopwords_for(std::string_view code);

// The words of a text holding a letter, fully lower-cased, in order.
std::vector<std::string> text_terms(std::string_view text);

namespace keyword {
// Two to five lower-case words from the page's title and first heading.
std::optional<std::string> derive_main_keyword(const core::PageData& data);
}  // namespace keyword

}  // namespace brinvalk::analysis
