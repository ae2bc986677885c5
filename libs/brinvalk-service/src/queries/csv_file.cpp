/*
 * Turns lists of fields into CSV records and passes them to a ReplacingFile, reporting its errors
 * as CSV errors. A caller creates the file, writes its records and then calls commit(), without
 * which the target path is not replaced.
 */
#include "csv_file.hpp"

namespace brinvalk::service::queries {

namespace {
ServiceError csv_error(const core::CoreError& e) { return error::from_csv_error(e.message); }
}  // namespace

Result<CsvFile> CsvFile::create(const std::filesystem::path& path) {
  auto out = core::ReplacingFile::create(path);
  if (!out) return unexpected(csv_error(out.error()));
  return CsvFile(std::move(*out));
}

void append_csv_record(std::string& out, const std::vector<std::string_view>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    auto f = fields[i];
    // A field with none of these characters is copied as it is; say "hi" has quotes and becomes
    // "say ""hi""".
    if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
      out.append(f);
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

Status CsvFile::write_record(const std::vector<std::string_view>& fields) {
  // append_csv_record adds to what the buffer holds, so without this each write would repeat the
  // earlier records.
  record_.clear();
  append_csv_record(record_, fields);
  if (auto ok = out_.write(record_); !ok) return unexpected(csv_error(ok.error()));
  return {};
}

Status CsvFile::commit() {
  if (auto ok = out_.commit(); !ok) return unexpected(csv_error(ok.error()));
  return {};
}

}  // namespace brinvalk::service::queries
