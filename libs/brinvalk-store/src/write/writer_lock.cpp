#include "write/writer_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "brinvalk/store/db.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::store::write {

core::Result<WriterLock> WriterLock::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::unexpected(core::CoreError::io(errno));
  return WriterLock(fd);
}

core::Result<std::optional<WriterLock>> WriterLock::try_take(const std::string& path) {
  auto lock = open(path);
  if (!lock) return core::unexpected(std::move(lock.error()));
  auto taken = lock->try_lock();
  if (!taken) return core::unexpected(std::move(taken.error()));
  if (!*taken) return std::optional<WriterLock>();
  return std::optional<WriterLock>(std::move(*lock));
}

core::Result<bool> WriterLock::try_lock() {
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return core::unexpected(core::CoreError::io(errno));
}

void WriterLock::unlock() {
  if (fd_ >= 0) (void)::flock(fd_, LOCK_UN);
}

WriterLock& WriterLock::operator=(WriterLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void WriterLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace brinvalk::store::write

namespace brinvalk::store {

namespace {

// "MAJOR:MINOR:INODE" of /proc/locks, the device numbers in hexadecimal.
bool names_file(std::string_view text, const struct stat& sb) {
  auto number = [&](int base, unsigned long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    if (ec != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  auto colon = [&] {
    if (text.empty() || text.front() != ':') return false;
    text.remove_prefix(1);
    return true;
  };
  unsigned long long maj = 0, min = 0, ino = 0;
  if (!number(16, maj) || !colon() || !number(16, min) || !colon() || !number(10, ino) || !text.empty()) return false;
  return maj == ::major(sb.st_dev) && min == ::minor(sb.st_dev) && ino == sb.st_ino;
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF";
// a waiter's line has "->" and is not taken.
struct LockLine {
  std::string type;
  std::string mode;
  long pid = 0;
  std::string file;
};

template <class Pred>
bool any_lock(const Pred& pred) {
  auto listed = [&] {
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
      std::istringstream words(line);
      std::string id, kind;
      LockLine lock;
      if (!(words >> id >> lock.type >> kind >> lock.mode >> lock.pid >> lock.file)) continue;
      if (pred(lock)) return true;
    }
    return false;
  };
  // The table comes a page at a time, each from the list as it then is: a
  // lock taken or released meanwhile elsewhere (every SQLite connection of
  // the system takes them) shifts the rest, and a line can fall between two
  // pages. A lock held all along is missed by a few reads in a row only
  // under churn no machine keeps up.
  for (int read = 0; read < 4; ++read)
    if (listed()) return true;
  return false;
}

}  // namespace

bool exclusive_flock_held(const std::filesystem::path& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return false;
  return any_lock([&](const LockLine& l) { return l.type == "FLOCK" && l.mode == "WRITE" && names_file(l.file, sb); });
}

bool writer_lock_held(const std::string& path) { return exclusive_flock_held(path); }

bool writer_lock_held_here(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return false;
  const long self = ::getpid();
  return any_lock([&](const LockLine& l) {
    return l.type == "FLOCK" && l.mode == "WRITE" && l.pid == self && names_file(l.file, sb);
  });
}

namespace {
constexpr std::string_view kWrittenElsewhere =
    " is open for writing elsewhere (a crawl running or open in another program); stop or close it there first";
}

std::string written_elsewhere_text(const std::string& path) { return path + std::string(kWrittenElsewhere); }

bool is_written_elsewhere(const core::CoreError& e) {
  return e.kind == core::ErrorKind::Storage && e.message.size() > kWrittenElsewhere.size() &&
         std::string_view(e.message).ends_with(kWrittenElsewhere);
}

bool open_in_other_process(const std::string& path) {
  struct stat db {};
  if (::stat(path.c_str(), &db) != 0) return false;
  struct stat shm {};
  const bool has_shm = ::stat((database_file(path) + "-shm").c_str(), &shm) == 0;
  const long self = ::getpid();
  return any_lock([&](const LockLine& l) {
    return l.type == "POSIX" && l.pid != self && (names_file(l.file, db) || (has_shm && names_file(l.file, shm)));
  });
}

}  // namespace brinvalk::store
