#include "file_out.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brinvalk::exports {

core::Result<FileOut> FileOut::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::unexpected(core::CoreError::io(errno));
  return FileOut(fd);
}

FileOut::FileOut(FileOut&& o) noexcept : fd_(o.fd_), buf_(std::move(o.buf_)) { o.fd_ = -1; }

FileOut::~FileOut() {
  if (fd_ >= 0) (void)close();
}

core::Status FileOut::flush_buffer() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      buf_.clear();
      return core::unexpected(core::CoreError::io(err));
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return {};
}

core::Status FileOut::write(std::string_view bytes) {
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

core::Status FileOut::close() {
  if (fd_ < 0) return {};
  auto st = flush_buffer();
  if (::close(fd_) != 0 && st) st = core::unexpected(core::CoreError::io(errno));
  fd_ = -1;
  return st;
}

core::Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return core::unexpected(core::CoreError::io(ec));
  return {};
}

core::Status create_parent(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  if (parent.empty()) return {};
  return create_folder(parent);
}

core::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto out = FileOut::create(path);
  if (!out) return core::unexpected(out.error());
  if (auto st = out->write(bytes); !st) return st;
  return out->close();
}

}  // namespace brinvalk::exports
