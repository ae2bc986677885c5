#pragma once
// settings.json: read, written atomically, and changed by read-modify-write
// under an exclusive lock on settings.lock that every process honours, so
// that changes from several processes are applied one after the other.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/schedule.hpp"
#include "brinvalk/core/config/settings.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/file_time.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::settings {

// The changes the settings screen saves. A member not given leaves the stored
// value alone; for the members that can be cleared, a given none clears.
struct SettingsPatch {
  std::optional<std::filesystem::path> data_dir;  // moves the data directory for the next start
  std::optional<std::vector<std::string>> issue_exclude_patterns;
  std::optional<std::vector<core::Schedule>> schedules;
  std::optional<std::vector<std::string>> disabled_plugins;
  std::optional<std::optional<std::filesystem::path>> chromium_dir;
  std::optional<std::optional<std::string>> default_profile;
  std::optional<std::optional<std::filesystem::path>> mcp_import_dir;
  std::optional<std::optional<std::filesystem::path>> cli_path;
  std::optional<std::optional<std::string>> language;
  std::optional<core::SettingsTheme> theme;
  std::optional<std::uint16_t> mcp_port;
  std::optional<bool> mcp_enabled;
  std::optional<bool> cli_enabled;
};

void apply_patch(core::Settings& settings, const SettingsPatch& patch);
// Puts the path first, drops other entries equal to it as paths, keeps 20.
void push_recent_crawl(core::Settings& settings, const std::filesystem::path& path);

inline constexpr std::size_t kMaxRecentCrawls = 20;

std::filesystem::path settings_path(const std::filesystem::path& dir);

// At start-up: defaults when the file is missing; an unparsable file is
// logged, moved aside as settings.json.broken (or .broken.1, .broken.2, ...
// when that is taken), and defaults are used.
core::Settings load_settings(const std::filesystem::path& dir);
// None when the file is missing, unreadable or unparsable.
std::optional<core::Settings> read_settings_file(const std::filesystem::path& dir);
// The same without changing anything, telling a missing file (none) from
// one that cannot be read or does not parse: "settings file <path> cannot be
// read (<reason>)" or "settings file <path> is invalid (<reason>)".
Result<std::optional<core::Settings>> check_settings_file(const std::filesystem::path& dir);
// Pretty JSON, mode 0600, through write_file_atomic.
Status write_settings_file(const std::filesystem::path& dir, const core::Settings& settings);
std::optional<FileTime> settings_modified_time(const std::filesystem::path& dir);

// Readers see the old or the new content, never a mix: a temporary file in
// the same folder (created exclusively, mode 0600 when private), synced, then
// renamed over the path. The temporary files of writers killed midway go at
// a later write there (core::remove_stale_temporaries).
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, bool private_file);

// The read-modify-write every settings change goes through; `change` edits
// the freshly read file content. Returns the settings as written.
Result<core::Settings> update_settings(Service& service, const std::function<void(core::Settings&)>& change);

core::Settings snapshot(const Service& service);

// Checks the patch (port, exclusion patterns, schedule timings), saves it,
// moves the data-directory pointer when asked, and announces the change.
// Returns the settings as saved, with the patch's data directory.
Result<core::Settings> save_settings(Service& service, const SettingsPatch& patch);

// 64 lower-case hexadecimal digits from 32 random bytes.
Result<std::string> new_mcp_token();
Result<std::string> ensure_mcp_token(Service& service);
Result<std::string> regenerate_mcp_token(Service& service);

// Failures are logged, not returned.
void add_recent_crawl(Service& service, const std::filesystem::path& path);

// Takes over another process's write; false when nothing changed (or the
// file cannot be read, so that the next call tries again).
bool reload_if_changed(Service& service);

}  // namespace brinvalk::service::settings
