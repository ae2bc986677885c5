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
  // The lock, or nothing while another holder has it.
  static core::Result<std::optional<WriterLock>> try_take(const std::string& path);

  WriterLock(WriterLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  WriterLock& operator=(WriterLock&& o) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() { release(); }

  void release();

 private:
  explicit WriterLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace brinvalk::store::write
