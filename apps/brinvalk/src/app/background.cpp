#include "app/background.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brinvalk::desktop::app {
namespace {

struct FileJobCount {
  std::mutex mutex;
  std::condition_variable ended;
  std::uint64_t running = 0;
};

FileJobCount& file_jobs() {
  static FileJobCount count;
  return count;
}

}  // namespace

FileJob::FileJob() {
  auto& c = file_jobs();
  std::lock_guard lock(c.mutex);
  ++c.running;
}

void FileJob::done() {
  if (done_.exchange(true)) return;
  auto& c = file_jobs();
  {
    std::lock_guard lock(c.mutex);
    --c.running;
  }
  c.ended.notify_all();
}

void wait_for_file_jobs() {
  auto& c = file_jobs();
  std::unique_lock lock(c.mutex);
  c.ended.wait(lock, [&] { return c.running == 0; });
}

}  // namespace brinvalk::desktop::app
