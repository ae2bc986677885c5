#pragma once
#include <cstdint>
#include <optional>

#include "brinvalk/core/time.hpp"

namespace brinvalk::service {

// A file's modification time as the file system gives it.
struct FileTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const FileTime&) const = default;
  auto operator<=>(const FileTime&) const = default;
  core::DateTime to_datetime() const { return {secs, nanos}; }
};

// A file's identity and time: an atomic rewrite gives a new inode even when
// the clock has not moved on.
struct FileStamp {
  FileTime mtime;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace brinvalk::service
