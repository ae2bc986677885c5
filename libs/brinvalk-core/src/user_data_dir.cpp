/*
 * Picks a per-user data directory from the environment, falling back to the password database for
 * the home directory and to a temporary directory when no home is known.
 */
#include "brinvalk/core/user_data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::core {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env("HOME")) return std::filesystem::path(*h);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
    return std::nullopt;
  // pw_dir points into buf, so the path must be built before buf goes away.
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path user_data_dir() {
  // front() needs no check for an empty string, as env() returns nothing for one.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->front() == '/') return *xdg;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return env("TMPDIR").value_or("/tmp");
}

}  // namespace brinvalk::core
