/*
 * Serialises settings changes across the process through one static mutex; SettingsTurn raises the
 * counter before locking, so asked() also covers waiting turns.
 */
#include "backend/settings_change.hpp"

#include <atomic>

namespace brinvalk::backend {

namespace {

std::mutex& turn() {
  static std::mutex mu;
  return mu;
}

std::atomic<std::uint64_t>& asked_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

}  // namespace

SettingsTurn::SettingsTurn() : lock_(turn(), std::defer_lock) {
  asked_count().fetch_add(1);
  lock_.lock();
}

std::uint64_t SettingsTurn::asked() { return asked_count().load(); }

SettingsChange change_settings(Backend& backend, const std::function<void(SettingsSnapshot&)>& change) {
  // The mutex is not recursive: `change` must not take another SettingsTurn on this thread.
  SettingsTurn held;
  SettingsChange out;
  out.snapshot = backend.settings_snapshot();
  change(out.snapshot);
  out.saved = backend.save_settings(out.snapshot);
  return out;
}

}  // namespace brinvalk::backend
