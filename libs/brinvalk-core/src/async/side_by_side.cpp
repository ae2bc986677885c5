/*
 * Spreads the indexes 0 to count - 1 of a job over helper threads and the calling thread. start()
 * publishes a round under the mutex, each thread draws indexes from the shared counter, and wait()
 * blocks until the helpers are through. The job is held by pointer, so it must outlive the round.
 */
#include "brinvalk/core/async/side_by_side.hpp"

#include <algorithm>

namespace brinvalk::core::async {

SideBySide::~SideBySide() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
}

unsigned SideBySide::helpers_for(unsigned most) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // With 8 cores and most = 4 this gives 4 helpers; on a single core it still gives 1.
  return std::clamp(cores - 1, 1u, std::max(1u, most));
}

void SideBySide::run(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  if (count == 1) return job(0);
  start(count, job);
  take_turns(job, count);
  wait();
}

void SideBySide::start(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (threads_.empty())
    for (unsigned n = 0; n < helpers_; ++n) threads_.emplace_back([this] { serve(); });
  {
    std::lock_guard lock(mu_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    // Counts every helper, even one that will find no index left, so wait() cannot return while a
    // helper may still use the job.
    busy_ = threads_.size();
    ++round_;
  }
  wake_.notify_all();
}

void SideBySide::wait() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

void SideBySide::serve() {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(std::size_t)>* job;
    std::size_t count;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      job = job_;
      count = count_;
    }
    take_turns(*job, count);
    std::lock_guard lock(mu_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void SideBySide::take_turns(const std::function<void(std::size_t)>& job, std::size_t count) {
  for (auto i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) job(i);
}

}  // namespace brinvalk::core::async
