#include <gtest/gtest.h>

#include "brinvalk/store/files.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

TEST(StoreSeams, ReshapedReads) {
  StoreFixture f;
  std::shared_ptr<StoreSeam> seam = f.store;
  StoreReadSeam& read = *seam;
  StoreWriteSeam& write = *seam;

  EXPECT_EQ(*read.flush_and_count(), 0u);
  ASSERT_TRUE(write.queue_page(make_page("https://s/a")));
  ASSERT_TRUE(write.queue_links(make_links("https://s/a", 3)));
  EXPECT_EQ(*read.flush_and_count(), 1u);
  EXPECT_EQ(read.outlinks_of("https://s/a")->size(), 3u);
  EXPECT_EQ(read.inlinks_of("https://example.com/target/2")->size(), 1u);

  EXPECT_EQ(*read.health_score_value(), std::nullopt);
  EXPECT_EQ(*read.health_counts(), std::nullopt);
  ASSERT_TRUE(f.store->set_health_score({0, 10, 10}));
  EXPECT_EQ(*read.health_score_value(), 0);
  EXPECT_EQ(*read.health_counts(), (std::pair<std::uint64_t, std::uint64_t>{10, 10}));
  EXPECT_EQ(read.plugin_issue_def("plugin.check"), std::nullopt);
  // A stored value that is no health record reads as none, not as a failure.
  f.sql("UPDATE meta SET value='{\"score\":256,\"pages\":10,\"pages_with_errors\":0}' WHERE key='health_score'");
  ASSERT_TRUE(read.health_score_value());
  EXPECT_EQ(*read.health_score_value(), std::nullopt);
  EXPECT_EQ(*read.health_counts(), std::nullopt);

  // The queued count never goes below 0, even when marking outruns the counter.
  f.sql("INSERT INTO frontier(url_id,depth,state) SELECT id,0,0 FROM urls WHERE url='https://s/a'");
  ASSERT_TRUE(seam->mark_urls_done({"https://s/a"}));
  EXPECT_EQ(seam->pending_frontier_count(), 0u);
  EXPECT_EQ(seam->crawl_file_size(), crawl_file_size(f.path));
}
