#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

#include "brinvalk/fetch/robots_cache.hpp"

namespace brinvalk::fetch {
// Filled once by the first caller; others wait on it.
struct RobotsCell {
  std::mutex mu;
  std::condition_variable cv;
  bool filling = false;
  std::shared_ptr<const RobotsEntry> entry;
};
}  // namespace brinvalk::fetch
