#include "brinvalk/core/replacing_file.hpp"

#include "brinvalk/core/synced_rename.hpp"
#include "brinvalk/core/write_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brinvalk::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".tmp-";

// The writer's process id of a temporary file's name (".NAME.tmp-PID-N"), or 0.
// SQLite's side files of a database written as one (a crawl copy's
// "-journal") are that writer's too: killed, it leaves them beside the file.
pid_t temporary_writer(std::string_view name) {
  for (std::string_view side : {"-journal", "-wal", "-shm"})
    if (name.ends_with(side)) {
      name.remove_suffix(side.size());
      break;
    }
  if (name.size() < 2 || name.front() != '.') return 0;
  auto mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2) return 0;
  std::string_view rest = name.substr(mark + kTempMark.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  long pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return 0;
  std::uint64_t n = 0;
  auto [end2, ec2] = std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), n);
  if (ec2 != std::errc() || end2 != rest.data() + rest.size()) return 0;
  return static_cast<pid_t>(pid);
}

// A temporary file named by a random id rather than its writer
// (".NAME.<32 hexadecimal digits>.tmp", the settings writer's): it says no
// process, so only one untouched for an hour counts as left by a writer that
// is gone; a running write takes milliseconds.
bool random_temporary(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kId = 32;
  if (name.size() < 2 + 1 + kId + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd)) return false;
  std::string_view id = name.substr(name.size() - kEnd.size() - kId, kId);
  if (name[name.size() - kEnd.size() - kId - 1] != '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool untouched_for_an_hour(const struct stat& st) {
  return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime) > std::chrono::hours(1);
}

bool running(pid_t pid) {
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) == 0 || errno != ESRCH;  // EPERM: another user's process
}

// Whether a new temporary file in `folder` starts a while of writing there:
// none was made in it for some seconds. Only then is the folder read for
// what dead writers left, so an export of many files reads it once.
bool starts_writing_in(const fs::path& folder) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kQuiet = std::chrono::seconds(2);
  struct Recent {
    std::mutex mu;
    std::unordered_map<std::string, Clock::time_point> last;
  };
  static auto* recent = new Recent;  // never destroyed: writers may outlive static destruction
  const auto now = Clock::now();
  std::lock_guard lock(recent->mu);
  if (recent->last.size() > 4096)
    std::erase_if(recent->last, [&](const auto& entry) { return now - entry.second > kQuiet; });
  auto [it, fresh] = recent->last.try_emplace(folder.string(), now);
  bool starts = fresh || now - it->second > kQuiet;
  it->second = now;
  return starts;
}

// The temporary files being written now, for a SIGINT or SIGTERM that
// would end the process by default: they go before it ends (a half-written
// export of hundreds of megabytes would otherwise wait, hidden, for the next
// export into its folder). The handler reads only fixed slots: it may run in
// the middle of any writer's work, on any thread.
class LiveTemporaries {
 public:
  static constexpr std::size_t kSlots = 64;

  // The slot that holds `path`, or kSlots (untracked: the name is too long,
  // or every slot is taken).
  std::size_t add(const char* path) {
    const std::size_t len = std::strlen(path);
    if (len >= PATH_MAX) return kSlots;
    install_handlers();
    for (std::size_t i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(slots_[i].path, path, len + 1);
      slots_[i].state.store(kLive);
      return i;
    }
    return kSlots;
  }
  // The file is renamed or removed: nothing of it is left to remove.
  void drop(std::size_t slot) {
    if (slot >= kSlots) return;
    int expected = kLive;
    (void)slots_[slot].state.compare_exchange_strong(expected, kFree);
  }
  // Async-signal-safe: atomics on lock-free ints and unlink(2).
  void remove_all() {
    for (auto& slot : slots_) {
      int expected = kLive;
      if (slot.state.compare_exchange_strong(expected, kClaimed)) (void)::unlink(slot.path);
    }
  }

 private:
  enum : int { kFree, kFilling, kLive, kClaimed };
  struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
  };
  static_assert(std::atomic<int>::is_always_lock_free);

  static void on_signal(int sig);
  // Only where the signal would end the process as it is: a program that
  // handles or ignores it (the long commands, the desktop) keeps its own.
  static void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
      for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
          continue;
        struct sigaction act {};
        act.sa_handler = &LiveTemporaries::on_signal;
        sigemptyset(&act.sa_mask);
        // Back to the default at once, and the signal raised again inside
        // the handler is delivered there: the process ends as it would have.
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        (void)::sigaction(sig, &act, nullptr);
      }
    });
  }

  std::array<Slot, kSlots> slots_;
};

LiveTemporaries& live_temporaries() {
  static auto* live = new LiveTemporaries;  // never destroyed: a handler may read it at exit
  return *live;
}

void LiveTemporaries::on_signal(int sig) {
  const int saved = errno;
  live_temporaries().remove_all();
  errno = saved;
  (void)::raise(sig);
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& folder, const std::atomic<bool>* stop) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    pid_t writer = temporary_writer(entry->d_name);
    const bool random = writer == 0 && random_temporary(entry->d_name);
    if ((writer == 0 && !random) || (writer != 0 && running(writer))) continue;
    struct stat st {};
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (random && !untouched_for_an_hour(st)) continue;
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::size_t remove_stale_temporaries_below(const fs::path& root, const std::atomic<bool>* stop) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return 0;
  std::size_t removed = remove_stale_temporaries(root, stop);
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
    if (!it->is_symlink(ec) && it->is_directory(ec)) removed += remove_stale_temporaries(it->path(), stop);
  }
  return removed;
}

