#include "logs/line_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::logs {

namespace {

// How long a wait for a pipe's data goes before the caller is asked again.
constexpr int kPipePollMillis = 200;

}  // namespace

core::CoreError file_error(std::string_view action, std::string_view shown, int err) {
  auto e = core::CoreError::io(err);
  e.message = std::string(action) + " " + std::string(shown) + ": " + e.message;
  return e;
}

LineReader::LineReader(int fd, bool gzip, std::size_t max_line, std::string shown, std::function<bool()> cancelled)
    : fd_(fd), gzip_(gzip), max_line_(max_line), shown_(std::move(shown)), cancelled_(std::move(cancelled)) {}

LineReader::~LineReader() {
  if (zs_ready_) inflateEnd(&zs_);
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::unique_ptr<LineReader>> LineReader::open(const std::filesystem::path& path, bool gzip,
                                                           std::size_t max_line,
                                                           std::function<bool()> cancelled) {
  // A pipe opened the blocking way waits in open() until a writer comes, and
  // in read() while the writer is quiet, where neither Ctrl-C nor SIGTERM
  // reaches the import: it is opened without blocking and waited for in poll().
  struct stat st {};
  const bool pipe = cancelled && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
  if (fd < 0) return tl::unexpected(file_error("cannot open", core::lossy_utf8(path.native()), errno));
  std::unique_ptr<LineReader> reader(new LineReader(fd, gzip, max_line, core::lossy_utf8(path.native()),
                                                    pipe ? std::move(cancelled) : std::function<bool()>{}));
  if (gzip) {
    // 16 + MAX_WBITS: gzip framing only.
    if (inflateInit2(&reader->zs_, 16 + MAX_WBITS) != Z_OK)
      return tl::unexpected(core::CoreError::io_message("cannot start the gzip decoder"));
    reader->zs_ready_ = true;
  }
  return reader;
}

core::Result<std::size_t> LineReader::read_raw(unsigned char* buf, std::size_t size) {
  while (true) {
    if (cancelled_) {
      // Until a writer has come and gone, a pipe without data is not ready:
      // its end is a hang-up after the last writer closed.
      pollfd ready{fd_, POLLIN, 0};
      const int rc = ::poll(&ready, 1, kPipePollMillis);
      if (rc < 0 && errno != EINTR) return tl::unexpected(file_error("cannot read", shown_, errno));
      if (rc <= 0) {
        if (cancelled_()) return tl::unexpected(core::CoreError::other("log import cancelled"));
        continue;
      }
    }
    const ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR && errno != EAGAIN) return tl::unexpected(file_error("cannot read", shown_, errno));
  }
}

core::Result<bool> LineReader::fill() {
  out_pos_ = out_len_ = 0;
  if (eof_) return false;
  if (!gzip_) {
    auto n = read_raw(out_, sizeof out_);
    if (!n) return tl::unexpected(n.error());
    out_len_ = *n;
    eof_ = *n == 0;
    return !eof_;
  }
  while (out_len_ == 0) {
    if (zs_.avail_in == 0) {
      auto n = read_raw(in_, sizeof in_);
      if (!n) return tl::unexpected(n.error());
      if (*n == 0) {
        eof_ = true;
        if (member_done_ || zs_.total_in == 0) return false;
        return tl::unexpected(core::CoreError::io_message(shown_ + ": unexpected end of file in gzip data"));
      }
      zs_.next_in = in_;
      zs_.avail_in = static_cast<uInt>(*n);
    }
    if (member_done_) {
      // Bytes after a finished member: another member, or trailing padding
      // that gzip itself ignores.
      if (zs_.next_in[0] != 0x1f) {
        eof_ = true;
        return false;
      }
      inflateReset(&zs_);
      member_done_ = false;
    }
    zs_.next_out = out_;
    zs_.avail_out = sizeof out_;
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    out_len_ = sizeof out_ - zs_.avail_out;
    if (rc == Z_STREAM_END) {
      member_done_ = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs_.avail_in == 0)) {
      return tl::unexpected(
          core::CoreError::io_message(shown_ + ": corrupt gzip data: " + (zs_.msg ? zs_.msg : zError(rc))));
    }
  }
  return true;
}

core::Result<bool> LineReader::next(std::string& line, bool& overlong) {
  line.clear();
  overlong = false;
  bool any = false;
  while (true) {
    if (out_pos_ == out_len_) {
      auto more = fill();
      if (!more) return tl::unexpected(more.error());
      if (!*more) return any;
    }
    any = true;
    const auto* start = out_ + out_pos_;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(start, '\n', out_len_ - out_pos_));
    const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : out_len_ - out_pos_;
    if (!overlong) {
      if (line.size() + take > max_line_) {
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(reinterpret_cast<const char*>(start), take);
      }
    }
    out_pos_ += take;
    if (lf) {
      ++out_pos_;
      return true;
    }
  }
}

}  // namespace brinvalk::analysis::logs
