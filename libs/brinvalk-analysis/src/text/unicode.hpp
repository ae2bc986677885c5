#pragma once
// Character properties of the word and sentence rules.
#include <unicode/uchar.h>

namespace brinvalk::analysis::text {

inline bool is_alphabetic_cp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

// Alphabetic, or a number of category Nd, Nl or No.
inline bool is_alnum_cp(char32_t cp) {
  if (cp < 0x80) return is_alphabetic_cp(cp) || (cp >= '0' && cp <= '9');
  if (is_alphabetic_cp(cp)) return true;
  const auto gc = u_charType(static_cast<UChar32>(cp));
  return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

}  // namespace brinvalk::analysis::text
