/*
 * Wraps ICU for UTF-8 text, used to check, measure and compare profile names.
 */
#include "unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::service::text {

bool is_alphanumeric(char32_t cp) {
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lowercase(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps "I" becoming "i"; Turkish rules would give a dotless letter and break
  // name comparisons.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Called only to advance i; the decoded character is not needed.
    core::utf8_next(s, i);
    ++n;
  }
  return n;
}

}  // namespace brinvalk::service::text
