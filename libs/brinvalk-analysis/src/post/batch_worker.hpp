#pragma once
// Work handed to one helper thread in batches, batch after batch in the order
// given: the caller fills the next batch while the helper works on the last.
// The helper lives as long as the worker, not one thread per batch.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brinvalk::analysis::post {

template <class T>
class BatchWorker {
 public:
  using Work = std::function<void(std::vector<T>&)>;
  BatchWorker(std::size_t batch_size, Work work)
      : size_(batch_size), work_(std::move(work)), thread_([this] { run(); }) {}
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

  void push(T item) {
    filling_.push_back(std::move(item));
    if (filling_.size() >= size_) hand_off();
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
  Work work_;
  std::vector<T> filling_, running_;  // running_ belongs to the helper while busy_
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace brinvalk::analysis::post
