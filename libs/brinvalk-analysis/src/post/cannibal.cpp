/*
 * Finds pages that compete for the same main keyword. keyword_key reduces a keyword and its
 * language to a number that ignores case and word order, and the report sorts the candidates,
 * takes each run of equal keys and adds a finding to every candidate in a run of two or more.
 */
#include "brinvalk/analysis/post/cannibal.hpp"

#include <algorithm>
#include <string>

#include "brinvalk/core/text.hpp"
#include "hash.hpp"
#include "shared_text.hpp"

namespace brinvalk::analysis::cannibal {

using namespace post;

std::uint64_t keyword_key(std::string_view main_keyword, std::optional<std::string_view> lang) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < main_keyword.size()) {
    std::size_t start = i;
    while (i < main_keyword.size()) {
      // utf8_next moves i past the character it reads, so the position is kept to step back when
      // that character belongs to the next part.
      std::size_t at = i;
      if (core::is_unicode_whitespace(core::utf8_next(main_keyword, i))) {
        i = at;
        break;
      }
    }
    if (i > start) words.push_back(text::lowercase(main_keyword.substr(start, i - start)));
    while (i < main_keyword.size()) {
      std::size_t at = i;
      if (!core::is_unicode_whitespace(core::utf8_next(main_keyword, i))) {
        i = at;
        break;
      }
    }
  }
  // With no stopword language found, "Red Shoes" and "shoes red" both become "en|red shoes" and so
  // share a key.
  std::stable_sort(words.begin(), words.end());
  std::string text(stopword_language(lang).value_or("en"));
  text += '|';
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k) text += ' ';
    text += words[k];
  }
  return nonzero_key(text);
}

void report_keyword_cannibalisation(std::vector<CannibalCandidate>& candidates, const CrawlSnapshot& snapshot,
                                    Findings& findings) {
  if (candidates.empty()) return;
  // Reorders the caller's vector; the runs below are found only if equal keys end up side by side.
  std::sort(candidates.begin(), candidates.end());
  for (std::size_t b = 0; b < candidates.size();) {
    std::size_t e = b + 1;
    while (e < candidates.size() && candidates[e].key == candidates[b].key) ++e;
    const std::size_t n = e - b;
    if (n >= 2) {
      for (std::size_t m = b; m < e; ++m) {
        std::string rivals;
        int taken = 0;
        for (std::size_t k = b; k < e && taken < 3; ++k) {
          if (candidates[k].page == candidates[m].page) continue;
          if (taken++) rivals += ", ";
          rivals += snapshot.pages[candidates[k].page].url;
        }
        // Up to three rivals are listed in full; a group of six gives "5 other pages, e.g. " and
        // three URLs.
        const std::size_t others = n - 1;
        std::string detail = others < 4 ? std::move(rivals) : std::to_string(others) + " other pages, e.g. " + rivals;
        add_issue(findings, "content.keyword_cannibalization", snapshot.pages[candidates[m].page].url,
                  std::move(detail));
      }
    }
    b = e;
  }
}

}  // namespace brinvalk::analysis::cannibal
