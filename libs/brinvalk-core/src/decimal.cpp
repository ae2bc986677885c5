/*
 * Judges a number's size from its decimal text, without converting it.
 */
#include "brinvalk/core/decimal.hpp"

namespace brinvalk::core {

bool decimal_exceeds_double(std::string_view number) {
  const char* s = number.data();
  const char* e = s + number.size();
  const char* m_end = s;
  while (m_end < e && *m_end != 'e' && *m_end != 'E') ++m_end;
  const char* dot = s;
  while (dot < m_end && *dot != '.') ++dot;
  // Power of ten of the first non-zero digit: 2 for "123.4", -2 for "0.05".
  long lead = 0;
  bool found = false;
  for (const char* q = s; q < m_end; ++q) {
    if (*q == '.' || *q == '0') continue;
    lead = q < dot ? long(dot - q - 1) : -long(q - dot);
    found = true;
    break;
  }
  // Zero stays zero whatever its exponent.
  if (!found) return false;
  long exp = 0;
  if (m_end < e) {
    const char* q = m_end + 1;
    bool neg = false;
    if (q < e && (*q == '+' || *q == '-')) neg = *q++ == '-';
    // Stopping early keeps exp below 1000000, so long digit runs cannot overflow it.
    for (; q < e && exp < 100000; ++q) exp = exp * 10 + (*q - '0');
    if (neg) exp = -exp;
  }
  return lead + exp > 0;
}

}  // namespace brinvalk::core
