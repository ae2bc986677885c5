/*
 * Splits text at commas, semicolons and line breaks into trimmed, non-empty pieces in input order,
 * so "US, de;;FR" gives "US", "de" and "FR".
 */
#include "brinvalk/core/config/country_codes.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

std::vector<std::string> split_country_codes(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto end = text.find_first_of(",;\r\n");
    const auto piece = trim_unicode_ws(text.substr(0, end));
    if (!piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

}  // namespace brinvalk::core
