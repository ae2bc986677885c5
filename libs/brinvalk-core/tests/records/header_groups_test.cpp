/*
 * Checks that grouping headers brings the values of one name together, with names in order of
 * first arrival and values in the order they came.
 */
#include "brinvalk/core/records/header_groups.hpp"

#include <gtest/gtest.h>

namespace brinvalk::core {
namespace {

TEST(HeaderGroups, ValuesOfANameTogetherInArrivalOrder) {
  // Names are matched with case, so "B" forms its own group, and an empty value is kept.
  EXPECT_EQ(grouped_by_name({{"b", "1"}, {"a", "2"}, {"b", "3"}, {"B", "4"}, {"a", "5"}, {"c", ""}, {"b", "6"}}),
            (HeaderList{{"b", "1"}, {"b", "3"}, {"b", "6"}, {"a", "2"}, {"a", "5"}, {"B", "4"}, {"c", ""}}));
  EXPECT_EQ(grouped_by_name({}), HeaderList{});
}

// What a hostile server can send within libcurl's bounds: many names, each
// of them twice.
TEST(HeaderGroups, ManyNames) {
  HeaderList headers;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i) headers.emplace_back("x-" + std::to_string(i), std::to_string(round));
  // The second value of a name arrives 20000 entries after its first; grouped, name i takes places
  // 2i and 2i + 1.
  const HeaderList out = grouped_by_name(headers);
  ASSERT_EQ(out.size(), 40000u);
  EXPECT_EQ(out[0], (std::pair<std::string, std::string>{"x-0", "0"}));
  EXPECT_EQ(out[1], (std::pair<std::string, std::string>{"x-0", "1"}));
  EXPECT_EQ(out[39999], (std::pair<std::string, std::string>{"x-19999", "1"}));
}

}  // namespace
}  // namespace brinvalk::core
