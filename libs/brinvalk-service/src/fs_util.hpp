#pragma once
// File-system helpers of the service: descriptors, advisory locks, random
// bytes, modification times.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/service/error.hpp"
#include "brinvalk/service/file_time.hpp"

namespace brinvalk::service::fsutil {

// An open file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// Opens (creating with mode 0666 before the umask) a lock file for writing,
// never truncating it and never waiting to open it.
tl::expected<UniqueFd, int> open_lock_file(const std::filesystem::path& path);

// Fills the buffer from the system's random source; the errno on failure.
tl::expected<void, int> random_bytes(void* buf, std::size_t len);
// Lower-case hexadecimal digits, high nibble first.
std::string to_hex(const unsigned char* data, std::size_t len);
// 32 hexadecimal digits of a random version-4 UUID.
std::string uuid_v4_hex();

// The modification time, none when the entry is missing or unreadable.
std::optional<FileTime> modified_time(const std::filesystem::path& path);
// The entry's own time: a symbolic link's, not its target's; none when it
// cannot be read or its nanoseconds are out of range.
std::optional<FileTime> own_modified_time(const std::filesystem::path& path);
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Renames, failing with EEXIST where `to` exists (a folder too); 0 or the
// errno. A file system without renameat2 flags is checked first, then renamed.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a whole regular file without waiting on a pipe (core::read_regular_file).
tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace brinvalk::service::fsutil
