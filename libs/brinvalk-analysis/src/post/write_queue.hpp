#pragma once
// Items written by one thread of their own, in the order given, while the
// caller goes on: the write-back's reading and encoding waited for every
// batch the store wrote (two thirds of that pass's time on 300,000 pages).
// At most `max_items`, or `max_bytes`, wait at once; push then waits for room.
// A write that fails ends the writing: what waits and what comes is dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace brinvalk::analysis::post {

template <class T>
class WriteQueue {
 public:
  // False: the writing ends.
  using Write = std::function<bool(T&)>;

  WriteQueue(std::size_t max_items, std::size_t max_bytes, Write write)
      : max_items_(max_items), max_bytes_(max_bytes), write_(std::move(write)) {
    thread_ = std::thread([this] { run(); });
  }
  ~WriteQueue() { finish(); }
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // False once the writing has ended: the item is dropped.
  bool push(T item, std::size_t bytes) {
    {
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] {
        return stopped_ || items_.empty() || (items_.size() < max_items_ && bytes_ + bytes <= max_bytes_);
      });
      if (stopped_) return false;
      items_.push_back({std::move(item), bytes});
      bytes_ += bytes;
    }
    ready_.notify_one();
    return true;
  }

  // Waits until every item pushed is written (or the writing ended).
  void finish() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  struct Entry {
    T item;
    std::size_t bytes;
  };

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return !items_.empty() || closed_; });
      if (items_.empty()) return;
      // Taken off the queue only once written: its bytes are held till then.
      T item = std::move(items_.front().item);
      lock.unlock();
      const bool go = write_(item);
      item = T();
      lock.lock();
      bytes_ -= items_.front().bytes;
      items_.pop_front();
      if (!go) {
        stopped_ = true;
        items_.clear();
        bytes_ = 0;
      }
      room_.notify_all();
      if (!go) return;
    }
  }

  const std::size_t max_items_, max_bytes_;
  Write write_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<Entry> items_;  // guarded by mu_
  std::size_t bytes_ = 0;    // of items_
  bool closed_ = false, stopped_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace brinvalk::analysis::post
