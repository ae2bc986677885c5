#pragma once
// Numbers as the desktop screens write them: the separators of each UI
// language by hand (they differ from CLDR), never the C locale or QLocale.
#include <cstdint>
#include <string>
#include <string_view>

namespace brinvalk::desktop::i18n {

struct NumberFormat {
  std::string_view group_separator;  // one character, one or two bytes
  std::string_view decimal_separator;
  unsigned min_grouping_digits;  // shorter numbers are not grouped
};

// Exact match of the code; any other code gets the English form.
NumberFormat locale_number_separators(std::string_view locale);
std::string format_grouped_number(std::uint64_t n, std::string_view group_separator, unsigned min_grouping_digits);
// Grouped with the current UI locale's separators.
std::string format_count(std::uint64_t n);
// At most four decimals, grouped, in the current UI locale; "" when not finite.
std::string format_decimal(double x);

}  // namespace brinvalk::desktop::i18n

namespace brinvalk::desktop::ui {

// "1023 B", "1.5 KB" … up to TB, one decimal with the locale's separator.
std::string format_bytes(std::uint64_t n);
// Fixed decimals with "." whatever the locale ("" when not finite), halves
// rounded away from zero.
std::string fixed_decimals(double x, int decimals);
// Fixed decimals as the current UI language writes them: 25.8 reads "25,8"
// in German ("" when not finite).
std::string locale_fixed(double x, int decimals);
// A number written with "." (no grouping), as the current UI locale writes
// its decimal point in a sentence: "0.5" reads "0,5" in German.
std::string locale_decimal_point(std::string text);

}  // namespace brinvalk::desktop::ui
