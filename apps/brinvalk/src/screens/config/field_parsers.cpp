#include "screens/config/field_parsers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the first significant digit sits (1 for "5", 0 for "0.5", -1 for
// "0.05"), plus the exponent: the sign tells overflow from underflow.
long long decimal_magnitude(std::string_view text) {
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp = text.substr(e + 1);
    bool neg = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    for (char c : exp) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (neg) exponent = -exponent;
  }
  long long position = 0;
  bool after_point = false, seen = false;
  for (char c : mantissa) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!seen && c == '0') {
      if (after_point) --position;
      continue;
    }
    if (!seen) {
      seen = true;
      if (after_point) return position + exponent;
    }
    if (!after_point) ++position;
  }
  return position + exponent;
}

}  // namespace

std::string invalid_number_text(std::string_view label, std::string_view text) {
  return i18n::translate_key("config.error.invalid_number", std::nullopt,
                             {{"label", std::string(label)}, {"value", std::string(text)}});
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto v = parse_u64(text);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<double> parse_f64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  if (core::iequals_ascii(text, "inf") || core::iequals_ascii(text, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (core::iequals_ascii(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [(e|E) [sign] digits], with digits on at least one side of the point.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Out of range: from_chars refuses, the number is still a number (as strtod
  // would give): overflow to infinity, underflow to zero.
  if (ec == std::errc::result_out_of_range) {
    value = decimal_magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

tl::expected<std::uint64_t, std::string> parse_u64_field(std::string_view label, std::string_view text) {
  if (auto v = parse_u64(text)) return *v;
  return tl::unexpected(invalid_number_text(label, text));
}

tl::expected<std::uint32_t, std::string> parse_u32_field(std::string_view label, std::string_view text) {
  if (auto v = parse_u32(text)) return *v;
  return tl::unexpected(invalid_number_text(label, text));
}

tl::expected<double, std::string> parse_f64_field(std::string_view label, std::string_view text) {
  if (auto v = parse_f64(text)) return *v;
  return tl::unexpected(invalid_number_text(label, text));
}

std::string shortest_decimal(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

}  // namespace brinvalk::desktop::screens::config
