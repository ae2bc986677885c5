#pragma once
// Typed target countries ("IT, DE", "IT; DE" or one a line): cut at commas,
// semicolons and line breaks, trimmed, empty pieces dropped. The one rule of
// every surface that reads a country list as text.
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core {

std::vector<std::string> split_country_codes(std::string_view text);

}  // namespace brinvalk::core
