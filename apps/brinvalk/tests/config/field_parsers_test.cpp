/*
 * Checks the number parsers behind the configuration form and the function that writes a double as
 * text. The parsers return an optional, empty for refused text; the _field variants wrap them and
 * turn a refusal into a message with the field's label. Tables of text and expected value drive
 * the first two tests, and the last one feeds written numbers back through parse_f64.
 */
#include "screens/config/field_parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brinvalk::desktop::screens::config {
namespace {

TEST(ConfigNumbers, UnsignedSyntax) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
  };
  // One leading plus and leading zeros are accepted; signs alone, separators, fractions and other
  // bases are not. Each type is tried at its largest value and one above: 4294967296 fits 64 bits
  // but not 32, and must be refused rather than wrapped.
  const Case cases[] = {
      {"+5", 5, 5},
      {"7", 7, 7},
      {"007", 7, 7},
      {"-5", {}, {}},
      {"5 000", {}, {}},
      {"5,000", {}, {}},
      {"5.0", {}, {}},
      {"5e3", {}, {}},
      {"0x10", {}, {}},
      {"+", {}, {}},
      {"-", {}, {}},
      {"++5", {}, {}},
      {"", {}, {}},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, {}},
      {"18446744073709551615", 18446744073709551615u, {}},
      {"18446744073709551616", {}, {}},
      {"\xd9\xa3", {}, {}},  // an Arabic-Indic digit is not ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_u64(c.text), c.u64) << c.text;
    EXPECT_EQ(parse_u32(c.text), c.u32) << c.text;
  }
}

TEST(ConfigNumbers, DecimalFloatSyntax) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Numbers out of range are not refused: 1e400 becomes infinity and 1e-400 becomes 0. Callers
  // that need a finite value must check for it themselves.
  const Case cases[] = {
      {"0.5", 0.5},   {"2", 2.0},      {"+2", 2.0},         {"-0.1", -0.1},      {".5", 0.5},
      {"5.", 5.0},    {"1e3", 1000.0}, {"1E-2", 0.01},      {"2.5e+1", 25.0},    {"1e400", INFINITY},
      {"1e-400", 0.0}, {"inf", INFINITY}, {"-Infinity", -INFINITY}, {".", {}},     {"", {}},
      {"0,5", {}},    {"1e", {}},      {"1e+", {}},         {"0x1p3", {}},       {"nan(123)", {}},
      {"in", {}},     {"1.2.3", {}},   {" 1", {}},          {"1_000", {}},       {"e5", {}},
  };
  for (const auto& c : cases) {
    auto v = parse_f64(c.text);
    // Compared first, and fatally, because the values may only be read when both sides have one.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  // NaN is unequal to itself, so it cannot stand in the table above.
  auto nan = parse_f64("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ConfigNumbers, FieldErrorNamesLabelAndValue) {
  EXPECT_EQ(parse_u64_field("Max URLs", "abc").error(), "Max URLs: 'abc' is not a valid number");
  EXPECT_EQ(parse_u32_field("Redirect hop limit", "").error(), "Redirect hop limit: '' is not a valid number");
  EXPECT_EQ(*parse_f64_field("Max URLs per second", "0.5"), 0.5);
}

TEST(ConfigNumbers, ShortestDecimalReadsBack) {
  EXPECT_EQ(shortest_decimal(2.0), "2");
  EXPECT_EQ(shortest_decimal(0.5), "0.5");
  EXPECT_EQ(shortest_decimal(0.9), "0.9");
  EXPECT_EQ(shortest_decimal(0.85), "0.85");
  // Values with long or extreme decimals must come back as exactly the same double, down to the
  // smallest one above zero, 5e-324.
  for (double x : {0.1, 1.0 / 3.0, 1e21, 123456.789, 5e-324})
    EXPECT_EQ(parse_f64(shortest_decimal(x)), x) << shortest_decimal(x);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::config
