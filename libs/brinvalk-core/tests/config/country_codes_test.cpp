/*
 * Checks that split_country_codes cuts at commas, semicolons and line breaks, trims blanks
 * including the no-break space, and drops empty pieces, such as the one inside "\r\n".
 */
#include "brinvalk/core/config/country_codes.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core {
namespace {

TEST(CountryCodes, SplitAtCommasSemicolonsAndLineBreaks) {
  using V = std::vector<std::string>;
  for (const auto& [text, want] : std::vector<std::pair<std::string, V>>{
           {"IT, DE", {"IT", "DE"}}, {"IT;DE", {"IT", "DE"}}, {"IT\nDE", {"IT", "DE"}}, {"IT\r\nDE", {"IT", "DE"}},
           {" ; ,IT; ", {"IT"}}, {"", {}}, {"IT,\u00a0DE ,FR", {"IT", "DE", "FR"}}})
    EXPECT_EQ(split_country_codes(text), want) << text;
}

}  // namespace
}  // namespace brinvalk::core
