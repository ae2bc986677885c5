#include "brinvalk/core/text_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvalk::core {
namespace {

// Every text kept reads back as it was after many more have filled several
// blocks, a text longer than a block and empty texts among them.
TEST(TextBlocks, KeptTextsStayWhereTheyAre) {
  TextBlocks blocks;
  std::vector<std::string> texts;
  std::vector<std::string_view> kept;
  for (int i = 0; i < 40000; ++i) {
    texts.push_back(i % 10000 == 0 ? std::string(3 << 20, static_cast<char>('a' + i % 26))
                    : i % 7 == 0  ? std::string()
                                  : "https://site.test/page/" + std::to_string(i));
    kept.push_back(blocks.keep(texts.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(kept[i], texts[i]) << i;
}

}  // namespace
}  // namespace brinvalk::core
