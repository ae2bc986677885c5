/*
 * Estimates the syllables of a word by counting runs of vowels among its letters and then
 * correcting for silent endings. ASCII words of up to 64 bytes are lower-cased and counted in one
 * pass over a stack buffer; other words are lower-cased as UTF-8, filtered to letters and counted
 * afterwards. Both paths end in the same correction, so a change to the ending rules reaches both.
 */
#include "brinvalk/core/syllables.hpp"

#include <cstdint>
#include <string>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::core {
namespace {

// Of the lower-case letters a to z.
bool is_vowel(char c) {
  constexpr std::uint32_t kVowels = 1u << 0 | 1u << ('e' - 'a') | 1u << ('i' - 'a') | 1u << ('o' - 'a') |
                                    1u << ('u' - 'a') | 1u << ('y' - 'a');
  // A byte below 'a' wraps to a huge value, so the one d < 26 test rejects both sides and keeps
  // the shift within the mask.
  const unsigned d = static_cast<unsigned char>(c) - unsigned{'a'};
  return d < 26 && ((kVowels >> d) & 1u);
}

// The corrections to `groups` vowel groups of a word from its lower-cased
// letters: less a silent final "e" and most "-es"/"-ed" endings, at least 1.
unsigned corrected(std::string_view s, unsigned n) {
  if (s.empty()) return 0;
  const char last = s.back();
  // "cake" has two groups and drops to 1, "table" keeps 2 because of "le", and "the" has a single
  // group to keep.
  if (last == 'e' && s.size() > 2 && !s.ends_with("le") && n >= 2) --n;
  if ((last == 's' || last == 'd') && s.size() >= 2 && s[s.size() - 2] == 'e' && n >= 2) {
    // "wanted" and "wishes" sound their ending and keep 2; "cakes" drops to 1.
    const bool kept = last == 'd' ? s.ends_with("ted") || s.ends_with("ded")
                                  : s.ends_with("ses") || s.ends_with("zes") || s.ends_with("ches") ||
                                        s.ends_with("shes");
    if (!kept) --n;
  }
  return n < 1 ? 1 : n;
}

unsigned count_from_letters(std::string_view s) {
  unsigned n = 0;
  bool in_vowels = false;
  for (char c : s) {
    const bool v = is_vowel(c);
    n += v && !in_vowels;
    in_vowels = v;
  }
  return corrected(s, n);
}

}  // namespace

unsigned syllable_count(std::string_view word) {
  // ASCII words: letters lower-cased and vowel groups counted in one pass.
  char buf[64];
  std::size_t n = 0;
  unsigned groups = 0;
  bool in_vowels = false;
  bool ascii = word.size() <= sizeof buf;
  for (std::size_t i = 0; ascii && i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x80) {
      ascii = false;
    } else if (const char l = ascii_lower(static_cast<char>(c)); l >= 'a' && l <= 'z') {
      // A skipped character leaves in_vowels alone, so "re-enter" counts its two adjoining e's as
      // one group, just as the slower path does.
      buf[n++] = l;
      const bool v = is_vowel(l);
      groups += v && !in_vowels;
      in_vowels = v;
    }
  }
  if (ascii) return corrected(std::string_view(buf, n), groups);
  const std::string lower = utf8_lowercase(word);
  std::string letters;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    if (is_alphabetic(utf8_next(lower, i))) letters.append(lower, start, i - start);
  }
  return count_from_letters(letters);
}

// A missing language counts as English, a blank one does not.
bool reads_as_english(const std::optional<std::string>& lang) {
  if (!lang) return true;
  const std::string l = ascii_lowercase(trim_unicode_ws(*lang));
  return l.size() >= 2 && l.starts_with("en");
}

}  // namespace brinvalk::core
