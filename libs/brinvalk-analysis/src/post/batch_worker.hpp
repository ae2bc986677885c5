#pragma once
// Work handed to helper threads in batches, batch after batch in the order
// given: the caller fills the next batch while the helpers work on those
// before. First `prepare` runs on every item of a batch, on all helpers at
// once; then `work` sees the whole batch, on one of them, once the work on
// every batch before it is done: for work whose costly part depends on one
// item alone and whose rest must see the items in order. A few batches are
// in flight at once, so that helpers done with their share of one go on
// with the next instead of waiting for its slowest item, or for the work of
// the one before. The helpers live as long as the worker, not threads per
// batch. A batch is handed off at its count or, with sizes given, once its
// items' bytes reach the byte bound: a few very large items (texts of
// multi-megabyte pages) must not fill a whole batch each.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
  // Batches handed off and not yet worked on, at most.
  static constexpr std::size_t kInFlight = 3;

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
    work_cv_.notify_all();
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
    std::unique_lock lock(mu_);
    room_cv_.wait(lock, [this] { return running_.empty(); });
  }

 private:
  struct Batch {
    std::vector<T> items;
    std::size_t next = 0;       // the first item not taken
    std::size_t unprepared = 0;  // items not prepared yet
    bool working = false;
  };

  void hand_off() {
    {
      std::unique_lock lock(mu_);
      room_cv_.wait(lock, [this] { return running_.size() < kInFlight; });
      auto& b = running_.emplace_back();
      b.items.swap(filling_);
      b.unprepared = b.items.size();
    }
    filling_bytes_ = 0;
    work_cv_.notify_all();
  }
  // The oldest batch with an item not taken, or null.
  Batch* with_items() {
    for (auto& b : running_)
      if (b.next < b.items.size()) return &b;
    return nullptr;
  }
  // Work goes first, in order: the oldest batch, once prepared. Batches stay
  // where they are in the deque (references hold) until their work is done.
  // Items to take come only with a hand-off, which wakes the helpers; the
  // helper that prepares a batch's last item, or ends the work before it,
  // looks again itself and takes the work that is then due. Woken as well
  // on every batch prepared or worked on, idle helpers only queued on the
  // lock, and the caller's hand-offs waited behind them.
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      Batch* b = nullptr;
      bool to_work = false;
      work_cv_.wait(lock, [&] {
        if (!running_.empty() && running_.front().unprepared == 0 && !running_.front().working) {
          b = &running_.front();
          to_work = true;
          return true;
        }
        return (b = with_items()) != nullptr || stopping_;
      });
      if (!b) return;
      if (to_work) {
        b->working = true;
        lock.unlock();
        work_(b->items);
        lock.lock();
        running_.pop_front();
        room_cv_.notify_all();
        continue;
      }
      T& item = b->items[b->next++];
      lock.unlock();
      prepare_(item);
      lock.lock();
      --b->unprepared;
    }
  }

  std::size_t size_;
  std::size_t max_bytes_;
  std::size_t filling_bytes_ = 0;
  Prepare prepare_;
  Work work_;
  std::vector<T> filling_;  // the caller's
  std::mutex mu_;
  std::condition_variable work_cv_;  // the helpers': items to take, or the stop
  std::condition_variable room_cv_;  // the caller's: a batch done
  std::deque<Batch> running_;  // oldest first; guarded by mu_
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: they start once the members above exist
};

}  // namespace brinvalk::analysis::post
