#pragma once
// One Chromium child process: started with a fresh temporary profile,
// driven over a socket pair that only this process holds (no DevTools port
// that another local user could reach); killed with its helper processes
// (and its profile folder removed) when the object goes, and by the system
// when this program ends without a chance to.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/render/error.hpp"

namespace brinvalk::render::devtools {

struct LaunchSpec {
  std::filesystem::path executable;
  std::vector<std::string> args;  // after the launcher's own flags
  bool headless = true;
  bool sandbox = true;
  bool ignore_https_errors = false;
  // CAs trusted besides the system's, in this browser alone.
  std::optional<std::string> extra_ca_pem;
  std::pair<int, int> window{1365, 768};
  // A renderer process over this resident size is stopped (0: no limit).
  std::uint64_t renderer_memory_limit = 0;
  std::optional<std::filesystem::path> profile_parent;  // none: the temporary folder
  std::chrono::milliseconds launch_timeout{45000};
};

class ProfileDir;
class MemoryWatch;

// For an exit that runs no destructors (`_exit` after Ctrl-C or SIGTERM):
// kills every browser this process launched, those still starting too, and
// removes their profile folders. Launches asked for afterwards fail.
void end_browsers_before_exit();

class BrowserProcess {
 public:
  // Blocking: waits for the browser's answer to a first command.
  static RenderResult<std::unique_ptr<BrowserProcess>> launch(const LaunchSpec& spec);
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  // This side of the DevTools channel (messages ended by a NUL byte), for
  // the connection to own; -1 once taken.
  int take_channel();
  pid_t pid() const { return pid_; }
  // The browser's own user agent, as it answered at launch; empty if it gave none.
  const std::string& user_agent() const { return user_agent_; }
  // Renderer processes stopped for going over the memory limit so far.
  std::uint64_t renderers_over_memory() const;
  const std::filesystem::path& profile() const;
  // Kills the browser and its helpers and waits for it; idempotent.
  void kill();
  // Waits up to `grace` for the browser to exit by itself, then kills it.
  void stop(std::chrono::milliseconds grace);

 private:
  BrowserProcess() = default;
  pid_t pid_ = -1;
  pid_t group_ = -1;
  int channel_ = -1;
  std::string user_agent_;
  std::unique_ptr<ProfileDir> profile_;
  std::unique_ptr<MemoryWatch> watch_;
};

}  // namespace brinvalk::render::devtools
