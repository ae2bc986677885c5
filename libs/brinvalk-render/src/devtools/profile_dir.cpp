#include "profile_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "brinvalk/core/replacing_file.hpp"

namespace brinvalk::render::devtools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "brinvalk.lock";
// A folder without its lock file is one being made right now, or one of a
// program that knew no lock: left alone for this long.
constexpr auto kUnlockedGrace = std::chrono::minutes(1);

// A launch still filling its folder, or about to start its browser, when
// the program exits is waited for this long at most.
constexpr auto kSetUpWait = std::chrono::seconds(5);

// The folders held by this process, with their browser's group (0: none
// yet), for an exit that runs no destructors.
struct Held {
  std::mutex mu;
  // Told when a folder gets its browser or goes.
  std::condition_variable changed;
  std::map<fs::path, pid_t> folders;
  bool closed = false;
};

Held& held() {
  static auto* const h = new Held;  // never destroyed: exits may race static destruction
  return *h;
}

// Chromium keeps its single-instance socket in a folder of its own in the
// temporary folder ("org.chromium.Chromium.XXXXXX", linked from the profile
// as SingletonSocket) and removes it on its way out: a killed browser leaves
// it. Only such a folder of ours beside the profile, or in the temporary
// folder, is taken, and only when nothing but the socket and its cookie are
// in it.
void remove_socket_folder(const fs::path& profile) {
  std::error_code ec;
  const fs::path socket = fs::read_symlink(profile / "SingletonSocket", ec);
  if (ec || socket.filename() != "SingletonSocket") return;
  const fs::path folder = socket.parent_path();
  if (!folder.filename().string().starts_with("org.chromium.Chromium.")) return;
  const fs::path parent = folder.parent_path();
  std::error_code same;
  if (!fs::equivalent(parent, profile.parent_path(), same) && !fs::equivalent(parent, fs::temp_directory_path(ec), same))
    return;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  fs::remove(socket, ec);
  fs::remove(folder / "SingletonCookie", ec);
  fs::remove(folder, ec);
}

void remove_folder(const fs::path& profile) {
  remove_socket_folder(profile);
  std::error_code ec;
  fs::remove_all(profile, ec);
}

}  // namespace

RenderResult<ProfileDir> ProfileDir::create(const fs::path& parent) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return tl::unexpected(RenderError::cannot_create(parent, ec));
  std::string tmpl = (parent / (std::string(kProfilePrefix) + "XXXXXX")).string();
  ProfileDir dir;
  int failed = 0;
  {
    // Made whole under the lock: an exit that removes the held folders in
    // between would otherwise miss the lock file made after its look, and
    // leave the folder behind.
    std::lock_guard lock(held().mu);
    if (held().closed) return tl::unexpected(RenderError::launch("the program is exiting"));
    if (!::mkdtemp(tmpl.data())) return tl::unexpected(RenderError::io(errno));
    dir.path_ = tmpl;
    held().folders.emplace(dir.path_, 0);
    // Locked under another name and renamed: the lock file is never seen
    // unlocked by a launch that looks for stale folders.
    fs::path fresh = dir.path_ / (std::string(kLockName) + ".new");
    dir.lock_fd_ = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (dir.lock_fd_ < 0 || ::flock(dir.lock_fd_, LOCK_EX) != 0 ||
        ::rename(fresh.c_str(), (dir.path_ / kLockName).c_str()) != 0)
      failed = errno;
  }
  if (failed) {
    dir.remove();
    return tl::unexpected(RenderError::io(failed));
  }
  return dir;
}

ProfileDir::ProfileDir(ProfileDir&& o) noexcept
    : path_(std::exchange(o.path_, {})), lock_fd_(std::exchange(o.lock_fd_, -1)) {}

ProfileDir& ProfileDir::operator=(ProfileDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, {});
    lock_fd_ = std::exchange(o.lock_fd_, -1);
  }
  return *this;
}

ProfileDir::~ProfileDir() { remove(); }

void ProfileDir::used_by(pid_t group) {
  std::lock_guard lock(held().mu);
  if (auto it = held().folders.find(path_); it != held().folders.end()) it->second = group;
  held().changed.notify_all();
}

void ProfileDir::remove() {
  if (!path_.empty()) {
    // Under the lock: an exit that removed the same folder beside this
    // would fail part-way (each finds entries the other took) and end the
    // process with the rest of it still there.
    std::lock_guard lock(held().mu);
    remove_folder(path_);
    held().folders.erase(path_);
    held().changed.notify_all();
    path_.clear();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

void remove_held_profiles() {
  std::unique_lock lock(held().mu);
  held().closed = true;
  // A launch runs on while the program exits: a folder removed before its
  // browser starts would be written again (the launch's own files, then the
  // browser), and that browser never killed. Each such launch is let reach
  // its browser, or its failure, first.
  held().changed.wait_for(lock, kSetUpWait, [] {
    for (const auto& [folder, group] : held().folders)
      if (group == 0) return false;
    return true;
  });
  // The browsers first: a running one would write into its folder again.
  for (const auto& [folder, group] : held().folders)
    if (group > 0) ::kill(-group, SIGKILL);
  for (const auto& [folder, group] : held().folders) remove_folder(folder);
  held().folders.clear();
}

void remove_stale_profiles(const fs::path& parent) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& dir = it->path();
    if (!dir.filename().string().starts_with(kProfilePrefix)) continue;
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    int fd = ::open((dir / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno != ENOENT) continue;
      std::error_code age;
      auto changed = fs::last_write_time(dir, age);
      if (age || fs::file_time_type::clock::now() - changed < kUnlockedGrace) continue;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    remove_folder(dir);
    if (fd >= 0) ::close(fd);
  }
}

RenderStatus write_profile_file(const fs::path& file, std::string_view bytes) {
  // Not synced: the folder goes with its browser.
  auto out = core::ReplacingFile::create(file);
  core::Status written = out ? out->write(bytes) : core::Status(tl::unexpected(out.error()));
  if (written) written = out->commit(core::ReplacingFile::Sync::Deferred);
  if (!written) return tl::unexpected(RenderError::io_message(written.error().message));
  return {};
}

}  // namespace brinvalk::render::devtools
