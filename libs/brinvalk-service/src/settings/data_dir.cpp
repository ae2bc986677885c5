#include "brinvalk/service/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::service::settings {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env("HOME")) return std::filesystem::path(*h);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::filesystem::path temp_dir() { return env("TMPDIR").value_or("/tmp"); }

// The pointer's path, trimmed; none when missing, unreadable, not UTF-8 or
// blank. A relative path is taken from the pointer's own folder, so that
// every program names the same folder whatever its working folder.
std::optional<std::filesystem::path> read_pointer() {
  const auto pointer = data_dir_pointer_path();
  auto text = core::read_regular_file(pointer);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  auto trimmed = core::trim_unicode_ws(*text);
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path dir{std::string(trimmed)};
  if (dir.is_relative()) dir = (pointer.parent_path() / dir).lexically_normal();
  return dir;
}

}  // namespace

std::filesystem::path user_data_dir() {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->front() == '/') return *xdg;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return temp_dir();
}

std::filesystem::path default_data_dir() { return user_data_dir() / "Brinvalk"; }

std::filesystem::path data_dir_pointer_path() { return default_data_dir() / "data_dir.txt"; }

std::filesystem::path configured_data_dir() { return read_pointer().value_or(default_data_dir()); }

std::filesystem::path resolve_data_dir() {
  if (auto v = env("BRINVALK_DATA_DIR")) return *v;
  return configured_data_dir();
}

}  // namespace brinvalk::service::settings
