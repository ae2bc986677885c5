#pragma once
// A buffered CSV file: fields quoted only when they hold a comma, a double
// quote or a line break, quotes doubled, records ended by "\n".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service::queries {

// Appends one record, quoted as below, to `out`.
void append_csv_record(std::string& out, const std::vector<std::string_view>& fields);

class CsvFile {
 public:
  // Written beside `path`, which it replaces only at commit(): a failed
  // export leaves the previous file as it was.
  static Result<CsvFile> create(const std::filesystem::path& path);

  Status write_record(const std::vector<std::string_view>& fields);
  Status commit();

 private:
  explicit CsvFile(core::ReplacingFile out) : out_(std::move(out)) {}
  core::ReplacingFile out_;
  std::string record_;
};

}  // namespace brinvalk::service::queries
