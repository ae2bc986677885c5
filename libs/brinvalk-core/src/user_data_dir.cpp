#include "brinvalk/core/user_data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brinvalk::core {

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

}  // namespace

std::filesystem::path user_data_dir() {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->front() == '/') return *xdg;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return env("TMPDIR").value_or("/tmp");
}

}  // namespace brinvalk::core
