#include "brinvalk/analysis/heuristics.hpp"

#include <unicode/uscript.h>
#include <xxhash.h>

#include <array>
#include <string>
#include <vector>

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/syllables.hpp"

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

// Whether the character can continue a word of the Latin-script phrases: an
// underscore, a digit or a Latin letter. Letters of other scripts end it, as
// Japanese, Chinese, Thai or Korean text runs into a Latin phrase without a
// space ("Not Foundページ", "page not found입니다").
bool joins_phrase(char32_t cp) {
  if (cp == U'_') return true;
  if (cp < 0x80) return core::is_alphanumeric(cp);
  if (!core::is_alphanumeric(cp)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &status);
  return U_FAILURE(status) || script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED;
}

// Whether a character that joins a phrase's word ends the text before `at`,
// or starts it at `at`.
bool word_char_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return joins_phrase(core::utf8_next(text, i));
}
bool word_char_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return joins_phrase(core::utf8_next(text, at));
}

// Whether the text holds one of the lower-case phrases as words: nothing that
// joins a word (joins_phrase) right before or after it. Only two characters outside
// ASCII lower-case to ASCII letters (U+0130 to "i" and a combining dot,
// U+212A to "k"), and neither can complete a phrase, so ASCII case folding of
// the text as it stands gives the same answer.
template <std::size_t N>
bool contains_any_word(std::string_view text, const std::string_view (&phrases)[N]) {
  bool first_chars[256] = {};
  for (auto p : phrases) first_chars[static_cast<unsigned char>(p[0])] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = core::ascii_lower(text[i]);
    if (!first_chars[static_cast<unsigned char>(c)]) continue;
    for (auto p : phrases) {
      if (p[0] != c || text.size() - i < p.size()) continue;
      std::size_t k = 1;
      while (k < p.size() && core::ascii_lower(text[i + k]) == p[k]) ++k;
      if (k == p.size() && !word_char_before(text, i) && !word_char_at(text, i + k)) return true;
    }
  }
  return false;
}

// Whether the text names an identifier spelt with the words of a phrase run
// together inside a longer word, as FileNotFoundException spells "not found".
template <std::size_t N>
bool names_identifier_of_any(std::string_view text, const std::string_view (&phrases)[N]) {
  for (auto phrase : phrases) {
    std::string joined;
    for (char c : phrase)
      if (c != ' ') joined += c;
    for (std::size_t from = 0; from + joined.size() <= text.size(); ++from) {
      std::size_t k = 0;
      while (k < joined.size() && core::ascii_lower(text[from + k]) == joined[k]) ++k;
      if (k == joined.size() && (word_char_before(text, from) || word_char_at(text, from + k))) return true;
    }
  }
  return false;
}

// Whether the text holds the lower-case ASCII phrase, ASCII letters of the
// text compared in either case (as contains_any_word), by Horspool's skips: a
// whole page's text is searched, and most of its bytes are never looked at.
bool contains_folded(std::string_view text, std::string_view phrase) {
  const std::size_t m = phrase.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  std::array<std::size_t, 256> skip;
  skip.fill(m);
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const auto c = static_cast<unsigned char>(phrase[k]);
    skip[c] = m - 1 - k;
    if (c >= 'a' && c <= 'z') skip[c - 'a' + 'A'] = m - 1 - k;
  }
  for (std::size_t i = 0; i + m <= text.size(); i += skip[static_cast<unsigned char>(text[i + m - 1])]) {
    std::size_t k = m;
    while (k > 0 && core::ascii_lower(text[i + k - 1]) == phrase[k - 1]) --k;
    if (k == 0) return true;
  }
  return false;
}

}  // namespace

std::size_t sentence_count(std::string_view text) {
  std::size_t n = 0;
  for (const auto& sentence : core::sentences(text)) {
    (void)sentence;
    ++n;
  }
  if (n) return n;
  for (std::size_t i = 0; i < text.size();)
    if (core::is_alphanumeric(core::utf8_next(text, i))) return 1;
  return 0;
}

std::optional<double> flesch_reading_ease(std::string_view text) {
  std::uint64_t w = 0, y = 0;
  for (const auto& word : core::words(text)) {
    if (!word.alphabetic) continue;
    ++w;
    y += core::syllable_count(word.text);
  }
  if (w == 0) return std::nullopt;
  return flesch_reading_ease(w, y, sentence_count(text));
}

std::optional<double> flesch_reading_ease(std::uint64_t words, std::uint64_t syllables, std::uint64_t sentences) {
  if (words == 0) return std::nullopt;
  if (sentences == 0) sentences = 1;
  const double wd = static_cast<double>(words);
  return 206.835 - 1.015 * (wd / static_cast<double>(sentences)) - 84.6 * (static_cast<double>(syllables) / wd);
}

bool has_placeholder_text(std::string_view text) {
  for (auto p : kPlaceholderPhrases)
    if (contains_folded(text, p)) return true;
  return false;
}

bool looks_like_soft_404(std::string_view title, std::string_view h1, std::string_view text,
                         std::uint64_t word_count) {
  if (contains_any_word(title, kSoft404Phrases) || contains_any_word(h1, kSoft404Phrases))
    return word_count < 1000;
  if (word_count >= 250) return false;
  std::size_t end = 0, chars = 0;
  while (end < text.size() && chars < 600) {
    core::utf8_next(text, end);
    ++chars;
  }
  const std::string_view start = text.substr(0, end);
  if (!contains_any_word(start, kSoft404Phrases)) return false;
  // A short page that documents an identifier such as StubNotFoundException
  // says "a stub could not be found" of something else, not of itself.
  return !names_identifier_of_any(title, kSoft404Phrases) && !names_identifier_of_any(h1, kSoft404Phrases) &&
         !names_identifier_of_any(start, kSoft404Phrases);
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
