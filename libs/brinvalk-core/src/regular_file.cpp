/*
 * Reads a regular file whole into a string and returns an error for anything else. The type is
 * checked on the open descriptor, so a path swapped meanwhile cannot change what is read.
 */
#include "brinvalk/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brinvalk::core {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tl::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return tl::unexpected(last_error());
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return tl::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is built before `file` closes the descriptor, so close() cannot alter the errno
      // it reports.
      return tl::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace brinvalk::core
