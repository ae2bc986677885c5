#include "post/batch_worker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brinvalk::analysis::post::BatchWorker;

// A batch goes at its count or once its bytes reach the bound, whichever
// comes first, and every item reaches the helper once, in order.
TEST(BatchWorker, HandsOffAtTheCountOrTheByteBound) {
  std::vector<std::vector<std::string>> batches;
  {
    BatchWorker<std::string> worker(
        4, [&](std::vector<std::string>& batch) { batches.push_back(batch); }, 100);
    for (const char* s : {"a", "b", "c", "d", "e"}) worker.push(s, 1);
    worker.push("big1", 60);
    worker.push("big2", 60);  // 121 bytes: handed off with three items
    worker.push("huge", 500);  // alone
    worker.push("f", 1);
  }
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {"a", "b", "c", "d"}, {"e", "big1", "big2"}, {"huge"}, {"f"}}));
}
