#include "post/write_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using brinvalk::analysis::post::WriteQueue;

// Items are written once each, in the order pushed; while a write is slow,
// pushes go on up to the bound (30 s only ends a test that would otherwise
// hang).
TEST(WriteQueue, WritesInOrderWhileTheCallerGoesOn) {
  std::mutex mu;
  std::condition_variable cv;
  int pushed = 0;
  bool waited_in_time = true;
  std::vector<int> written;
  {
    WriteQueue<int> queue(4, 1000, [&](int& v) {
      if (v == 0) {
        std::unique_lock lock(mu);
        waited_in_time = cv.wait_for(lock, std::chrono::seconds(30), [&] { return pushed >= 4; });
      }
      written.push_back(v);
      return true;
    });
    for (int i = 0; i < 1000; ++i) {
      EXPECT_TRUE(queue.push(i, 1));
      std::lock_guard lock(mu);
      ++pushed;
      cv.notify_all();
    }
    queue.finish();
    EXPECT_EQ(written.size(), 1000u);  // all written by finish()
  }
  EXPECT_TRUE(waited_in_time);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(written[i], i);
}

// A failed write ends the writing: what waited is dropped, and later pushes
// say so. An item past the byte bound still goes, alone.
TEST(WriteQueue, AFailedWriteDropsTheRest) {
  std::vector<int> written;
  WriteQueue<int> queue(100, 10, [&](int& v) {
    written.push_back(v);
    return v != 2;
  });
  EXPECT_TRUE(queue.push(1, 50));
  EXPECT_TRUE(queue.push(2, 1));
  bool refused = false;
  for (int i = 3; i < 100000 && !refused; ++i) refused = !queue.push(i, 1);
  EXPECT_TRUE(refused);
  queue.finish();
  EXPECT_EQ(written, (std::vector<int>{1, 2}));
}
