// A page's main keyword: the longest run of words its title and first
// heading share, freed of stop words at both ends.
#include <algorithm>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/stop_words.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::keyword {
namespace {

// Bounds the nested comparison in derive_main_keyword to 40 × 40 start pairs, however long the
// title or heading is.
constexpr std::size_t kMaxTerms = 40;
constexpr std::size_t kMaxPhrase = 5;

using Terms = std::vector<std::string>;

Terms first_terms(std::string_view text) {
  Terms t = text_terms(text);
  if (t.size() > kMaxTerms) t.resize(kMaxTerms);
  return t;
}

// The terms without stop words at either end, at most five, trimmed again;
// none below two terms.
std::optional<Terms> make_phrase(std::span<const std::string> terms, const stop_words::WordSet& stop) {
  auto trim = [&](std::span<const std::string> s) {
    while (!s.empty() && stop.contains(s.front())) s = s.subspan(1);
    while (!s.empty() && stop.contains(s.back())) s = s.first(s.size() - 1);
    return s;
  };
  auto s = trim(terms);
  if (s.size() > kMaxPhrase) s = s.first(kMaxPhrase);
  // The cut to five can leave a stop word at the new end: if "with" is one, "guide to baking bread
  // with the oven" becomes "guide to baking bread with", then "guide to baking bread".
  s = trim(s);
  if (s.size() < 2) return std::nullopt;
  return Terms(s.begin(), s.end());
}

std::string_view first_nonblank(const std::vector<std::string>& list) {
  for (const auto& s : list)
    if (auto t = core::trim_unicode_ws(s); !t.empty()) return t;
  return {};
}

// The title up to its first separator: ":", "|", "·", "–", "—" or " - ".
std::string_view title_head(std::string_view title) {
  std::size_t cut = title.size();
  // A separator that is not found gives npos, the largest size, so min keeps the earlier cut. The
  // spaces in " - " leave hyphenated words whole.
  for (std::string_view sep : {":", "|", "·", "–", "—", " - "}) cut = std::min(cut, title.find(sep));
  return title.substr(0, cut);
}

}  // namespace

std::optional<std::string> derive_main_keyword(const core::PageData& data) {
  const auto code = stop_words::stopword_language(data.lang);
  if (!code) return std::nullopt;
  const stop_words::WordSet& stop = *stop_words::stopwords_for(*code);

  const std::string_view title = first_nonblank(data.titles);
  const Terms t = first_terms(title);
  const Terms h = first_terms(first_nonblank(data.h1));

  std::optional<Terms> best;
  if (!t.empty() && !h.empty()) {
    for (std::size_t i = 0; i < t.size(); ++i)
      for (std::size_t j = 0; j < h.size(); ++j) {
        // When the words before both positions also match, this pair lies inside a run already
        // measured from its start.
        if (t[i] != h[j] || (i > 0 && j > 0 && t[i - 1] == h[j - 1])) continue;
        std::size_t len = 1;
        while (i + len < t.size() && j + len < h.size() && t[i + len] == h[j + len]) ++len;
        auto phrase = make_phrase(std::span(t).subspan(i, len), stop);
        // Sizes are compared after trimming, so a long run of stop words loses to a shorter real
        // phrase. On a tie the phrase found earlier in the title stays.
        if (phrase && (!best || phrase->size() > best->size())) best = std::move(phrase);
      }
  }
  // The title's head is tried only when the heading has no terms; a heading that trims to fewer
  // than two gives no keyword.
  if (!best) best = !h.empty() ? make_phrase(h, stop) : make_phrase(first_terms(title_head(title)), stop);
  if (!best) return std::nullopt;

  std::string out;
  for (const auto& w : *best) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

}  // namespace brinvalk::analysis::keyword
