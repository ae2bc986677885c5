#pragma once
// What a running mirror job reports, and how it is told to stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/fetch/stream_get.hpp"

namespace brinvalk::mirror::events {

namespace event {
struct Started {
  std::vector<std::string> urls;
  std::filesystem::path output_dir;
};
struct Saved {
  std::string url;
  std::filesystem::path path;  // output folder joined with the relative path
  std::uint64_t size = 0;
};
struct Skipped {  // by choice, or the local copy stayed unchanged
  std::string url;
  std::string reason;
};
struct Failed {
  std::string url;
  std::string error;
};
struct Progress {
  core::MirrorProgress progress;
};
struct Converting {
  std::uint64_t documents = 0;
};
struct Finished {
  core::MirrorStopReason reason = core::MirrorStopReason::Completed;
};
}  // namespace event

// In kind order: the index is the kind's code.
using MirrorEvent = std::variant<event::Started, event::Saved, event::Skipped, event::Failed, event::Progress,
                                 event::Converting, event::Finished>;

// Where a job's events go; called from every worker, must not block long.
using MirrorEventSink = std::function<void(MirrorEvent)>;

// The stop request of one job: set once, seen by the driver (async), by
// blocking waits of the downloads and by the running transfers.
class StopSignal {
 public:
  void stop();
  bool stopped() const { return flag_.load(std::memory_order_acquire); }

  // Completes once stop() was called.
  boost::asio::awaitable<void> wait_stopped() const;
  // Sleeps up to `d` on a blocking thread; false when the stop came first.
  bool sleep_for(std::chrono::steady_clock::duration d) const;
  bool sleep_until(std::chrono::steady_clock::time_point t) const;

  const fetch::StreamCancel& cancel() const { return cancel_; }

 private:
  std::atomic<bool> flag_{false};
  mutable core::async::Notify notify_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  fetch::StreamCancel cancel_;
};

}  // namespace brinvalk::mirror::events
