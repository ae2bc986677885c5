#include "brinvalk/updater/install.hpp"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace brinvalk::updater {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> home_dir() {
  if (auto home = env_value("HOME")) return fs::path(*home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return fs::path(found->pw_dir);
}

// Runs the program with the arguments (no shell); waits when asked.
bool spawn(const char* file, std::vector<std::string> args, bool search_path, bool wait) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = search_path ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv.data(), environ)
                       : ::posix_spawn(&pid, file, nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  if (wait) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

}  // namespace

std::optional<fs::path> config_dir() {
  if (auto xdg = env_value("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') return fs::path(*xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

std::optional<fs::path> scheduler_unit_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "systemd" / "user" / std::string(kSchedulerUnitName);
}

void restart_scheduler_if_installed() {
  auto unit = scheduler_unit_path();
  if (!unit) return;
  struct stat st {};
  if (::stat(unit->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)spawn("systemctl", {"systemctl", "--user", "restart", std::string(kSchedulerUnitName)}, true, true);
}

bool spawn_program(const fs::path& path) { return spawn(path.c_str(), {path.string()}, false, false); }

}  // namespace brinvalk::updater
