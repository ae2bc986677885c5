#pragma once
// A settings read that, once held, takes its snapshot and then waits for the
// test before it answers; a save made meanwhile is noted.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "forwarding_backend.hpp"
#include "gate.hpp"

namespace brinvalk::backend::testing {

class HeldSettingsRead : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  SettingsSnapshot settings_snapshot() override {
    auto snapshot = ForwardingBackend::settings_snapshot();
    if (hold.exchange(false)) {
      holding = true;
      read.release();
      answer.wait();
      holding = false;
    }
    return snapshot;
  }
  Done save_settings(SettingsSnapshot snapshot) override {
    if (holding) saved_while_held = true;
    {
      std::lock_guard lock(mu);
      saves++;
    }
    saved.notify_all();
    return ForwardingBackend::save_settings(std::move(snapshot));
  }
  std::atomic<bool> hold{false}, holding{false}, saved_while_held{false};
  Gate read, answer;
  std::mutex mu;
  std::condition_variable saved;
  int saves = 0;
};

}  // namespace brinvalk::backend::testing
