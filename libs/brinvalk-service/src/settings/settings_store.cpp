#include "brinvalk/service/settings_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../fs_util.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/synced_rename.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "settings.json";

struct FileRead {
  enum class What { Missing, Unreadable, Invalid, Ok } what = What::Missing;
  std::optional<core::Settings> settings;
  std::string error;  // why the file could not be read, or its text did not parse
};

FileRead read_outcome(const fs::path& dir) {
  auto text = fsutil::read_file(settings_path(dir));
  if (!text) {
    // A folder that is not there (or is no folder) holds no settings file.
    if (text.error() == std::errc::no_such_file_or_directory || text.error() == std::errc::not_a_directory) return {};
    return {FileRead::What::Unreadable, std::nullopt, text.error().message()};
  }
  auto parsed = core::json::from_text<core::Settings>(*text);
  if (!parsed) return {FileRead::What::Invalid, std::nullopt, parsed.error().display()};
  parsed->data_dir = dir;
  return {FileRead::What::Ok, std::move(*parsed), {}};
}

ServiceError unreadable_error(const fs::path& dir, const std::string& why) {
  return ServiceError::make(ServiceErrorKind::Config,
                            fmt::format("settings file {} cannot be read ({})", settings_path(dir).string(), why));
}

// A file that no longer parses is kept for the user, never overwritten:
// settings.json.broken, then .broken.1, .broken.2, ... The name it got, or
// none when it could not be moved.
std::optional<fs::path> move_aside(const fs::path& dir) {
  auto path = settings_path(dir);
  for (unsigned n = 0;; ++n) {
    auto target = dir / (std::string(kSettingsFile) + ".broken" + (n == 0 ? "" : "." + std::to_string(n)));
    const int err = fsutil::rename_no_replace(path, target);
    if (err == 0) return target;
    if (err != EEXIST) return std::nullopt;
  }
}

// The exclusive lock on settings.lock; none when it cannot be had.
std::optional<fsutil::UniqueFd> lock_settings_file(const fs::path& dir) {
  auto fd = fsutil::open_lock_file(dir / "settings.lock");
  if (!fd) return std::nullopt;
  while (::flock(fd->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return std::move(*fd);
}

// Component by component: doubled and trailing separators and "." parts
// (but a leading one) make no difference; ".." is kept, nothing is resolved.
std::vector<std::string> path_parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string& text = part.native();
    if (text.empty() || (text == "." && !out.empty())) continue;
    out.push_back(text);
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) { return a.native() == b.native() || path_parts(a) == path_parts(b); }

// The settings as the file now has them. Another program on the data
// directory may have switched plugins there: the loaded ones follow.
void install_settings(Service& service, core::Settings settings) {
  bool plugins_switched;
  {
    std::unique_lock lock(service.settings_mu);
    plugins_switched = service.settings.disabled_plugins != settings.disabled_plugins;
    service.settings = std::move(settings);
  }
  if (plugins_switched) plugins::sync_disabled_plugins(service);
}

// update_settings with a change that may refuse; nothing is written then.
Result<core::Settings> update_checked(Service& service, const std::function<Status(core::Settings&)>& change) {
  std::lock_guard write_lock(service.settings_write);
  const auto& dir = service.data_dir();
  auto file_lock = lock_settings_file(dir);
  auto read = read_outcome(dir);
  // A file that is there but cannot be read (another user's, after a run
  // with sudo) may hold everything: it is not replaced by the defaults.
  if (read.what == FileRead::What::Unreadable)
    return unexpected(unreadable_error(dir, read.error));
  core::Settings base;
  if (read.what == FileRead::What::Ok) {
    base = std::move(*read.settings);
  } else {
    std::shared_lock lock(service.settings_mu);
    base = service.settings;
  }
  if (auto ok = change(base); !ok) return unexpected(ok.error());
  base.data_dir = dir;
  if (read.what == FileRead::What::Invalid) {
    // The change goes onto the settings in use, not onto the defaults.
    const auto kept = move_aside(dir);
    spdlog::warn("settings file {} is invalid ({}); {}the settings in use are written in its place",
                 settings_path(dir).string(), read.error,
                 kept ? fmt::format("kept it as {} and ", kept->string()) : std::string());
  }
  if (auto ok = write_settings_file(dir, base); !ok) return unexpected(ok.error());
  install_settings(service, base);
  {
    std::lock_guard lock(service.mtime_mu);
    service.settings_mtime = fsutil::file_stamp(settings_path(dir));
  }
  return base;
}

}  // namespace

