/*
 * Checks the formatting of byte sizes, decimals and counts for the UI language. Each test runs
 * once per process locale listed at the end, and the expected texts stay the same, so formatting
 * must follow `InLocale` and not `setlocale`. Two locales are therefore in play: the fixture
 * switches the C one, the tests the UI one.
 */
#include "labels/numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "in_locale.hpp"

namespace brinvalk::desktop {
namespace {

using test::InLocale;
const std::string kNbsp = "\u00A0";

// The same texts whatever the process's C locale says: Qt sets it from the
// environment, and de_DE and tr_TR would turn points into commas (and
// case-fold "I" differently).
class Numbers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The returned text may be overwritten by the next `setlocale` call, so it is copied before
    // the switch.
    previous_ = std::setlocale(LC_ALL, nullptr);
    // A locale that is not installed fails the test here instead of quietly running it under the
    // old one.
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam() << " is not generated";
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

TEST_P(Numbers, Bytes) {
  InLocale en("en");
  struct Case {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1ull << 50, "1024.0 TB"},
      {1ull << 60, "1048576.0 TB"},
  };
  // Units step at 1024 and the number is rounded after the unit is chosen, so 1048575 stays
  // "1024.0 KB". TB is the largest unit, which is why 2^60 gives 1048576.0.
  for (const auto& c : cases) EXPECT_EQ(ui::format_bytes(c.n), c.text) << c.n;
  InLocale de("de");
  EXPECT_EQ(ui::format_bytes(1536), "1,5 KB");
}

TEST_P(Numbers, Decimals) {
  struct Case {
    const char* locale;
    double x;
    std::string text;
  } cases[] = {
      {"en", 1234.5, "1,234.5"},
      {"de", 1234.5, "1.234,5"},
      {"es", 1234.5, "1234,5"},
      {"fr", 1234.5, "1" + kNbsp + "234,5"},
      {"pl", 1234.5, "1234,5"},
      {"fr", 12345, "12" + kNbsp + "345"},
      {"en", 1000000, "1,000,000"},
      {"pl", 1000000, "1" + kNbsp + "000" + kNbsp + "000"},
      {"en", 0.00001, "0"},
      {"en", -0.00001, "0"},
      {"en", -1234.56789, "-1,234.5679"},
      {"en", std::nan(""), ""},
  };
  for (const auto& c : cases) {
    InLocale in(c.locale);
    // At most four decimals remain, so 0.00001 becomes "0", and its negative loses the sign too.
    // NaN gives an empty text.
    EXPECT_EQ(i18n::format_decimal(c.x), c.text) << c.locale << " " << c.x;
  }
  // An integer part beyond 64 bits is left ungrouped.
  InLocale en("en");
  std::string huge = i18n::format_decimal(1e30);
  // 1e30 has 31 digits, so this size leaves no room for separators or decimals.
  EXPECT_EQ(huge.size(), 31u);
  EXPECT_EQ(huge.find(','), std::string::npos);
}

TEST_P(Numbers, GroupedCountsBySeparatorTable) {
  struct Case {
    const char* locale;
    std::uint64_t n;
    std::string text;
  } cases[] = {
      {"en", 999, "999"},          {"en", 1000, "1,000"},
      {"en", 1234567, "1,234,567"}, {"en", 0, "0"},
      {"es", 1000, "1000"},         {"es", 10000, "10.000"},
      {"fr", 12345, "12" + kNbsp + "345"}, {"pl", 1234, "1234"},
      {"pt-PT", 1234, "1234"},      {"pt-BR", 1234, "1.234"},
      {"tr", 1234, "1.234"},        {"EN", 1234, "1,234"},
      {"pt-br", 1234, "1,234"},     {"ja", 18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    InLocale in(c.locale);
    // Spanish, Polish and European Portuguese leave four digits ungrouped. Codes are matched by
    // exact case, so "pt-br" gets the English comma and not the Brazilian point.
    EXPECT_EQ(i18n::format_count(c.n), c.text) << c.locale << " " << c.n;
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessLocales, Numbers, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"));

}  // namespace
}  // namespace brinvalk::desktop
