#include "post/batch_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using brinvalk::analysis::post::BatchWorker;

// A batch goes at its count or once its bytes reach the bound, whichever
// comes first, and every item reaches the work once, prepared, in order,
// with one helper or several.
TEST(BatchWorker, HandsOffAtTheCountOrTheByteBound) {
  for (unsigned helpers : {1u, 4u}) {
    std::vector<std::vector<std::string>> batches;
    {
      BatchWorker<std::string> worker(
          helpers, 4, [](std::string& s) { s += '!'; },
          [&](std::vector<std::string>& batch) { batches.push_back(batch); }, 100);
      for (const char* s : {"a", "b", "c", "d", "e"}) worker.push(s, 1);
      worker.push("big1", 60);
      worker.push("big2", 60);  // 121 bytes: handed off with three items
      worker.push("huge", 500);  // alone
      worker.push("f", 1);
    }
    EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                           {"a!", "b!", "c!", "d!"}, {"e!", "big1!", "big2!"}, {"huge!"}, {"f!"}}))
        << helpers << " helpers";
  }
}

// Many batches through many helpers: each item is prepared once, and the
// work sees the batches whole and in the order pushed.
TEST(BatchWorker, PreparesSideBySideAndWorksInOrder) {
  std::vector<int> seen;
  std::size_t short_batches = 0;
  {
    BatchWorker<int> worker(
        8, 16, [](int& v) { v = v * 2 + 1; },
        [&](std::vector<int>& batch) {
          if (batch.size() != 16) ++short_batches;
          seen.insert(seen.end(), batch.begin(), batch.end());
        });
    for (int i = 0; i < 10001; ++i) worker.push(i);
    worker.finish();
    EXPECT_EQ(seen.size(), 10001u);  // all work done by finish()
    worker.push(10001);
  }
  ASSERT_EQ(seen.size(), 10002u);
  for (int i = 0; i <= 10001; ++i) ASSERT_EQ(seen[i], i * 2 + 1) << i;
  EXPECT_EQ(short_batches, 2u);  // the one finish() handed off and the last
}

// The items of the next batch are prepared while the work on the one before
// still runs: here that work waits until one of them is (30 s only ends a
// test that would otherwise hang).
TEST(BatchWorker, PreparesTheNextBatchWhileTheLastIsWorkedOn) {
  std::mutex mu;
  std::condition_variable cv;
  bool second_prepared = false, waited_in_time = true;
  std::vector<int> seen;
  {
    BatchWorker<int> worker(
        2, 2,
        [&](int& v) {
          if (v >= 2) {
            std::lock_guard lock(mu);
            second_prepared = true;
            cv.notify_all();
          }
        },
        [&](std::vector<int>& batch) {
          if (batch.front() == 0) {
            std::unique_lock lock(mu);
            waited_in_time = cv.wait_for(lock, std::chrono::seconds(30), [&] { return second_prepared; });
          }
          seen.insert(seen.end(), batch.begin(), batch.end());
        });
    for (int i = 0; i < 4; ++i) worker.push(i);
  }
  EXPECT_TRUE(waited_in_time);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}
