// The workers' memory of the URLs handed to the frontier in a run.
#include <gtest/gtest.h>

#include "engine/worker_context.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;

namespace {

std::vector<std::string> urls_of(const std::vector<FrontierEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.url);
  return out;
}

}  // namespace

// Repeats are held back unless found at a lower depth; the memory stays within
// its bound, and a URL it forgot goes on to the store, which decides.
TEST(QueuedMemo, HoldsBackRepeatsWithinItsBound) {
  engine::WorkerContext w;
  w.queued_memo_limit = 3;
  auto next = [&](std::vector<FrontierEntry> e) { return urls_of(w.not_yet_queued(std::move(e))); };
  using V = std::vector<std::string>;
  EXPECT_EQ(next({{"http://s.test/a", 2}, {"http://s.test/b", 2}, {"http://s.test/a", 2}}),
            (V{"http://s.test/a", "http://s.test/b"}));
  EXPECT_EQ(next({{"http://s.test/a", 3}, {"http://s.test/b", 1}}), V{"http://s.test/b"});
  EXPECT_TRUE(w.queued("http://s.test/a", 2));
  EXPECT_FALSE(w.queued("http://s.test/a", 1));

  for (int i = 0; i < 10; ++i) {
    (void)next({{"http://s.test/p" + std::to_string(i), 1}});
    EXPECT_LE(w.queued_depths.size(), 3u);
  }
  EXPECT_EQ(next({{"http://s.test/a", 3}}), V{"http://s.test/a"});
}
