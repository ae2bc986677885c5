/*
 * Builds the path of a systemd user unit; the config directory is an absolute XDG_CONFIG_HOME,
 * else .config under the home directory, else none.
 */
#include "brinvalk/core/scheduler_unit.hpp"

#include <cstdlib>
#include <string>

namespace brinvalk::core {

namespace fs = std::filesystem;

std::optional<fs::path> config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

fs::path scheduler_unit_path(const fs::path& config_dir) {
  return config_dir / "systemd" / "user" / std::string(kSchedulerUnitName);
}

}  // namespace brinvalk::core
