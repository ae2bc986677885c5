#pragma once
// A file opened for writing behind a 64 KiB buffer. Errors carry errno.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::exports {

class FileOut {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  // Created when missing, truncated when present (0666 before the umask).
  static core::Result<FileOut> create(const std::filesystem::path& path);
  FileOut(FileOut&& o) noexcept;
  FileOut& operator=(FileOut&&) = delete;
  ~FileOut();  // flushes what it can and closes

  core::Status write(std::string_view bytes);
  // Flushes and closes; the first error met.
  core::Status close();

 private:
  explicit FileOut(int fd) : fd_(fd) { buf_.reserve(kBufferSize); }
  core::Status flush_buffer();
  int fd_ = -1;
  std::string buf_;
};

// Creates the parent folder of `path` with its ancestors when it has one.
core::Status create_parent(const std::filesystem::path& path);
core::Status create_folder(const std::filesystem::path& folder);

// Writes the whole file at once, replacing it.
core::Status write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brinvalk::exports
