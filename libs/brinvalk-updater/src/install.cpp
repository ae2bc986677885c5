/*
 * Starts other programs once a build is installed: systemctl, to restart the user's scheduler
 * unit, and the program file itself. Both go through spawn, which passes arguments directly and
 * reports only whether the child started, not how it ended.
 */
#include "brinvalk/updater/install.hpp"

#include "brinvalk/core/scheduler_unit.hpp"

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

// Runs the program with the arguments (no shell); waits when asked.
bool spawn(const char* file, std::vector<std::string> args, bool search_path, bool wait) {
  // argv points into the strings of args, which this call owns, so they stay valid until the child
  // has been started.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = search_path ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv.data(), environ)
                       : ::posix_spawn(&pid, file, nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  if (wait) {
    int status = 0;
    // A signal can interrupt the wait before the child ends, so it is taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

}  // namespace

std::optional<fs::path> scheduler_unit_path() {
  auto dir = core::config_dir();
  if (!dir) return std::nullopt;
  return core::scheduler_unit_path(*dir);
}

void restart_scheduler_if_installed() {
  auto unit = scheduler_unit_path();
  if (!unit) return;
  struct stat st {};
  // Without a regular unit file there is no scheduler to restart.
  if (::stat(unit->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)spawn("systemctl", {"systemctl", "--user", "restart", std::string(core::kSchedulerUnitName)}, true, true);
}

bool spawn_program(const fs::path& path) { return spawn(path.c_str(), {path.string()}, false, false); }

}  // namespace brinvalk::updater
