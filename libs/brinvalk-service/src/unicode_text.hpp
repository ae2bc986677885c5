#pragma once
// Unicode character tests and case mapping (ICU).
#include <string>
#include <string_view>

namespace brinvalk::service::text {

// Alphabetic, or a number (decimal digit, letter number, other number).
bool is_alphanumeric(char32_t cp);
// Full Unicode lower-casing, locale-independent.
std::string lowercase(std::string_view s);
std::size_t count_code_points(std::string_view s);

}  // namespace brinvalk::service::text
