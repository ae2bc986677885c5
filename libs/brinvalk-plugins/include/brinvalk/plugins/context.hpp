#pragma once
// What a plugin id keeps across reloads of its script: its persistent state
// (saved to <id>.state.json), its settings values (read from
// <id>.settings.json and checked against the manifest), the ring of its
// recent log lines and its compiled regular expressions. Each part has its
// own lock; none is held while a script runs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/plugins/limits.hpp"
#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins {

struct PluginLogEntry {
  std::string message;
  std::int64_t time_ms = 0;
  std::uint8_t level = 1;  // 0 debug, 1 info, 2 warning, 3 error
};

class PluginContext {
 public:
  static std::shared_ptr<PluginContext> create(std::string id, const PluginLimits& limits,
                                               std::optional<std::filesystem::path> state_folder);

  const std::string& id() const { return id_; }
  const PluginLimits& limits() const { return limits_; }

  void update_settings(const std::vector<SettingSpec>& specs);
  core::json::Value::Object settings_values() const;
  std::optional<core::json::Value> setting(std::string_view id) const;

  Expected<void> state_set(const std::string& key, core::json::Value value, std::uint64_t limit);
  std::optional<core::json::Value> state_get(std::string_view key) const;
  bool state_has(std::string_view key) const;
  std::optional<core::json::Value> state_remove(std::string_view key);
  void state_clear();
  std::vector<std::string> state_keys() const;
  std::uint64_t state_total() const;
  // Not forced: at most once every 2 seconds.
  void save_state(bool force);
  // Takes up the state file when another program (the desktop, a crawl from
  // the command line, the MCP server) saved it since this context read or
  // wrote it, unless this one holds changes of its own not saved yet.
  void refresh_state();

  // `whole_bytes`: the size of the whole message when `message` is only its
  // beginning (more than the log keeps).
  void log(std::uint8_t level, std::string_view message, std::size_t whole_bytes = 0);
  std::vector<PluginLogEntry> log_entries() const;

  Expected<std::shared_ptr<const re2::RE2>> regex(std::string_view pattern);
  // The pattern text a cache of compiled patterns may hold in all; each
  // pattern keeps its parse, which grows with its text whatever its program.
  std::size_t regex_cache_bytes() const { return 4 * limits_.regex_size; }
  // How many of the plugin's regular-expression searches a hook gave up on
  // at its deadline still run on a helper thread.
  const std::shared_ptr<std::atomic<int>>& searches_given_up() const { return searches_given_up_; }

 private:
  PluginContext() = default;

  std::string id_;
  PluginLimits limits_;

  mutable std::mutex state_mu_;
  core::json::Value::Object state_;
  std::unordered_map<std::string, std::uint64_t> sizes_;
  std::uint64_t total_ = 0;
  bool dirty_ = false;
  std::optional<std::filesystem::path> state_path_;
  std::optional<std::chrono::steady_clock::time_point> last_save_;
  // The state file as this context last read or wrote it (none: no file).
  struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  std::optional<FileStamp> state_stamp_;
  static std::optional<FileStamp> stamp_of(const std::filesystem::path& p);
  void take_state_text(const std::optional<std::string>& text);

  mutable std::shared_mutex settings_mu_;
  core::json::Value::Object settings_;
  std::optional<std::filesystem::path> settings_path_;

  mutable std::mutex log_mu_;
  std::deque<PluginLogEntry> log_;

  std::mutex regex_mu_;
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>> regexes_;
  std::size_t regex_bytes_ = 0;  // the texts of regexes_
  std::shared_ptr<std::atomic<int>> searches_given_up_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace brinvalk::plugins
