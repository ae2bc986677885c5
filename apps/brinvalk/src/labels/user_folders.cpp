/*
 * Finds the download folder by trying sources in turn. Each lookup returns an empty optional when
 * it has nothing to offer, and the caller then moves on to the next one. The last fallback is a
 * constant, so a path always comes back, though none is checked for existence.
 */
#include "labels/user_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "brinvalk/core/user_data_dir.hpp"

namespace brinvalk::desktop::labels {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so an empty XDG_CONFIG_HOME falls through to .config under
  // home.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path; anything else
// (a relative path, an empty value) counts as none, as the standard says.
std::optional<std::filesystem::path> xdg_download_folder(const std::optional<std::filesystem::path>& home) {
  std::filesystem::path config;
  if (auto c = env("XDG_CONFIG_HOME")) config = *c;
  else if (home) config = *home / ".config";
  else return std::nullopt;
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<std::string> value;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
    value = std::string(l);
  }
  if (!value) return std::nullopt;
  std::string v = *value;
  if (v.starts_with("$HOME")) {
    if (!home) return std::nullopt;
    // With home /home/u, "$HOME/Downloads" loses its first 5 characters and becomes
    // /home/u/Downloads.
    v = home->string() + v.substr(5);
  }
  // Tested after the expansion, so the expanded path has to be absolute too.
  if (v.empty() || v.front() != '/') return std::nullopt;
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return std::filesystem::path(v);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() { return core::home_dir(); }

std::filesystem::path user_download_folder() {
  const auto home = home_folder();
  if (auto d = xdg_download_folder(home)) return *d;
  if (home) return *home;
  if (auto t = env("TMPDIR")) return *t;
  return "/tmp";
}

}  // namespace brinvalk::desktop::labels
