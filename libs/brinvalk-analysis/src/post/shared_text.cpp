/*
 * Splits text into lower-case terms, looks up stop words by language, and derives a page's main
 * keyword from its title and first h1. The keyword is the longest phrase the two share; failing
 * that, one from the heading alone, or from the start of the title when the heading has no terms.
 * Stop words are stripped from the ends of a phrase but stay inside it.
 */
#include "shared_text.hpp"

#include <array>
#include <utility>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kLists = {{
    {"en",
     "a about above after again against all am an and any are aren't as at be because been before being below "
     "between both but by can can't cannot could couldn't did didn't do does doesn't doing don't down during each "
     "few for from further had hadn't has hasn't have haven't having he he'd he'll he's her here here's hers "
     "herself him himself his how how's i i'd i'll i'm i've if in into is isn't it it's its itself let's me more "
     "most mustn't my myself no nor not of off on once only or other ought our ours ourselves out over own same "
     "shan't she she'd she'll she's should shouldn't so some such than that that's the their theirs them "
     "themselves then there there's these they they'd they'll they're they've this those through to too under "
     "until up very was wasn't we we'd we'll we're we've were weren't what what's when when's where where's which "
     "while who who's whom why why's with won't would wouldn't you you'd you'll you're you've your yours yourself "
     "yourselves s t"},
}};

// Built on the first call and kept until the program ends, so pointers to its sets and views of
// its codes stay valid. Initialising a local static is thread-safe.
const std::vector<std::pair<std::string_view, StopWordSet>>& lists() {
  static const auto table = [] {
    std::vector<std::pair<std::string_view, StopWordSet>> out;
    for (const auto& [code, text] : kLists) {
      StopWordSet set;
      std::size_t i = 0;
      while (i < text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        // Skips the empty word that two spaces in a row would give.
        if (j > i) set.insert(text.substr(i, j - i));
        i = j + 1;
      }
      out.emplace_back(code, std::move(set));
    }
    return out;
  }();
  return table;
}

// Drops stop words at both ends, keeps at most five, drops again; fewer than
// two words left give none.
std::optional<std::vector<std::string>> phrase(std::vector<std::string> terms, const StopWordSet& stop) {
  auto strip = [&](std::vector<std::string>& t) {
    std::size_t b = 0, e = t.size();
    while (b < e && stop.contains(t[b])) ++b;
    while (e > b && stop.contains(t[e - 1])) --e;
    t = std::vector<std::string>(t.begin() + static_cast<std::ptrdiff_t>(b), t.begin() + static_cast<std::ptrdiff_t>(e));
  };
  strip(terms);
  // The cut can leave a stop word at the end, hence the second strip: "best running shoes for the
  // trail" is cut to "best running shoes for the" and ends as "best running shoes".
  if (terms.size() > 5) terms.resize(5);
  strip(terms);
  if (terms.size() < 2) return std::nullopt;
  return terms;
}

std::string_view first_non_blank(const std::vector<std::string>& texts) {
  for (const auto& t : texts)
    if (auto v = core::trim_unicode_ws(t); !v.empty()) return v;
  return {};
}

std::vector<std::string> first_terms(std::string_view text) {
  auto t = text_terms(text);
  if (t.size() > 40) t.resize(40);
  return t;
}

}  // namespace

std::optional<std::string_view> stopword_language(std::optional<std::string_view> lang) {
  // Takes the part before the first "-" or "_", so "en-GB" becomes "en". A missing or blank
  // language counts as English.
  std::string code = text::lowercase(core::trim_unicode_ws(lang.value_or(std::string_view())));
  code = code.substr(0, code.find_first_of("_-"));
  if (code.empty()) code = "en";
  for (const auto& [c, set] : lists())
    if (c == code) return c;
  static constexpr std::string_view kOthers[] = {"it", "fr", "de", "es", "pt", "nl", "pl", "tr"};
  // Returns the static entry, not the local string, whose view would dangle. These languages are
  // accepted though they have no stop word list.
  for (auto c : kOthers)
    if (c == code) return c;
  return std::nullopt;
}

// Null for a code without a list, such as "fr"; the caller must check.
const StopWordSet* stopwords_for(std::string_view code) {
  for (const auto& [c, set] : lists())
    if (c == code) return &set;
  return nullptr;
}

std::vector<std::string> text_terms(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& seg : core::words(text))
    if (seg.alphabetic) out.push_back(text::lowercase(seg.text));
  return out;
}

namespace keyword {

std::optional<std::string> derive_main_keyword(const core::PageData& data) {
  const auto code = stopword_language(data.lang ? std::optional<std::string_view>(*data.lang) : std::nullopt);
  if (!code) return std::nullopt;
  static const StopWordSet kEmpty;
  const StopWordSet* stop = stopwords_for(*code);
  // Without a list nothing is stripped, but the limits of two and five words still hold.
  if (!stop) stop = &kEmpty;
  const std::string_view title = first_non_blank(data.titles);
  const auto t = first_terms(title);
  const auto h = first_terms(first_non_blank(data.h1));

  std::optional<std::vector<std::string>> best;
  if (!t.empty() && !h.empty()) {
    for (std::size_t i = 0; i < t.size(); ++i)
      for (std::size_t j = 0; j < h.size(); ++j) {
        // Starts only where a common run begins. With title "trail running shoes sale" and heading
        // "our trail running shoes", the run from "trail" takes all three words, and the pair at
        // "running" is skipped as part of it.
        if (t[i] != h[j] || (i > 0 && j > 0 && t[i - 1] == h[j - 1])) continue;
        std::size_t k = 0;
        while (i + k < t.size() && j + k < h.size() && t[i + k] == h[j + k]) ++k;
        auto p = phrase(std::vector<std::string>(t.begin() + static_cast<std::ptrdiff_t>(i),
                                                 t.begin() + static_cast<std::ptrdiff_t>(i + k)),
                        *stop);
        // Only a longer phrase replaces the best, so on equal length the one earliest in the title
        // stays.
        if (p && (!best || p->size() > best->size())) best = std::move(p);
      }
  }
  if (!best) {
    // A heading with terms decides alone: if it leaves fewer than two words, there is no keyword
    // and the title is not tried.
    if (!h.empty()) {
      best = phrase(h, *stop);
    } else {
      std::size_t cut = title.size();
      // Cuts at the earliest mark, so "Trail shoes | Shop" gives "trail shoes". A mark not found
      // gives npos, which min ignores. The hyphen needs its spaces, so "e-bike" stays whole.
      for (std::string_view mark : {":", "|", "\u00B7", "\u2013", "\u2014", " - "})
        cut = std::min(cut, title.find(mark));
      best = phrase(first_terms(title.substr(0, cut)), *stop);
    }
  }
  if (!best) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k < best->size(); ++k) {
    if (k) out += ' ';
    out += (*best)[k];
  }
  return out;
}

}  // namespace keyword

}  // namespace brinvalk::analysis
