#pragma once
// Work handed to one helper thread in batches, batch after batch in the order
// given: the caller fills the next batch while the helper works on the last.
// The helper lives as long as the worker, not one thread per batch. A batch
// is handed off at its count or, with sizes given, once its items' bytes
// reach the byte bound: a few very large items (texts of multi-megabyte
// pages) must not fill a whole batch each.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brinvalk::analysis::post {

// The byte bound of the post-crawl passes' batches of page texts.
inline constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

template <class T>
class BatchWorker {
 public:
  using Work = std::function<void(std::vector<T>&)>;
  BatchWorker(std::size_t batch_size, Work work, std::size_t max_bytes = SIZE_MAX)
      : size_(batch_size), max_bytes_(max_bytes), work_(std::move(work)), thread_([this] { run(); }) {}
  ~BatchWorker() {
    finish();
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  BatchWorker(const BatchWorker&) = delete;
  BatchWorker& operator=(const BatchWorker&) = delete;

  void push(T item, std::size_t bytes = 0) {
    filling_.push_back(std::move(item));
    filling_bytes_ += bytes;
    if (filling_.size() >= size_ || filling_bytes_ >= max_bytes_) hand_off();
  }
  // Hands off what is left and waits until the helper is done.
  void finish() {
    if (!filling_.empty()) hand_off();
    wait();
  }

 private:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !busy_; });
    running_.clear();
  }
  void hand_off() {
    wait();
    running_.swap(filling_);
    filling_bytes_ = 0;
    {
      std::lock_guard lock(mu_);
      busy_ = true;
    }
    cv_.notify_all();
  }
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      work_(running_);
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::size_t size_;
  std::size_t max_bytes_;
  std::size_t filling_bytes_ = 0;
  Work work_;
  std::vector<T> filling_, running_;  // running_ belongs to the helper while busy_
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace brinvalk::analysis::post
