#include "brinvalk/export/import/numbers.hpp"

#include <charconv>
#include <cmath>

#include "brinvalk/core/text.hpp"

namespace brinvalk::exports::import {

namespace {

// "1.234" or "-12.345.678": full stops that only group thousands.
bool dots_group_thousands(std::string_view t) {
  if (t.starts_with('+') || t.starts_with('-')) t.remove_prefix(1);
  const auto first = t.find('.');
  // A first group is never 0: "0.125" is an eighth.
  if (first == 0 || first == std::string_view::npos || first > 3 || t[0] == '0') return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dot_place = i >= first && (i - first) % 4 == 0;
    if (dot_place ? t[i] != '.' : (t[i] < '0' || t[i] > '9')) return false;
  }
  return (t.size() - first) % 4 == 0;
}

}  // namespace

std::optional<double> parse_number_cell(std::string_view cell, bool decimal_comma) {
  std::string_view t = core::trim_unicode_ws(cell);
  if (t.ends_with('%')) {
    t.remove_suffix(1);
    t = core::trim_unicode_ws(t);
  }
  std::string text;
  // With a decimal comma, full stops group thousands; a cell with no comma
  // whose full stop groups nothing ("3.2", a position from a file that
  // writes dots) is read as it stands, not as 32.
  if (decimal_comma && (t.find(',') != std::string_view::npos || dots_group_thousands(t))) {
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
