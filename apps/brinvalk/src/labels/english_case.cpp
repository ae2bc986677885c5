/*
 * Rewrites English labels in sentence case and words the health score. A label is split at blanks
 * and hyphens; the first part is copied, and each later part is either kept whole or has its first
 * letter lowered. The text is read as UTF-8 through ICU, so offsets are bytes while letters are
 * code points. Translated labels pass through untouched, since the rule is applied only for the
 * locale code "en".
 */
#include "labels/english_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::i18n {

namespace {

constexpr std::array<std::string_view, 4> kKeptNames = {"Chromium", "Chrome", "Google", "Flesch"};

// Moves the offset past the character it reads, so calling it in a loop always advances.
// Ill-formed bytes yield a negative value, which callers must rule out before asking for letter
// properties.
UChar32 decode(std::string_view s, std::size_t& at) {
  UChar32 c;
  auto i = static_cast<int32_t>(at);
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

// Four bytes hold any UTF-8 character. A code point that cannot be encoded adds nothing.
void append(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

bool letter_or_digit(UChar32 c) { return c >= 0 && (u_isalpha(c) || u_isdigit(c)); }

// The part without its leading and trailing marks (quotes, brackets).
std::string_view core_of(std::string_view part) {
  std::size_t begin = 0, end = part.size();
  while (begin < end) {
    std::size_t at = begin;
    if (letter_or_digit(decode(part, at))) break;
    begin = at;
  }
  // UTF-8 cannot be decoded backwards, so the inner loop steps back over continuation bytes
  // (10xxxxxx) to the start of the last character. Without it, a closing curly quote would be cut
  // in the middle.
  while (end > begin) {
    std::size_t last = end - 1;
    while (last > begin && (static_cast<unsigned char>(part[last]) & 0xC0) == 0x80) --last;
    std::size_t at = last;
    if (letter_or_digit(decode(part, at))) break;
    end = last;
  }
  return part.substr(begin, end - begin);
}

// Names are compared exactly but without surrounding marks, so "Google," is kept. Otherwise a
// digit or a capital after the first character decides: "H1" and "URLs" stay, "Title" does not. A
// lone capital does not count, so "A" becomes "a".
bool keeps_case(std::string_view part) {
  auto core = core_of(part);
  for (auto name : kKeptNames)
    if (core == name) return true;
  for (char c : part)
    if (c >= '0' && c <= '9') return true;
  std::size_t at = 0, count = 0;
  bool later_upper = false;
  while (at < part.size()) {
    UChar32 c = decode(part, at);
    if (count++ > 0 && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE))))
      later_upper = true;
  }
  return count >= 2 && later_upper;
}

// The first letter lower-cased; what comes before and after it unchanged.
std::string lower_first_letter(std::string_view part) {
  std::string out;
  std::size_t at = 0;
  while (at < part.size()) {
    std::size_t start = at;
    UChar32 c = decode(part, at);
    // Marks and ill-formed bytes are copied byte for byte until the first letter turns up; a part
    // without letters comes back unchanged.
    if (c < 0 || !u_isalpha(c)) {
      out.append(part.substr(start, at - start));
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      // Latin-1 capitals also lie 32 below their small letters, as É (C9) and é (E9) do. The
      // multiplication sign D7 sits in the middle of that range and is no letter.
      append(out, c + 32);
    } else if (c > 0xFF) {
      // Full mapping: a letter may lower-case to several characters.
      UChar in[2];
      int32_t n = 0;
      U16_APPEND_UNSAFE(in, n, c);
      UChar lowered[8];
      UErrorCode status = U_ZERO_ERROR;
      // The empty locale name selects ICU's root rules, so the result does not depend on the
      // system's language. İ, for example, becomes i and a combining dot. If the mapping fails,
      // the original bytes are kept.
      int32_t len = u_strToLower(lowered, 8, in, n, "", &status);
      if (U_FAILURE(status)) {
        out.append(part.substr(start, at - start));
      } else {
        for (int32_t i = 0; i < len;) {
          UChar32 l;
          U16_NEXT(lowered, i, len, l);
          append(out, l);
        }
      }
    } else {
      out.append(part.substr(start, at - start));
    }
    out.append(part.substr(at));
    return out;
  }
  return out;
}

}  // namespace

// The loop runs one step past the end so that the last part is handled like the others.
// "Non-Indexable URL Count" becomes "Non-indexable URL count": both separators end a part and are
// copied as they were, and doubled blanks survive because an empty part adds nothing.
std::string sentence_case_english(std::string_view text) {
  std::string out;
  bool first_part = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '-') continue;
    std::string_view part = text.substr(start, i - start);
    out += first_part || keeps_case(part) ? std::string(part) : lower_first_letter(part);
    first_part = false;
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  return out;
}

std::string english_label_case(std::string_view text) {
  return current_locale_code() == "en" ? sentence_case_english(text) : std::string(text);
}

// The level is translated first and then inserted into the translated pattern, so each language
// can order the two. The lower bounds are inclusive: 80 is good, 79 and 50 are fair, 49 is poor.
std::optional<std::string> health_score_label(std::optional<std::uint8_t> score) {
  if (!score) return std::nullopt;
  std::string_view level = *score >= 80 ? "crawl.health.good" : *score >= 50 ? "crawl.health.fair" : "crawl.health.poor";
  return translate_key("crawl.health.value", std::nullopt,
                       {{"score", std::to_string(*score)}, {"level", translate_key(level)}});
}

}  // namespace brinvalk::desktop::i18n
