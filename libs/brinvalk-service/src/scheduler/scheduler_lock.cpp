/*
 * Lets one process at a time run a data directory's schedules, through an exclusive flock on
 * scheduler.lock, and runs them without it where locking fails. The descriptor, mode and
 * handed-over flag sit in service.scheduler under scheduler_mu. Taking the lock also writes mode
 * and process id to scheduler.owner, which another process reads once its own try is refused. That
 * record just names the holder; the lock decides.
 */
#include "brinvalk/service/scheduler_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../fs_util.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::service::scheduler {

namespace fs = std::filesystem;

namespace {

fs::path lock_path(const Service& s) { return s.data_dir() / "scheduler.lock"; }
fs::path owner_path(const fs::path& dir) { return dir / "scheduler.owner"; }

const char* mode_word(SchedulerMode m) { return m == SchedulerMode::Background ? "background" : "interactive"; }

// Replaced whole: a process asking who holds the lock never reads a file
// cut short, and a pipe left at its name is replaced, not waited on. Only
// informational: the lock is held all the same, so a failure goes unsaid.
void write_owner(const fs::path& dir, SchedulerMode mode) {
  auto line = fmt::format("{} {}\n", mode_word(mode), ::getpid());
  (void)settings::write_file_atomic(owner_path(dir), line, false);
}

int try_lock(int fd) {
  // LOCK_NB makes a lock held elsewhere return at once as EWOULDBLOCK; a call broken off by a
  // signal is tried again.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string errno_text(int err) { return error::from_errno(err).message; }

}  // namespace

// True means schedules may run here, not that the lock is held: after a failed open or an
// unsupported lock, lock_fd stays -1 and the next call tries again.
bool take_scheduler_lock(Service& service) {
  std::lock_guard lock(service.scheduler_mu);
  auto& slot = service.scheduler;
  if (slot.handed_over) return false;
  if (slot.lock_fd >= 0) return true;
  auto fd = fsutil::open_lock_file(lock_path(service));
  if (!fd) {
    spdlog::warn("cannot open the scheduler lock ({}); running schedules without it", errno_text(fd.error()));
    return true;
  }
  if (int err = try_lock(fd->get()); err != 0) {
    if (err == EWOULDBLOCK) return false;
    spdlog::warn("the scheduler lock is not supported here ({}); running schedules without it", errno_text(err));
    return true;
  }
  write_owner(service.data_dir(), slot.mode);
  // Without release() the descriptor would close on return and drop the lock just taken.
  slot.lock_fd = fd->release();
  return true;
}

void hand_over_lock(Service& service, bool handed_over) {
  std::lock_guard lock(service.scheduler_mu);
  auto& slot = service.scheduler;
  slot.handed_over = handed_over;
  if (handed_over && slot.lock_fd >= 0) {
    ::flock(slot.lock_fd, LOCK_UN);
    ::close(slot.lock_fd);
    slot.lock_fd = -1;
  }
}

// Set the mode before taking the lock if other processes are to see it: the record is written at
// that moment.
void set_scheduler_mode(Service& service, SchedulerMode mode) {
  std::lock_guard lock(service.scheduler_mu);
  service.scheduler.mode = mode;
}

std::optional<SchedulerLockHolder> scheduler_lock_holder(Service& service) {
  {
    // Answered from the slot first, since flock belongs to the open file: a second open here would
    // be refused by this process's own lock.
    std::lock_guard lock(service.scheduler_mu);
    if (service.scheduler.lock_fd >= 0)
      return SchedulerLockHolder{service.scheduler.mode, static_cast<std::uint32_t>(::getpid())};
  }
  auto fd = fsutil::open_lock_file(lock_path(service));
  if (!fd) return std::nullopt;
  int err = try_lock(fd->get());
  if (err == 0) return std::nullopt;  // nobody held it; closing releases it again
  if (err != EWOULDBLOCK) return std::nullopt;
  // Held by a process that left no readable record: who it is cannot be told.
  auto owner = read_scheduler_owner(service.data_dir());
  if (!owner) return std::nullopt;
  return *owner;
}

tl::expected<SchedulerLockHolder, std::string> read_scheduler_owner(const fs::path& data_dir) {
  auto text = fsutil::read_file(owner_path(data_dir));
  if (!text) return tl::unexpected(error::from_io_error(text.error()).message);
  if (!core::is_valid_utf8(*text)) return tl::unexpected(std::string("scheduler.owner is not text"));
  std::vector<std::string_view> words;
  std::string_view rest(*text);
  while (true) {
    auto start = rest.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto end = rest.find_first_of(" \t\r\n\f\v");
    words.push_back(rest.substr(0, end));
    // The last word may end without a newline; "background 4312" gives two words either way.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (words.size() < 2) return tl::unexpected(std::string("scheduler.owner holds no process id"));
  SchedulerLockHolder holder;
  holder.mode = words[0] == "background" ? SchedulerMode::Background : SchedulerMode::Interactive;
  auto pid_text = words[1];
  // from_chars takes no plus sign, so "+4312" reads as 4312. A lone "+", "43x", "-1" or a number
  // beyond 32 bits is refused below.
  if (pid_text.starts_with('+')) pid_text.remove_prefix(1);
  std::uint32_t pid = 0;
  auto [ptr, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (pid_text.empty() || ec != std::errc() || ptr != pid_text.data() + pid_text.size())
    return tl::unexpected(fmt::format("scheduler.owner: invalid process id '{}'", words[1]));
  holder.pid = pid;
  return holder;
}

}  // namespace brinvalk::service::scheduler
