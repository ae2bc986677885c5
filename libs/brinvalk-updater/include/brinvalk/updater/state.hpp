#pragma once
// `update-state.json`: the four values the updater keeps across runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "brinvalk/core/json/record.hpp"
#include "brinvalk/updater/feed.hpp"

namespace brinvalk::updater {

struct Persisted {
  bool auto_update = false;  // key "auto"; false when a readable file lacks it
  std::uint64_t last_check_unix = 0;  // 0: no check has ended yet
  std::optional<std::string> staged_version;
  std::uint8_t failed_attempts = 0;
};

inline constexpr std::string_view kStateFileName = "update-state.json";

// The state of the data directory. A file that cannot be read or breaks the
// rules counts as absent: checks on, nothing else. A staged version survives
// only when it is newer than `running`.
Persisted load_state(const std::filesystem::path& data_dir, const Version& running);

// Pretty JSON, the four keys in order, no final line feed.
std::string render_state(const Persisted& state);

// The file's values as written; none when it cannot be read or breaks the rules.
std::optional<Persisted> read_state_file(const std::filesystem::path& data_dir);

// Writes through "update-state.json.tmp" and a rename; every failure is
// ignored (the next write tries again).
void write_state_file(const std::filesystem::path& data_dir, const Persisted& state);
// The same with the values `make` gives from the file as it is once this
// write holds it (another program on the data directory waits meanwhile).
void write_state_file(const std::filesystem::path& data_dir,
                      const std::function<Persisted(const std::optional<Persisted>& on_disk)>& make);

}  // namespace brinvalk::updater

BRINVALK_JSON_RECORD(brinvalk::updater::Persisted)
