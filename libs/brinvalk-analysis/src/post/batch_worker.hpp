#pragma once
// Work handed to helper threads in batches, batch after batch in the order
// given: the caller fills the next batch while the helpers work on the last.
// First `prepare` runs on every item of the batch, on all helpers at once;
// then `work` sees the whole batch, on one of them, before the next batch
// starts: for work whose costly part depends on one item alone and whose
// rest must see the items in order. The helpers live as long as the worker,
// not threads per batch. A batch is handed off at its count or, with sizes
// given, once its items' bytes reach the byte bound: a few very large items
// (texts of multi-megabyte pages) must not fill a whole batch each.
#include <algorithm>
#include <atomic>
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
  using Prepare = std::function<void(T&)>;
  using Work = std::function<void(std::vector<T>&)>;
  BatchWorker(unsigned helpers, std::size_t batch_size, Prepare prepare, Work work, std::size_t max_bytes = SIZE_MAX)
      : size_(batch_size), max_bytes_(max_bytes), prepare_(std::move(prepare)), work_(std::move(work)) {
    for (unsigned i = 0; i < std::max(1u, helpers); ++i) threads_.emplace_back([this] { run(); });
  }
  ~BatchWorker() {
    finish();
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  BatchWorker(const BatchWorker&) = delete;
  BatchWorker& operator=(const BatchWorker&) = delete;

  void push(T item, std::size_t bytes = 0) {
    filling_.push_back(std::move(item));
    filling_bytes_ += bytes;
    if (filling_.size() >= size_ || filling_bytes_ >= max_bytes_) hand_off();
  }
  // Hands off what is left and waits until the helpers are done.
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
      next_ = 0;
      left_ = threads_.size();
      busy_ = true;
      ++batch_;
    }
    cv_.notify_all();
  }
  // Every helper takes part in every batch: the batch ends, and the next can
  // start, only once each has found no item left.
  void run() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return batch_ != seen || stopping_; });
      if (batch_ == seen) return;
      seen = batch_;
      lock.unlock();
      for (std::size_t i = next_++; i < running_.size(); i = next_++) prepare_(running_[i]);
      lock.lock();
      if (--left_ > 0) continue;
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
  Prepare prepare_;
  Work work_;
  std::vector<T> filling_, running_;  // running_ belongs to the helpers while busy_
  std::atomic<std::size_t> next_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t batch_ = 0;  // batches started
  std::size_t left_ = 0;     // helpers still on the latest one
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: they start once the members above exist
};

}  // namespace brinvalk::analysis::post
