#pragma once
// One writer per crawl file across processes: an exclusive flock on the file,
// held as long as a handle keeps its writer connection open. A flock belongs
// to its open file description, so SQLite's own (fcntl) locks on the file
// neither see it nor drop it, and a second handle in the same process is
// refused like another process.
#include <optional>
#include <string>
#include <utility>

#include "brinvalk/core/error.hpp"

namespace brinvalk::store::write {

class WriterLock {
 public:
  // The file opened for the lock, which is not taken yet.
  static core::Result<WriterLock> open(const std::string& path);
  // The lock, or nothing while another holder has it.
  static core::Result<std::optional<WriterLock>> try_take(const std::string& path);

  // Takes the lock: false while another holder has it.
  core::Result<bool> try_lock();
  // Lets the lock go and keeps the file open. Closing any descriptor of the
  // file drops every POSIX lock the process holds on it, those of SQLite's
  // open connections included: another program's SQLite would then take
  // itself for the file's last user and remove the log under their feet.
  void unlock();

  WriterLock(WriterLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  WriterLock& operator=(WriterLock&& o) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  // Closes the file: only once no connection of the process has it open.
  ~WriterLock() { release(); }

  void release();

 private:
  explicit WriterLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace brinvalk::store::write
