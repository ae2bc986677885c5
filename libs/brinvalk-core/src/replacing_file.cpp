#include "brinvalk/core/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace brinvalk::core {

namespace fs = std::filesystem;

Result<ReplacingFile> ReplacingFile::create(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return unexpected(CoreError::io(errno));
    return ReplacingFile(fd, target, {}, true);
  }
  static std::atomic<std::uint64_t> counter{0};
  // Hidden, and named for the process and the write, so that writers of one
  // target never share a temporary file.
  fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                          "-" + std::to_string(counter.fetch_add(1)));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(CoreError::io(errno));
  return ReplacingFile(fd, target, std::move(temp), false);
}

ReplacingFile::ReplacingFile(int fd, fs::path target, fs::path temp, bool in_place)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)), in_place_(in_place) {
  buf_.reserve(kBufferSize);
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : fd_(o.fd_), target_(std::move(o.target_)), temp_(std::move(o.temp_)), in_place_(o.in_place_), done_(o.done_),
      buf_(std::move(o.buf_)) {
  o.fd_ = -1;
  o.done_ = true;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_ && !in_place_) ::unlink(temp_.c_str());
  done_ = true;
}

Status ReplacingFile::flush_buffer() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      buf_.clear();
      return unexpected(CoreError::io(err));
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return {};
}

Status ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) return unexpected(CoreError::io(EBADF));
  if (buf_.size() + bytes.size() > kBufferSize) {
    if (auto st = flush_buffer(); !st) return st;
    if (bytes.size() >= kBufferSize) {
      buf_.assign(bytes);
      return flush_buffer();
    }
  }
  buf_.append(bytes);
  return {};
}

Status ReplacingFile::commit() {
  if (fd_ < 0) return done_ ? Status{} : unexpected(CoreError::io(EBADF));
  auto fail = [this](int err) -> Status {
    discard();
    return unexpected(CoreError::io(err));
  };
  if (auto st = flush_buffer(); !st) {
    discard();
    return st;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  if (!in_place_ && ::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  done_ = true;
  return {};
}

Status replace_file(const fs::path& target, std::string_view bytes) {
  auto out = ReplacingFile::create(target);
  if (!out) return unexpected(out.error());
  if (auto st = out->write(bytes); !st) return st;
  return out->commit();
}

}  // namespace brinvalk::core
