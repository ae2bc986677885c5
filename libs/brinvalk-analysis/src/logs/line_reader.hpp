#pragma once
// Reads a log file line by line through an 8 KiB buffer, plain or gzip (every
// member, as nginx writes them and as rotations are concatenated). A line
// longer than the cap is reported as overlong and skipped to its line feed,
// so one endless line cannot exhaust memory.
#include <zlib.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::analysis::logs {

// An I/O error that says which file: "cannot open /var/log/x.log: Permission
// denied". Among a folder's rotated logs the system's text alone names none.
core::CoreError file_error(std::string_view action, std::string_view shown, int err);

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the file; `gzip` decodes it. A named pipe may wait for its writer
  // for good: `cancelled` is asked while it waits, and a yes ends the read.
  static core::Result<std::unique_ptr<LineReader>> open(const std::filesystem::path& path, bool gzip,
                                                        std::size_t max_line,
                                                        std::function<bool()> cancelled = {});

  // The next line without its line feed (the last may lack one); false at
  // the end. `overlong` says the line passed the cap; `line` then is empty.
  core::Result<bool> next(std::string& line, bool& overlong);

 private:
  LineReader(int fd, bool gzip, std::size_t max_line, std::string shown, std::function<bool()> cancelled);
  // Refills `out_` with decoded bytes; false at the end of the data.
  core::Result<bool> fill();
  core::Result<std::size_t> read_raw(unsigned char* buf, std::size_t size);

  int fd_;
  bool gzip_;
  std::size_t max_line_;
  std::string shown_;  // the file, in gzip errors: several files may be read
  std::function<bool()> cancelled_;  // set for a pipe, opened without blocking
  z_stream zs_{};
  bool zs_ready_ = false;
  bool member_done_ = false;  // a gzip member ended and no further one has begun
  bool eof_ = false;
  unsigned char in_[kBufferSize];
  unsigned char out_[kBufferSize];
  std::size_t out_pos_ = 0, out_len_ = 0;
};

}  // namespace brinvalk::analysis::logs
