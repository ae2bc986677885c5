#pragma once
// Reads a log file line by line through an 8 KiB buffer, plain or gzip (every
// member, as nginx writes them and as rotations are concatenated). A line
// longer than the cap is reported as overlong and skipped to its line feed,
// so one endless line cannot exhaust memory.
#include <zlib.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "brinvalk/core/error.hpp"

namespace brinvalk::analysis::logs {

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the file; `gzip` decodes it.
  static core::Result<std::unique_ptr<LineReader>> open(const std::filesystem::path& path, bool gzip,
                                                        std::size_t max_line);

  // The next line without its line feed (the last may lack one); false at
  // the end. `overlong` says the line passed the cap; `line` then is empty.
  core::Result<bool> next(std::string& line, bool& overlong);

 private:
  LineReader(int fd, bool gzip, std::size_t max_line, std::string shown);
  // Refills `out_` with decoded bytes; false at the end of the data.
  core::Result<bool> fill();
  core::Result<std::size_t> read_raw(unsigned char* buf, std::size_t size);

  int fd_;
  bool gzip_;
  std::size_t max_line_;
  std::string shown_;  // the file, in gzip errors: several files may be read
  z_stream zs_{};
  bool zs_ready_ = false;
  bool member_done_ = false;  // a gzip member ended and no further one has begun
  bool eof_ = false;
  unsigned char in_[kBufferSize];
  unsigned char out_[kBufferSize];
  std::size_t out_pos_ = 0, out_len_ = 0;
};

}  // namespace brinvalk::analysis::logs
