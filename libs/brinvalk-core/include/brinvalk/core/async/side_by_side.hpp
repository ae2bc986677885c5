#pragma once
// One job per index, run on the calling thread and a few helper threads at
// once: for passes whose steps are independent but whose caller must wait
// for all of them (decoding a batch of records, reading a batch's links).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brinvalk::core::async {

class SideBySide {
 public:
  // The helpers start on the first run and stay until the object goes.
  explicit SideBySide(unsigned helpers) : helpers_(helpers) {}
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Runs job(0) … job(count - 1), in any order and on any of the threads;
  // returns when all have run. A job must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& job);

  // The same on the helpers alone, returning at once, so that the caller
  // works on meanwhile; wait() returns when all have run. One round at a
  // time: every start() is followed by a wait() before the next round.
  void start(std::size_t count, const std::function<void(std::size_t)>& job);
  void wait();

  // Helpers for a pass beside one busy thread: one less than the cores,
  // between 1 and `most`.
  static unsigned helpers_for(unsigned most);

 private:
  void serve();
  void take_turns(const std::function<void(std::size_t)>& job, std::size_t count);

  const unsigned helpers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t busy_ = 0;
  std::uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::jthread> threads_;  // last: they join before the rest goes
};

}  // namespace brinvalk::core::async
