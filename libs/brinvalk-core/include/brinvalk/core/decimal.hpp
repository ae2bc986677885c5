#pragma once
// Decimal number texts that a double cannot hold.
#include <string_view>

namespace brinvalk::core {

// For an unsigned decimal number (digits, an optional fraction and exponent)
// that from_chars reports out of range: true when it is too large rather than
// too small, that is when the decimal exponent of its first non-zero digit is
// above 0. from_chars reports underflow and overflow alike.
bool decimal_exceeds_double(std::string_view number);

}  // namespace brinvalk::core
