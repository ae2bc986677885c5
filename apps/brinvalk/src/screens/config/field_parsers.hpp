#pragma once
// The strict number syntaxes of the configuration form. Hand-written over
// std::from_chars, never the C locale or QLocale, so a form reads the same
// in every language and under every LC_NUMERIC.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::desktop::screens::config {

// An optional single "+", then ASCII digits only, within the type's range;
// leading zeros are fine. No "-", spaces, separators, points or exponents.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
// An optional sign, then digits with an optional fraction (one side of the
// point may be empty) and an optional exponent, or "inf", "infinity", "nan"
// in any case. Not "nan(…)", hex or anything else from_chars would take.
std::optional<double> parse_f64(std::string_view text);

// "%{label}: '%{value}' is not a valid number" in the current language.
std::string invalid_number_text(std::string_view label, std::string_view text);
// The same, with the form's error text "config.error.invalid_number" for the
// (already translated) label and the text as given.
tl::expected<std::uint64_t, std::string> parse_u64_field(std::string_view label, std::string_view text);
tl::expected<std::uint32_t, std::string> parse_u32_field(std::string_view label, std::string_view text);
tl::expected<double, std::string> parse_f64_field(std::string_view label, std::string_view text);

// The shortest decimal that reads back to the same double: 2 is "2", a half "0.5".
std::string shortest_decimal(double x);

}  // namespace brinvalk::desktop::screens::config
