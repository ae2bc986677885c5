#include "brinvalk/analysis/heuristics.hpp"

#include <xxhash.h>

#include <array>
#include <string>
#include <vector>

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "text/unicode.hpp"

namespace brinvalk::analysis::text {
namespace {

constexpr std::string_view kSoft404Phrases[] = {
    "page not found", "404 not found", "404 error", "error 404", "not found", "page does not exist",
    "page doesn't exist", "page isn't available", "page is no longer available", "no longer available",
    "can't find the page", "cannot find the page", "couldn't find", "could not be found",
    "this page can't be found", "nothing found", "oops! that page", "no results found", "pagina non trovata",
    "seite nicht gefunden", "page introuvable",
};

constexpr std::string_view kPlaceholderPhrases[] = {
    "lorem ipsum", "dolor sit amet, consectetur", "dolor sit amet consectetur",
};

template <std::size_t N>
bool contains_any(std::string_view haystack, const std::string_view (&needles)[N]) {
  for (auto n : needles)
    if (haystack.find(n) != std::string_view::npos) return true;
  return false;
}

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// The word lower-cased with only its alphabetic characters.
void letters_of(std::string_view word, std::string& out) {
  out.clear();
  bool ascii = true;
  for (char c : word) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : word)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(core::ascii_lower(c));
    return;
  }
  const std::string lower = lowercase(word);
  std::size_t i = 0;
  while (i < lower.size()) {
    const std::size_t start = i;
    const char32_t cp = core::utf8_next(lower, i);
    if (is_alphabetic_cp(cp)) out.append(lower, start, i - start);
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

unsigned syllable_count(std::string_view word) {
  thread_local std::string s;
  letters_of(word, s);
  if (s.empty()) return 0;
  unsigned n = 0;
  bool in_vowels = false;
  for (char c : s) {
    const bool v = is_vowel(c);
    n += v && !in_vowels;
    in_vowels = v;
  }
  if (s.size() > 2 && ends_with(s, "e") && !ends_with(s, "le") && n >= 2) --n;
  if (s.size() >= 2 && (ends_with(s, "es") || ends_with(s, "ed")) && n >= 2) {
    bool kept = false;
    for (auto keep : {"ted", "ded", "ses", "zes", "ches", "shes"}) kept |= ends_with(s, keep);
    if (!kept) --n;
  }
  return n < 1 ? 1 : n;
}

std::size_t sentence_count(std::string_view text) {
  const std::size_t n = count_sentence_segments(text);
  if (n) return n;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = core::utf8_next(text, i);
    if (is_alnum_cp(cp))
      return 1;
  }
  return 0;
}

std::optional<double> flesch_reading_ease(std::string_view text) {
  thread_local std::vector<WordSpan> words;
  words.clear();
  segment_words(text, words);
  std::uint64_t w = 0, y = 0;
  for (const auto& span : words) {
    if (!span.has_alphabetic) continue;
    ++w;
    y += syllable_count(text.substr(span.begin, span.end - span.begin));
  }
  if (w == 0) return std::nullopt;
  std::size_t s = sentence_count(text);
  if (s == 0) s = 1;
  const double wd = static_cast<double>(w);
  return 206.835 - 1.015 * (wd / static_cast<double>(s)) - 84.6 * (static_cast<double>(y) / wd);
}

bool has_placeholder_text(std::string_view text) { return contains_any(lowercase(text), kPlaceholderPhrases); }

bool looks_like_soft_404(std::string_view title, std::string_view h1, std::string_view text,
                         std::uint64_t word_count) {
  if (contains_any(lowercase(title), kSoft404Phrases) || contains_any(lowercase(h1), kSoft404Phrases))
    return word_count < 1000;
  if (word_count >= 250) return false;
  std::size_t end = 0, chars = 0;
  while (end < text.size() && chars < 600) {
    core::utf8_next(text, end);
    ++chars;
  }
  return contains_any(lowercase(text.substr(0, end)), kSoft404Phrases);
}

std::uint64_t xxh3_64(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::uint64_t simhash64(std::string_view text) {
  std::vector<std::string> words;
  for (auto w : text_words(text)) words.push_back(lowercase(w));
  if (words.empty()) return 0;
  std::array<std::int64_t, 64> counters{};
  auto vote = [&](std::string_view feature) {
    const std::uint64_t h = xxh3_64(feature);
    for (int b = 0; b < 64; ++b) counters[b] += (h >> b) & 1 ? 1 : -1;
  };
  if (words.size() >= 3) {
    std::string feature;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
      feature.assign(words[i]).append(" ").append(words[i + 1]).append(" ").append(words[i + 2]);
      vote(feature);
    }
  } else {
    for (const auto& w : words) vote(w);
  }
  std::uint64_t out = 0;
  for (int b = 0; b < 64; ++b)
    if (counters[b] > 0) out |= std::uint64_t{1} << b;
  return out;
}

}  // namespace brinvalk::analysis::text
