#pragma once
// Work handed to one helper thread in batches, batch after batch in the order
// given: the caller fills the next batch while the helper works on the last.
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace brinvalk::analysis::post {

template <class T>
class BatchWorker {
 public:
  using Work = std::function<void(std::vector<T>&)>;
  BatchWorker(std::size_t batch_size, Work work) : size_(batch_size), work_(std::move(work)) {}
  ~BatchWorker() { finish(); }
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
    if (thread_.joinable()) thread_.join();
    running_.clear();
  }
  void hand_off() {
    wait();
    running_.swap(filling_);
    thread_ = std::thread([this] { work_(running_); });
  }

  std::size_t size_;
  Work work_;
  std::vector<T> filling_, running_;
  std::thread thread_;
};

}  // namespace brinvalk::analysis::post
