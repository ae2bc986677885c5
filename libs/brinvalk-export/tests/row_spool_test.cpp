#include <gtest/gtest.h>

#include <limits>

#include "brinvalk/export/row_spool.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;

// Rows come back whole and typed, in whatever order they are asked for, and
// past the write buffer (the long text spans several of its flushes).
TEST(RowSpool, RowsReadBackInAnyOrder) {
  auto spool = RowSpool::create();
  ASSERT_TRUE(spool) << spool.error().display();
  const std::vector<Row> rows = {
      Row{std::monostate{}, true, false, std::int64_t{-42}, std::numeric_limits<std::int64_t>::max(), 2.5,
          std::string("a,\"b\"\n\x01\xff"), std::string()},
      Row{},
      Row{std::string(3 << 20, 'x'), std::int64_t{7}},
      Row{std::numeric_limits<double>::infinity(), std::string("\0z", 2)},
  };
  std::vector<std::uint64_t> handles;
  for (const auto& row : rows) {
    auto h = spool->append(row);
    ASSERT_TRUE(h);
    handles.push_back(*h);
  }
  for (std::size_t i : {3u, 0u, 2u, 1u, 0u}) {
    auto back = spool->read(handles[i]);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, rows[i]) << "row " << i;
  }
  // Appending after a read goes on at the end.
  auto h = spool->append(Row{std::int64_t{9}});
  ASSERT_TRUE(h);
  EXPECT_EQ(*spool->read(*h), (Row{std::int64_t{9}}));
  EXPECT_EQ(*spool->read(handles[3]), rows[3]);
}