void apply_patch(core::Settings& s, const SettingsPatch& p) {
  if (p.data_dir) s.data_dir = *p.data_dir;
  if (p.issue_exclude_patterns) s.issue_exclude_patterns = *p.issue_exclude_patterns;
  if (p.schedules) s.schedules = *p.schedules;
  if (p.disabled_plugins) s.disabled_plugins = *p.disabled_plugins;
  if (p.chromium_dir) s.chromium_dir = *p.chromium_dir;
  if (p.default_profile) s.default_profile = *p.default_profile;
  if (p.mcp_import_dir) s.mcp.import_dir = *p.mcp_import_dir;
  if (p.cli_path) s.cli_path = *p.cli_path;
  if (p.language) s.language = *p.language;
  if (p.theme) s.theme = *p.theme;
  if (p.mcp_port) s.mcp.port = *p.mcp_port;
  if (p.mcp_enabled) s.mcp.enabled = *p.mcp_enabled;
  if (p.cli_enabled) s.cli.enabled = *p.cli_enabled;
}

void push_recent_crawl(core::Settings& s, const fs::path& path) {
  std::erase_if(s.recent_crawls, [&](const fs::path& p) { return same_path(p, path); });
  s.recent_crawls.insert(s.recent_crawls.begin(), path);
  if (s.recent_crawls.size() > kMaxRecentCrawls) s.recent_crawls.resize(kMaxRecentCrawls);
}

fs::path settings_path(const fs::path& dir) { return dir / kSettingsFile; }

core::Settings load_settings(const fs::path& dir) {
  auto read = read_outcome(dir);
  if (read.what == FileRead::What::Ok) return std::move(*read.settings);
  if (read.what == FileRead::What::Invalid) {
    spdlog::warn("settings file {} is invalid ({}); using defaults", settings_path(dir).string(), read.error);
    move_aside(dir);
  }
  auto s = core::default_settings();
  s.data_dir = dir;
  return s;
}

std::optional<core::Settings> read_settings_file(const fs::path& dir) { return read_outcome(dir).settings; }

Result<std::optional<core::Settings>> check_settings_file(const fs::path& dir) {
  auto read = read_outcome(dir);
  const auto path = settings_path(dir).string();
  switch (read.what) {
    case FileRead::What::Ok:
      return std::move(read.settings);
    case FileRead::What::Missing:
      return std::optional<core::Settings>();
    case FileRead::What::Unreadable:
      return unexpected(unreadable_error(dir, read.error));
    case FileRead::What::Invalid:
      break;
  }
  return unexpected(
      ServiceError::make(ServiceErrorKind::Config, fmt::format("settings file {} is invalid ({})", path, read.error)));
}

Status write_settings_file(const fs::path& dir, const core::Settings& settings) {
  auto text = core::json::to_pretty(settings);
  if (!text) return unexpected(error::from_json_error(text.error()));
  return write_file_atomic(settings_path(dir), *text, true);
}

std::optional<FileTime> settings_modified_time(const fs::path& dir) {
  return fsutil::modified_time(settings_path(dir));
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, bool private_file) {
  auto parent = path.parent_path();
  if (parent.empty()) return unexpected(ServiceError::invalid_input("path has no parent"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return unexpected(error::cannot_create(parent, ec));
  auto name = path.filename().native();
  if (name.empty() || !core::is_valid_utf8(name)) name = "file";
  // Cut to fit a folder entry: a name near the limit (a profile of 80
  // three-byte letters) is valid, its temporary name with the suffix not.
  auto tmp = parent / core::temporary_file_name(name, "." + fsutil::uuid_v4_hex() + ".tmp");
  // What writers killed midway left here (this name says no process).
  (void)core::remove_stale_temporaries(parent);

  // Created exclusively with its final mode, so a secret is never readable
  // by others, not even for a moment.
  // A failure names the file ("No space left on device" alone does not say which disk).
  auto cannot_write = [&](int err) {
    auto e = error::from_errno(err);
    e.message = "cannot write " + path.string() + ": " + e.message;
    return unexpected(std::move(e));
  };
  fsutil::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_file ? 0600 : 0666));
  if (!fd) return cannot_write(errno);
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(tmp.c_str());
    return cannot_write(err);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (int err = core::rename_synced(fd.get(), tmp, path); err != 0) return fail(err);
  return {};
}

Result<core::Settings> update_settings(Service& service, const std::function<void(core::Settings&)>& change) {
  return update_checked(service, [&](core::Settings& s) -> Status {
    change(s);
    return {};
  });
}

