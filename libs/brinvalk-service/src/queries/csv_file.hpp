#pragma once
// A buffered CSV file: fields quoted only when they hold a comma, a double
// quote or a line break, quotes doubled, records ended by "\n".
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/service/error.hpp"

namespace brinvalk::service::queries {

// Appends one record, quoted as below, to `out`.
void append_csv_record(std::string& out, const std::vector<std::string_view>& fields);

class CsvFile {
 public:
  // Creates or truncates the file.
  static Result<CsvFile> create(const std::filesystem::path& path);
  CsvFile(CsvFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  CsvFile(const CsvFile&) = delete;
  ~CsvFile();

  Status write_record(const std::vector<std::string_view>& fields);
  Status flush();

 private:
  explicit CsvFile(int fd) : fd_(fd) {}
  static constexpr std::size_t kBufferBytes = 8192;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace brinvalk::service::queries
