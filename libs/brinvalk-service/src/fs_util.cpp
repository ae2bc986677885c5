/*
 * Thin wrappers over Linux calls for descriptors, random names, file times and renames. Failures
 * come back as values, an errno or an empty optional, not as exceptions from these calls.
 * uuid_v4_hex builds on random_bytes and to_hex and still yields a name when the random source
 * fails.
 */
#include "fs_util.hpp"

#include "brinvalk/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstdio>

namespace brinvalk::service::fsutil {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor in reset() and then keep -1.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void UniqueFd::reset() {
  // Descriptor 0 is valid, so only negatives mean empty; setting -1 afterwards makes a second
  // reset do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

tl::expected<UniqueFd, int> open_lock_file(const std::filesystem::path& path) {
  // Non-blocking: a pipe left at the name would hold the open until some
  // reader came; it fails instead. flock itself is not affected.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return tl::unexpected(errno);
  return UniqueFd(fd);
}

tl::expected<void, int> random_bytes(void* buf, std::size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  // getrandom may fill less than asked or be interrupted by a signal, so the loop goes on from
  // where it stopped. A length of 0 succeeds without a call.
  while (len > 0) {
    ssize_t n = ::getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno);
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string to_hex(const unsigned char* data, std::size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0xF]);
  }
  return out;
}

std::string uuid_v4_hex() {
  unsigned char b[16] = {};
  if (!random_bytes(b, sizeof b)) {
    // No random source: the name only has to be unlikely to clash.
    static std::atomic<std::uint64_t> counter{0};
    // Process id in the high 32 bits, mixed with a per-process counter and the clock: two calls in
    // one process differ by the counter even within one clock tick.
    auto v = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
             static_cast<std::uint64_t>(core::DateTime::now().nanos);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  // Sets the version and variant bits of the UUID: 0x9C becomes 0x4C here, and 0xFF in byte 8
  // becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return to_hex(b, sizeof b);
}

std::optional<FileTime> modified_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileTime> own_modified_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                   static_cast<std::uint64_t>(st.st_ino)};
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL alone leads to the fallback; EEXIST and the other errors go straight back to the
  // caller.
  if (errno != EINVAL) return errno;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the target counts as existing too.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return core::read_regular_file(path);
}

}  // namespace brinvalk::service::fsutil
