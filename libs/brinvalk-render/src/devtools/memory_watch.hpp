#pragma once
// Nothing else bounds what one page may take: a page that builds millions
// of elements drove its renderer past 9 GB in under a minute. The watch
// stops each renderer process of one browser whose resident memory goes
// over the limit; its tabs crash, and their pages fail saying why.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace brinvalk::render::devtools {

class MemoryWatch {
 public:
  // Watches the renderer processes of process group `group` (the browser's).
  MemoryWatch(pid_t group, std::uint64_t limit_bytes);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  // Renderers stopped so far.
  std::uint64_t stopped() const { return stopped_.load(); }
  void stop();

 private:
  void run();
  pid_t group_;
  std::uint64_t limit_;
  std::atomic<std::uint64_t> stopped_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool ending_ = false;
  std::thread thread_;
};

// "2 GiB", "300 MiB": the limit as the failure tells it.
std::string memory_text(std::uint64_t bytes);

}  // namespace brinvalk::render::devtools
