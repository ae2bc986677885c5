#include "brinvalk/crawler/numbered_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brinvalk::crawler::NumberedTexts;

// Numbers in the order added, repeats found by their text; texts of every
// size (empty, block-sized, past a block) stay where they were put while
// the set grows past many blocks.
TEST(NumberedTexts, NumbersTextsOnceAndKeepsThemInPlace) {
  NumberedTexts set;
  const std::vector<std::string> odd = {"", std::string(300000, 'a'), std::string(2 << 20, 'b'), "x"};
  std::vector<std::string> all;
  for (int i = 0; i < 40000; ++i) {
    all.push_back("https://site.test/page/" + std::to_string(i) + std::string(i % 50, 'q'));
    if (i % 10000 == 5) all.push_back(odd[static_cast<std::size_t>(i / 10000)]);
  }
  std::vector<std::string_view> first_views;
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto [number, added] = set.insert(all[i]);
    ASSERT_TRUE(added) << i;
    ASSERT_EQ(number, i);
    first_views.push_back(set[number]);
  }
  ASSERT_EQ(set.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    EXPECT_EQ(set[n], all[i]);
    EXPECT_EQ(set[n].data(), first_views[i].data());  // not moved
    auto [again, added] = set.insert(all[i]);
    EXPECT_FALSE(added);
    EXPECT_EQ(again, n);
    EXPECT_EQ(set.find(all[i]), n);
  }
  EXPECT_EQ(set.size(), all.size());
  EXPECT_FALSE(set.contains("https://site.test/page/40000"));
  EXPECT_FALSE(set.contains("https://site.test/page/1"));  // a prefix of a member is no member
}
