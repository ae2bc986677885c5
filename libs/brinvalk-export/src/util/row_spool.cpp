/*
 * Keeps rows in a temporary file so that they need not stay in memory. append encodes a row,
 * buffers it and returns a handle, and read turns that handle back into the row, flushing the
 * buffer first. Both use record_ as scratch space and may write to the file, so calls on one spool
 * must not overlap.
 */
#include "brinvalk/export/row_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "brinvalk/core/write_error.hpp"

namespace brinvalk::exports {

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;

std::filesystem::path spool_folder() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

// Copies the raw bytes in the machine's own order, which is enough since the file lives no longer
// than the process's descriptors to it. take must be called with the same type.
template <class T>
void put(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Leaves v and the input untouched when too few bytes remain.
template <class T>
bool take(std::string_view& in, T& v) {
  if (in.size() < sizeof(T)) return false;
  std::memcpy(&v, in.data(), sizeof(T));
  in.remove_prefix(sizeof(T));
  return true;
}

// The file has no lasting name, so the error shows a label inside the folder instead.
core::CoreError spool_error(int err) {
  return core::write_error(spool_folder() / "(temporary rows)", err);
}

}  // namespace

core::Result<RowSpool> RowSpool::create() {
  const auto dir = spool_folder();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, gone at once.
    std::string name = (dir / "brinvalk-rows-XXXXXX").string();
    // mkostemp writes the chosen name over the X characters, so name has to be a mutable string.
    // After the unlink, the data lasts until the descriptor closes.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return core::unexpected(spool_error(errno));
    ::unlink(name.c_str());
  }
  return RowSpool(fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
RowSpool::RowSpool(RowSpool&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), buf_(std::move(other.buf_)) {}

RowSpool::~RowSpool() {
  if (fd_ >= 0) ::close(fd_);
}

core::Status RowSpool::flush() {
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::unexpected(spool_error(errno));
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return {};
}

core::Result<std::uint64_t> RowSpool::append(const Row& row) {
  record_.clear();
  put(record_, static_cast<std::uint64_t>(row.size()));
  for (const Cell& c : row) {
    // The variant index serves as the type tag, so the order of Cell's alternatives must match the
    // cases here and in read. An index outside 1 to 4 has no payload and is read back as
    // monostate.
    record_ += static_cast<char>(c.index());
    switch (c.index()) {
      case 1: record_ += std::get<bool>(c) ? '\1' : '\0'; break;
      case 2: put(record_, std::get<std::int64_t>(c)); break;
      case 3: put(record_, std::get<double>(c)); break;
      case 4: {
        const auto& s = std::get<std::string>(c);
        put(record_, static_cast<std::uint64_t>(s.size()));
        record_ += s;
        break;
      }
      default: break;
    }
  }
  // The handle is the record's offset in the file, counting bytes still buffered. A row of the
  // string "ab" and a bool takes 8 bytes for the count, 11 for the string and 2 for the bool; with
  // the 8-byte length before it, the next handle is 29 higher.
  const std::uint64_t handle = size_;
  put(buf_, static_cast<std::uint64_t>(record_.size()));
  buf_ += record_;
  size_ += sizeof(std::uint64_t) + record_.size();
  if (buf_.size() >= kBuffer)
    if (auto st = flush(); !st) return core::unexpected(st.error());
  return handle;
}

core::Result<Row> RowSpool::read(std::uint64_t handle) {
  if (!buf_.empty())
    if (auto st = flush(); !st) return core::unexpected(st.error());
  // pread leaves the file position alone, so later flushes still write at the end.
  auto read_at = [&](char* to, std::size_t n, std::uint64_t at) -> core::Status {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, to + done, n - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return core::unexpected(core::CoreError{core::ErrorKind::Io, std::strerror(errno), errno});
      // End of file before n bytes: without this check the loop would never finish.
      if (got == 0) return core::unexpected(core::CoreError::other("temporary rows cut short"));
      done += static_cast<std::size_t>(got);
    }
    return {};
  };
  std::uint64_t length = 0;
  if (auto st = read_at(reinterpret_cast<char*>(&length), sizeof length, handle); !st)
    return core::unexpected(st.error());
  record_.resize(length);
  if (auto st = read_at(record_.data(), length, handle + sizeof length); !st) return core::unexpected(st.error());
  std::string_view in(record_);
  std::uint64_t cells = 0;
  Row row;
  bool ok = take(in, cells);
  for (std::uint64_t i = 0; ok && i < cells; ++i) {
    std::uint8_t tag = 0;
    ok = take(in, tag);
    if (!ok) break;
    switch (tag) {
      case 1: {
        std::uint8_t b = 0;
        ok = take(in, b);
        row.emplace_back(b != 0);
        break;
      }
      case 2: {
        std::int64_t v = 0;
        ok = take(in, v);
        row.emplace_back(v);
        break;
      }
      case 3: {
        double v = 0;
        ok = take(in, v);
        row.emplace_back(v);
        break;
      }
      case 4: {
        std::uint64_t n = 0;
        // The size is checked before substr, which would otherwise quietly return a shorter
        // string.
        ok = take(in, n) && in.size() >= n;
        if (ok) {
          row.emplace_back(std::string(in.substr(0, n)));
          in.remove_prefix(n);
        }
        break;
      }
      default: row.emplace_back(std::monostate{});
    }
  }
  // A failed take may already have added a default cell, so the whole row is dropped.
  if (!ok) return core::unexpected(core::CoreError::other("temporary rows unreadable"));
  return row;
}

}  // namespace brinvalk::exports
