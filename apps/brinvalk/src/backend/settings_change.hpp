#pragma once
// The settings are saved whole (save_settings writes every field): an owner
// reads them, changes its field and saves the snapshot back. Two owners doing
// so side by side would each put back what the other changed, so every such
// change, and the reset that rewrites them all, takes its turn here, one at a
// time in the process. A turn may wait: never on the UI thread.
#include <cstdint>
#include <functional>
#include <mutex>

#include "backend/backend.hpp"

namespace brinvalk::backend {

// The process's one turn to change the settings, held while it lives.
class SettingsTurn {
 public:
  SettingsTurn();
  // Turns asked for so far, each counted before it waits.
  static std::uint64_t asked();

 private:
  std::unique_lock<std::mutex> lock_;
};

struct SettingsChange {
  Done saved;
  SettingsSnapshot snapshot;  // as handed to save_settings
};

// Reads the settings, applies `change` and saves them back, in one turn.
SettingsChange change_settings(Backend& backend, const std::function<void(SettingsSnapshot&)>& change);

}  // namespace brinvalk::backend
