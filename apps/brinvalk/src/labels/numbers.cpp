/*
 * Writes counts, decimals and byte sizes for the screens. Numbers are first produced in a
 * locale-free form with "." as the point, and the separators of the current UI locale are put in
 * afterwards. The i18n half groups thousands; the ui half works with fixed decimals and only swaps
 * the decimal point.
 */
#include "labels/numbers.hpp"

#include <charconv>
#include <cmath>

#include "brinvalk/export/table.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::desktop::i18n {

namespace {
constexpr std::string_view kNbsp = "\u00A0";
}

// The third value is the digit count from which grouping starts: with 5, as for Spanish, 1234
// stays "1234" while 12345 becomes "12.345".
NumberFormat locale_number_separators(std::string_view locale) {
  if (locale == "de" || locale == "it" || locale == "nl" || locale == "tr" || locale == "pt-BR") return {".", ",", 4};
  if (locale == "es") return {".", ",", 5};
  if (locale == "fr") return {kNbsp, ",", 4};
  if (locale == "pl" || locale == "pt-PT") return {kNbsp, ",", 5};
  return {",", ".", 4};
}

std::string format_grouped_number(std::uint64_t n, std::string_view group_separator, unsigned min_grouping_digits) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  if (digits.size() < min_grouping_digits) return std::string(digits);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits is left, but never in front: for
    // 1234567 that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += group_separator;
    out += digits[i];
  }
  return out;
}

std::string format_count(std::uint64_t n) {
  auto f = locale_number_separators(current_locale_code());
  return format_grouped_number(n, f.group_separator, f.min_grouping_digits);
}

std::string format_decimal(double x) {
  std::string plain = exports::float_text(x);
  if (plain.empty()) return plain;
  auto f = locale_number_separators(current_locale_code());
  std::string_view rest = plain;
  std::string sign;
  // The sign is set aside because the integer part is parsed as unsigned; this also keeps it on
  // -0.5, whose integer part is just 0.
  if (rest.front() == '-') {
    sign = "-";
    rest.remove_prefix(1);
  }
  auto dot = rest.find('.');
  // Without a point, dot is npos and substr takes the whole text.
  std::string_view integer = rest.substr(0, dot);
  std::string out = sign;
  std::string_view digits = integer.starts_with('+') ? integer.substr(1) : integer;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Only an integer part that parses completely is grouped; one that is too large for 64 bits or
  // holds other characters is copied as it stands.
  if (!digits.empty() && ec == std::errc{} && ptr == digits.data() + digits.size())
    out += format_grouped_number(value, f.group_separator, f.min_grouping_digits);
  else
    out += integer;
  if (dot != std::string_view::npos) {
    out += f.decimal_separator;
    out += rest.substr(dot + 1);
  }
  return out;
}

}  // namespace brinvalk::desktop::i18n

namespace brinvalk::desktop::ui {

std::string fixed_decimals(double x, int decimals) {
  if (!std::isfinite(x)) return {};
  // Halves away from zero, as the exports round: to_chars alone takes a tie
  // (a similarity of 52/64, 0.8125) to the even digit.
  if (const double r = exports::round_to(x, decimals); std::isfinite(r)) x = r;
  // The largest double has 309 digits before the point, so the buffer leaves room for the sign,
  // the point and the decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string locale_fixed(double x, int decimals) { return locale_decimal_point(fixed_decimals(x, decimals)); }

std::string format_bytes(std::uint64_t n) {
  if (n < 1024) {
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return std::string(buf, end) + " B";
  }
  static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes just grow in TB: 2^50 bytes read 1024.0 TB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return locale_fixed(value, 1) + " " + std::string(kUnits[unit]);
}

std::string locale_decimal_point(std::string text) {
  // Replaces the first "." only, which is why the text must come ungrouped; a text without one is
  // returned unchanged.
  if (const auto dot = text.find('.'); dot != std::string::npos)
    text.replace(dot, 1, i18n::locale_number_separators(i18n::current_locale_code()).decimal_separator);
  return text;
}

}  // namespace brinvalk::desktop::ui
