#pragma once
// The file writer every tabular export ends in: CSV, XLSX, JSON, NDJSON or
// XML, one table per file, rows streamed from the table's source.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::exports {

using core::Format;

struct WriteOptions {
  std::string sheet_name = "Export";
  std::string xml_root = "table";
  std::string xml_row = "row";
  std::uint32_t rows_per_sheet = 1048576;  // header row included
  bool csv_bom = false;
  char delimiter = ',';
  // Read before each row: once set, the write fails with "cancelled" and leaves no file.
  CancelFlag cancel;
};

struct WriteSummary {
  std::uint64_t rows = 0;    // data rows; the header row is not counted
  std::uint64_t sheets = 0;  // 1 but for XLSX
  bool operator==(const WriteSummary&) const = default;
};

namespace writers {

WriteOptions default_write_options();

// Writes the table to `path`, replacing any file there; the parent folder is
// created. A failed write leaves what reached the file in place.
core::Result<WriteSummary> write_table(ExportTable table, Format format, const std::filesystem::path& path,
                                       const WriteOptions& options);
// The same for a table the caller keeps in memory; rows are copied.
core::Result<WriteSummary> write_table_rows(const std::vector<std::string>& headers, const std::vector<Row>& rows,
                                            Format format, const std::filesystem::path& path);

// "csv", "xlsx", "json", "ndjson", "xml".
std::string_view format_extension(Format format);
// A format from a short name or extension ("jsonl" and "ndjson" both), any ASCII case.
std::optional<Format> parse_export_format(std::string_view name);

// Lower-case ASCII letters and digits, "_" between words, "export" when empty.
std::string slugify(std::string_view title);
// folder / slugify(name) "." extension.
std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view name, Format format);

std::string xml_escape(std::string_view text);
// An XML element name from any text ("2xx" → "_2xx", "" → "_").
std::string xml_name(std::string_view text);
std::vector<std::string> xml_element_names(const std::vector<std::string>& headers);
// A leading "'" when a spreadsheet would read the field as a formula.
std::string guard_formula(std::string_view field);
bool needs_formula_guard(std::string_view field);
// One key per header; a repeat becomes "H (2)", "H (3)", …
std::vector<std::string> unique_json_keys(const std::vector<std::string>& headers);
// Characters of each header plus 3.
std::vector<double> header_widths(const std::vector<std::string>& headers);

}  // namespace writers
}  // namespace brinvalk::exports