namespace {

// A name under /proc, reached directly or through links (/dev/stdout,
// /dev/fd/N), names a file the process has open: renaming a temporary file
// over it would replace the link (or fail), never reach that file.
std::optional<fs::path> proc_name(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (fs::path parent = fs::canonical(p.parent_path().empty() ? "." : p.parent_path(), ec); !ec)
      p = parent / p.filename();
    if (p.string().starts_with("/proc/")) return p;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return std::nullopt;
}

// Writes to one of this process's descriptors share its offset and its
// append mode, as the shell's redirection set them.
int open_proc_name(const fs::path& p) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string text = p.string();
  if (text.starts_with(own)) {
    int n = -1;
    std::string_view digits = std::string_view(text).substr(own.size());
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err == std::errc{} && end == digits.data() + digits.size()) return ::fcntl(n, F_DUPFD_CLOEXEC, 0);
  }
  return ::open(p.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

Result<ReplacingFile> ReplacingFile::create(const fs::path& target, Access access, Special special) {
  if (auto proc = special == Special::WriteInPlace ? proc_name(target) : std::nullopt) {
    int fd = open_proc_name(*proc);
    if (fd < 0) return unexpected(write_error(target, errno));
    return ReplacingFile(fd, target, {}, true);
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A folder (or a name ending in "/") is no file to write: the rename at
  // commit() would fail with "Directory not empty", after the temporary
  // file had been made inside it. A link to a folder is replaced as any link.
  struct stat own {};
  const bool folder = ::lstat(target.c_str(), &own) == 0 && S_ISDIR(own.st_mode);
  if (!target.has_filename() || folder) return unexpected(write_error(target, EISDIR));
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && special == Special::WriteInPlace) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return unexpected(write_error(target, errno));
    return ReplacingFile(fd, target, {}, true);
  }
  if (starts_writing_in(target.parent_path())) (void)remove_stale_temporaries(target.parent_path());
  static std::atomic<std::uint64_t> counter{0};
  // Hidden, and named for the process and the write, so that writers of one
  // target never share a temporary file.
  std::string suffix =
      std::string(kTempMark) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  fs::path temp = target.parent_path() / temporary_file_name(target.filename().string(), suffix);
  // Noted before it exists, so no signal falls between making it and noting it.
  const std::size_t slot = live_temporaries().add(temp.c_str());
  const bool owner_only = access == Access::OwnerOnly;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) {
    const int err = errno;
    live_temporaries().drop(slot);
    return unexpected(write_error(target, err));
  }
  // The file it replaces keeps its permissions: one its owner made private
  // must not become readable by others through an export over it.
  if (!owner_only && exists && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 0777) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    live_temporaries().drop(slot);
    return unexpected(write_error(target, err));
  }
  ReplacingFile out(fd, target, std::move(temp), false);
  out.live_slot_ = slot;
  return out;
}

ReplacingFile::ReplacingFile(int fd, fs::path target, fs::path temp, bool in_place)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)), in_place_(in_place) {
  buf_.reserve(kBufferSize);
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : fd_(o.fd_),
      target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      in_place_(o.in_place_),
      done_(o.done_),
      live_slot_(o.live_slot_),
      buf_(std::move(o.buf_)) {
  o.fd_ = -1;
  o.done_ = true;
  o.live_slot_ = kNoSlot;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_ && !in_place_) ::unlink(temp_.c_str());
  done_ = true;
  live_temporaries().drop(live_slot_);
  live_slot_ = kNoSlot;
}

Status ReplacingFile::write_out(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(write_error(target_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status ReplacingFile::flush_buffer() {
  auto st = write_out(buf_);
  buf_.clear();
  return st;
}

Status ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) return unexpected(CoreError::io(EBADF));
  if (buf_.size() + bytes.size() > kBufferSize) {
    if (auto st = flush_buffer(); !st) return st;
    // Straight from the caller's bytes: a copy of a large piece in the buffer
    // would double it and keep that much memory for the rest of the file.
    if (bytes.size() >= kBufferSize) return write_out(bytes);
  }
  buf_.append(bytes);
  return {};
}

Status ReplacingFile::commit(Sync sync) {
  if (fd_ < 0) return done_ ? Status{} : unexpected(CoreError::io(EBADF));
  auto fail = [this](int err) -> Status {
    discard();
    return unexpected(write_error(target_, err));
  };
  if (auto st = flush_buffer(); !st) {
    discard();
    return st;
  }
  int fd = fd_;
  fd_ = -1;
  if (in_place_) {
    // No rename to order: a pipe, a terminal or the shell's own file.
    if (::close(fd) != 0) return fail(errno);
  } else if (sync == Sync::Deferred) {
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  } else {
    const int err = rename_synced(fd, temp_, target_);
    ::close(fd);
    if (err != 0) return fail(err);
  }
  done_ = true;
  live_temporaries().drop(live_slot_);
  live_slot_ = kNoSlot;
  return {};
}

std::string temporary_file_name(std::string name, std::string_view suffix) {
  constexpr std::size_t kNameMax = 255;
  const std::size_t room = kNameMax - 1 - suffix.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + std::string(suffix);
}

Status replace_file(const fs::path& target, std::string_view bytes, ReplacingFile::Sync sync) {
  auto out = ReplacingFile::create(target);
  if (!out) return unexpected(out.error());
  if (auto st = out->write(bytes); !st) return st;
  return out->commit(sync);
}

}  // namespace brinvalk::core
