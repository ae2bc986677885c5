#include "brinvalk/testkit/sync_log.hpp"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

namespace brinvalk::testkit {

namespace fs = std::filesystem;

namespace {

struct Recorder {
  std::mutex mu;
  // Read without the lock first: outside a SyncLog (every other test, a
  // forked child) fsync takes no lock at all.
  std::atomic<bool> active{false};
  fs::path watched;
  std::vector<SyncLog::Entry> entries;
};

Recorder& recorder() {
  static auto* r = new Recorder;  // never destroyed: fsync may run at exit
  return *r;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void record(int fd) {
  auto& r = recorder();
  if (!r.active.load()) return;
  std::lock_guard lock(r.mu);
  if (!r.active.load()) return;
  SyncLog::Entry e;
  std::error_code ec;
  const fs::path named = "/proc/self/fd/" + std::to_string(fd);
  e.synced = fs::read_symlink(named, ec);
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    e.folder = S_ISDIR(st.st_mode);
    // Opened anew for reading: the writer's descriptor is often write-only.
    if (S_ISREG(st.st_mode)) e.bytes = read_whole(named).value_or("");
  }
  e.watched = read_whole(r.watched);
  r.entries.push_back(std::move(e));
}

}  // namespace

SyncLog::SyncLog(fs::path watched) {
  auto& r = recorder();
  std::lock_guard lock(r.mu);
  r.active = true;
  r.watched = std::move(watched);
  r.entries.clear();
}

SyncLog::~SyncLog() {
  auto& r = recorder();
  std::lock_guard lock(r.mu);
  r.active = false;
  r.entries.clear();
}

std::vector<SyncLog::Entry> SyncLog::entries() const {
  auto& r = recorder();
  std::lock_guard lock(r.mu);
  return r.entries;
}

bool SyncLog::replaced_durably(const std::string& content) const {
  auto& r = recorder();
  std::lock_guard lock(r.mu);
  if (read_whole(r.watched) != content) return false;
  const fs::path folder = fs::weakly_canonical(r.watched).parent_path();
  bool file_synced = false;
  for (const auto& e : r.entries) {
    if (!file_synced && !e.folder && e.bytes == content && e.watched != content) file_synced = true;
    if (file_synced && e.folder && e.synced == folder && e.watched == content) return true;
  }
  return false;
}

}  // namespace brinvalk::testkit

// The test program's fsync: recorded, then made as the C library makes it.
extern "C" int fsync(int fd) {
  brinvalk::testkit::record(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
