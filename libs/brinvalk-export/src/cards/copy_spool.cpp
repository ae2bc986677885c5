/*
 * Appends each copy to an unnamed temporary file as two 64-bit sizes followed by the path and the
 * content, and reads the copies back in the same order. New records gather in buf_ and go to the
 * file once 64 KiB are waiting. Reading starts with a rewind, which writes out what is left and
 * returns to the start, and then takes one record per call until the file ends. Writing and
 * reading share one descriptor and its offset, so adding must be finished before reading begins.
 */
#include "copy_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "brinvalk/core/write_error.hpp"

namespace brinvalk::exports::cards {
namespace {

constexpr std::size_t kBuffer = 1 << 16;

// The size is stored in the machine's own byte order, which is enough because the same process
// reads it back.
void put_size(std::string& out, std::uint64_t n) {
  char b[sizeof n];
  std::memcpy(b, &n, sizeof n);
  out.append(b, sizeof n);
}

}  // namespace

core::Result<CopySpool> CopySpool::open(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = (folder / ".brinvalk-copies.tmp-XXXXXX").string();
    // mkostemp replaces the X letters in place, so name holds the real path when it is unlinked.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return tl::unexpected(core::write_error(folder, errno));
  return CopySpool(fd, folder);
}

// The source keeps -1, so its destructor does not close the descriptor that moved here.
CopySpool::CopySpool(CopySpool&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), folder_(std::move(o.folder_)), buf_(std::move(o.buf_)) {}

CopySpool::~CopySpool() {
  if (fd_ >= 0) ::close(fd_);
}

core::Status CopySpool::add(std::string_view relative, std::string_view bytes) {
  put_size(buf_, relative.size());
  put_size(buf_, bytes.size());
  buf_.append(relative);
  buf_.append(bytes);
  return buf_.size() < kBuffer ? core::Status{} : flush();
}

core::Status CopySpool::flush() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The copies still in the buffer are given up on an error, so a later flush does not write
      // part of them twice.
      buf_.clear();
      return tl::unexpected(core::write_error(folder_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return {};
}

core::Status CopySpool::rewind() {
  if (auto st = flush(); !st) return st;
  if (::lseek(fd_, 0, SEEK_SET) < 0) return tl::unexpected(core::CoreError::io(errno));
  return {};
}

core::Status CopySpool::read_exactly(char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd_, out, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(core::CoreError::io(errno));
    }
    if (got == 0) return tl::unexpected(core::CoreError::io_message("the Markdown copies' spool ended early"));
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return {};
}

core::Result<bool> CopySpool::next(std::string& relative, std::string& bytes) {
  std::uint64_t sizes[2];
  char* head = reinterpret_cast<char*>(sizes);
  // The end of the file falls between two copies.
  ssize_t got = 0;
  do got = ::read(fd_, head, sizeof sizes);
  while (got < 0 && errno == EINTR);
  if (got < 0) return tl::unexpected(core::CoreError::io(errno));
  if (got == 0) return false;
  // A read may stop inside the two sizes; the rest is fetched here, and an end of file at this
  // point is an error, not the last copy.
  if (auto st = read_exactly(head + got, sizeof sizes - static_cast<std::size_t>(got)); !st)
    return tl::unexpected(st.error());
  relative.resize(sizes[0]);
  bytes.resize(sizes[1]);
  if (auto st = read_exactly(relative.data(), relative.size()); !st) return tl::unexpected(st.error());
  if (auto st = read_exactly(bytes.data(), bytes.size()); !st) return tl::unexpected(st.error());
  return true;
}

}  // namespace brinvalk::exports::cards
