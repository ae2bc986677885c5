#include "brinvalk/export/import/numbers.hpp"

#include <charconv>
#include <cmath>

#include "brinvalk/core/text.hpp"

namespace brinvalk::exports::import {

std::optional<double> parse_number_cell(std::string_view cell, bool decimal_comma) {
  std::string_view t = core::trim_unicode_ws(cell);
  if (t.ends_with('%')) {
    t.remove_suffix(1);
    t = core::trim_unicode_ws(t);
  }
  std::string text;
  if (decimal_comma) {
    for (char c : t) {
      if (c == '.') continue;
      text.push_back(c == ',' ? '.' : c);
    }
  } else {
    text.assign(t);
  }
  std::string_view s = text;
  // from_chars takes no plus sign; one is allowed before the digits.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace brinvalk::exports::import
