/*
 * Gives exports their file names and folders and clears away what unfinished ones left behind.
 * Names come from a pattern with placeholders or from a title reduced to plain characters; folders
 * start from the user's download folder, looked up in the desktop's settings with the home folder
 * to fall back on. A background thread, started once per service, removes old temporary files
 * below the export folders. The two removal helpers at the end treat a path that is already gone
 * as success.
 */
#include "brinvalk/service/export_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../fs_util.hpp"
#include "../unicode_text.hpp"
#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/user_data_dir.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::exports {

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // The position moves past the inserted text, so a replacement that contains the searched text is
  // not expanded again. The searched text must not be empty, or the loop would not end.
  for (std::size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size())
    s.replace(pos, what.size(), with);
}

// A variable set to the empty string counts as unset, so callers may read the first character of
// the result.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// XDG_DOWNLOAD_DIR of user-dirs.dirs: "$HOME/…" or an absolute path.
std::optional<fs::path> xdg_download_dir(const std::optional<fs::path>& home) {
  fs::path config;
  // A relative path is ignored and the home folder's .config is used instead.
  if (auto c = env("XDG_CONFIG_HOME"); c && c->front() == '/')
    config = *c;
  else if (home)
    config = *home / ".config";
  else
    return std::nullopt;
  auto text = fsutil::read_file(config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = core::trim_ascii_ws(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    auto value = line.substr(key.size());
    // The first line with the key decides: a malformed value ends the search without a result
    // rather than trying later lines.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      if (!home) return std::nullopt;
      // Of "$HOME/Downloads" this leaves "/Downloads"; "$HOMEWORK" is refused below. The leading
      // slashes must go, since joining an absolute path would discard the home folder.
      auto tail = value.substr(5);
      if (!tail.empty() && tail.front() != '/') return std::nullopt;
      while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
      return tail.empty() ? *home : *home / std::string(tail);
    }
    if (!value.starts_with('/')) return std::nullopt;
    return fs::path(std::string(value));
  }
  return std::nullopt;
}

}  // namespace

std::string expand_name_pattern(std::string_view pattern, std::string_view crawl, core::DateTime time,
                                std::int32_t utc_offset_secs) {
  // Shifting the time by the offset and reading it as UTC gives local fields: 23:30:00 UTC with an
  // offset of 3600 gives "003000" for {time} and the next day for {date}.
  auto local = core::to_utc_fields(core::DateTime{time.secs + utc_offset_secs, time.nanos});
  std::string out(pattern);
  replace_all(out, "{date}", fmt::format("{:04}-{:02}-{:02}", local.year, local.month, local.day));
  replace_all(out, "{time}", fmt::format("{:02}{:02}{:02}", local.hour, local.minute, local.second));
  // Replaced last, so that a crawl name containing "{date}" or "{time}" stays as it is.
  replace_all(out, "{crawl}", crawl);
  return out;
}

std::int32_t local_utc_offset(core::DateTime time) {
  std::time_t t = static_cast<std::time_t>(time.secs);
  std::tm tm{};
  // A time that cannot be converted is treated as UTC.
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// Maps other characters to underscores, collapses their runs, then trims both ends: "Links: 404!"
// becomes "Links__404_", then "Links_404_", then "Links_404". A title with no letter, digit or
// hyphen gives an empty stem.
std::string tidy_file_stem(std::string_view title) {
  std::string mapped;
  for (std::size_t i = 0; i < title.size();) {
    std::size_t start = i;
    char32_t c = core::utf8_next(title, i);
    if (c == U'-' || (c != 0xFFFD && text::is_alphanumeric(c)))
      mapped.append(title.substr(start, i - start));
    else
      mapped.push_back('_');
  }
  std::string out;
  for (char c : mapped) {
    if (c == '_' && !out.empty() && out.back() == '_') continue;
    out.push_back(c);
  }
  auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

Status create_parent_dirs(const fs::path& path) {
  auto parent = path.parent_path();
  // A bare file name has an empty parent and the root is its own; neither needs a folder made.
  if (parent.empty() || parent == path) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return unexpected(error::cannot_create(parent, ec));
  return {};
}

fs::path user_download_dir() {
  auto home = core::home_dir();
  if (auto d = xdg_download_dir(home)) return *d;
  if (home) return *home;
  return env("TMPDIR").value_or("/tmp");
}

void start_export_folder_sweep(Service& service) {
  // Assigning to a thread that is still joinable would end the program, so a second call does
  // nothing.
  if (service.startup_sweep.joinable()) return;
  std::vector<fs::path> roots = {service.data_dir() / "exports", user_download_dir() / "Brinvalk"};
  // The thread owns its copy of the roots but points at the service's stop flag, so it must be
  // joined before the service goes away.
  service.startup_sweep = std::thread([roots = std::move(roots), stop = &service.end_startup_sweep] {
    for (const auto& root : roots)
      if (auto n = core::remove_stale_temporaries_below(root, stop); n > 0)
        spdlog::info("removed {} temporary file(s) of unfinished exports below {}", n, root.string());
  });
}

}  // namespace brinvalk::service::exports

namespace brinvalk::service::reset {

namespace fs = std::filesystem;

Status remove_dir_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return unexpected(error::from_io_error(ec));
  return {};
}

Status remove_file_if_present(const fs::path& path) {
  // This removes a single name and, unlike the function above, does not descend into a folder.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(error::from_errno(errno));
  return {};
}

}  // namespace brinvalk::service::reset
