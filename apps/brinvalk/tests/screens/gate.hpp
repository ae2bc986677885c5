#pragma once
// A backend call held until the test lets it go: the screen's answer then
// arrives after whatever the test did meanwhile.
#include <condition_variable>
#include <mutex>

namespace brinvalk::backend::testing {

class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return open_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

}  // namespace brinvalk::backend::testing
