#pragma once
// The browser's temporary profile folders, "brinvalk-chromium-XXXXXX": each
// holds a lock while its browser runs, so that the folder of a run that was
// killed is known as such and removed by the next launch.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "brinvalk/render/error.hpp"

namespace brinvalk::render::devtools {

inline constexpr const char* kProfilePrefix = "brinvalk-chromium-";

class ProfileDir {
 public:
  // A new folder in `parent` (created first), with its lock held.
  static RenderResult<ProfileDir> create(const std::filesystem::path& parent);
  ProfileDir() = default;
  ProfileDir(ProfileDir&& o) noexcept;
  ProfileDir& operator=(ProfileDir&& o) noexcept;
  ~ProfileDir();
  const std::filesystem::path& path() const { return path_; }
  // The process group of the browser using the folder: killed before the
  // folder goes when the program ends without unwinding.
  void used_by(pid_t group);
  // Removes the folder and lets go of its lock; idempotent.
  void remove();

 private:
  std::filesystem::path path_;
  int lock_fd_ = -1;
};

// Writes a file of a browser's folder whole. Its error names the file and
// keeps the system's reason ("No space left on device").
RenderStatus write_profile_file(const std::filesystem::path& file, std::string_view bytes);

// Kills the browsers of the folders still held, removes the folders and
// refuses new ones. A folder whose browser is still being started is
// waited for first, a few seconds at most.
void remove_held_profiles();

// Removes the profile folders in `parent` whose lock nobody holds: their
// program was killed before it could remove them.
void remove_stale_profiles(const std::filesystem::path& parent);

}  // namespace brinvalk::render::devtools
