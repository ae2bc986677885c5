/*
 * Parks a string's bytes in a temporary file without a name and reads them back once; the object
 * owns the descriptor, and closing it is what frees the disk space.
 */
#include "engine/spilled_body.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace brinvalk::crawler::engine {

core::Result<SpilledBody> SpilledBody::spill(std::string& body) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/brinvalk-body-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(core::CoreError::io(errno));
  ::unlink(path.c_str());
  // Owns fd from here on, so the error returns below close it.
  SpilledBody out(fd, body.size());
  for (std::size_t done = 0; done < body.size();) {
    const ssize_t n = ::pwrite(fd, body.data() + done, body.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and could repeat forever, so it counts as a full disk.
    if (n <= 0) return tl::unexpected(core::CoreError::io(n < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  // Swapping frees the capacity, which clear() would keep.
  std::string().swap(body);
  return out;
}

// The source is left with -1, which its destructor skips.
SpilledBody::SpilledBody(SpilledBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

SpilledBody& SpilledBody::operator=(SpilledBody&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

SpilledBody::~SpilledBody() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::string> SpilledBody::take_back() {
  std::string body(size_, '\0');
  for (std::size_t done = 0; done < size_;) {
    const ssize_t n = ::pread(fd_, body.data() + done, size_ - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended before size_ bytes were read.
    if (n <= 0) return tl::unexpected(core::CoreError::io(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  ::close(std::exchange(fd_, -1));
  return body;
}

}  // namespace brinvalk::crawler::engine