core::Settings snapshot(const Service& service) {
  std::shared_lock lock(service.settings_mu);
  return service.settings;
}

Result<core::Settings> save_settings(Service& service, const SettingsPatch& patch) {
  if (patch.mcp_port && *patch.mcp_port == 0)
    return unexpected(ServiceError::invalid_input("MCP port must be between 1 and 65535"));
  if (patch.issue_exclude_patterns) {
    for (const auto& p : *patch.issue_exclude_patterns) {
      if (auto re = queries::compile_exclude_pattern(p); !re) return unexpected(re.error());
    }
  }
  if (patch.schedules) {
    for (const auto& s : *patch.schedules) {
      if (auto ok = core::validate_schedule_spec(s.spec); !ok)
        return unexpected(ServiceError::invalid_input(ok.error()));
    }
  }

  // The pointer is read against its own folder: a relative choice is
  // recorded as the folder it names from here, the one made below.
  fs::path target;
  if (patch.data_dir) {
    target = *patch.data_dir;
    if (!target.empty() && target.is_relative()) {
      std::error_code ec;
      if (auto absolute = fs::absolute(target, ec); !ec) target = absolute.lexically_normal();
    }
    // The pointer holds UTF-8 text; any other bytes would send the next start elsewhere.
    if (!core::is_valid_utf8(target.native()))
      return unexpected(ServiceError::invalid_input("path contains invalid UTF-8 characters"));
  }

  core::Settings saved;
  auto written = update_checked(service, [&](core::Settings& s) -> Status {
    apply_patch(s, patch);
    saved = s;
    return {};
  });
  if (!written) return unexpected(written.error());

  Status moved;
  if (patch.data_dir) {
    if (same_path(target, default_data_dir())) {
      std::error_code ec;
      fs::remove(data_dir_pointer_path(), ec);
    } else {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec)
        moved = unexpected(error::from_io_error(ec));
      else
        moved = write_file_atomic(data_dir_pointer_path(), target.native(), false);
    }
  }
  // The settings did change even when the pointer could not be moved.
  broadcast_event(service, event::SettingsChanged{});
  if (!moved) return unexpected(moved.error());
  return saved;
}

Result<std::string> new_mcp_token() {
  unsigned char bytes[32];
  if (auto ok = fsutil::random_bytes(bytes, sizeof bytes); !ok) {
    return unexpected(
        ServiceError::internal("random source unavailable: " + error::from_errno(ok.error()).message));
  }
  return fsutil::to_hex(bytes, sizeof bytes);
}

namespace {

// A token of blanks (a settings file edited by hand) is no token: no server
// would start with it, so it is replaced like a missing one.
bool has_mcp_token(const core::Settings& s) {
  return s.mcp.token && !core::trim_unicode_ws(*s.mcp.token).empty();
}

}  // namespace

Result<std::string> ensure_mcp_token(Service& service) {
  {
    std::shared_lock lock(service.settings_mu);
    if (has_mcp_token(service.settings)) return *service.settings.mcp.token;
  }
  auto written = update_checked(service, [](core::Settings& s) -> Status {
    if (has_mcp_token(s)) return {};
    auto token = new_mcp_token();
    if (!token) return unexpected(token.error());
    s.mcp.token = std::move(*token);
    return {};
  });
  if (!written) return unexpected(written.error());
  return *written->mcp.token;
}

Result<std::string> regenerate_mcp_token(Service& service) {
  auto written = update_checked(service, [](core::Settings& s) -> Status {
    auto token = new_mcp_token();
    if (!token) return unexpected(token.error());
    s.mcp.token = std::move(*token);
    return {};
  });
  if (!written) return unexpected(written.error());
  return *written->mcp.token;
}

void add_recent_crawl(Service& service, const fs::path& path) {
  auto written = update_settings(service, [&](core::Settings& s) { push_recent_crawl(s, path); });
  if (!written) spdlog::warn("could not record recent crawl: {}", written.error().display());
}

bool reload_if_changed(Service& service) {
  std::lock_guard write_lock(service.settings_write);
  const auto& dir = service.data_dir();
  auto current = fsutil::file_stamp(settings_path(dir));
  if (!current) return false;
  {
    std::lock_guard lock(service.mtime_mu);
    if (service.settings_mtime == current) return false;
  }
  auto read = read_settings_file(dir);
  if (!read) return false;
  install_settings(service, std::move(*read));
  std::lock_guard lock(service.mtime_mu);
  service.settings_mtime = current;
  return true;
}

}  // namespace brinvalk::service::settings
