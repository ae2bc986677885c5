#pragma once
// Data files keyed by URL read into rows of text cells: delimited text (comma,
// semicolon or tab) streamed record by record, or a spreadsheet workbook
// (XLSX, XLSM, XLSB, XLS, ODS) read whole when it is opened.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core::sheets {
class CsvReader;
}

namespace brinvalk::exports::import {

enum class Delimiter : std::uint8_t { Comma, Semicolon, Tab };

char delimiter_char(Delimiter d);

// No row of URL-keyed data comes near this many bytes in one delimited
// record; a larger record fails the read.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 20;

using Row = std::vector<std::string>;

// A source of rows handed out one at a time.
class ImportedTable {
 public:
  // Delimited text over a byte source the table owns.
  ImportedTable(std::unique_ptr<std::istream> source, Delimiter delimiter);
  // The rows of a workbook, already text.
  explicit ImportedTable(std::vector<Row> rows);
  ImportedTable(ImportedTable&&) noexcept;
  ImportedTable& operator=(ImportedTable&&) noexcept;
  ~ImportedTable();

  // The next row, none at the end; after an error or the end, stop asking.
  core::Result<std::optional<Row>> next_row();

 private:
  std::unique_ptr<std::istream> source_;
  std::unique_ptr<core::sheets::CsvReader> reader_;
  bool first_row_ = true;
  std::vector<Row> rows_;
  std::size_t next_ = 0;
};

// Counts ',', ';' and tabs outside double quotes on the first line that is
// not blank, and on the lines after it that a quoted field of that line
// spans: semicolon when semicolons outnumber commas and are at least as many
// as tabs, tab when tabs outnumber both, comma otherwise.
Delimiter detect_delimiter(std::string_view text);

// True when the file name's extension (after its last dot, not a leading
// one; ASCII case aside) is xlsx, xlsm, xlsb, xls or ods.
bool is_spreadsheet_path(const std::filesystem::path& path);

// A spreadsheet by its extension (every sheet's used range, first sheet
// first; a sheet that cannot be read is passed over), else delimited text
// with the delimiter. Errors: Io when a text file cannot be opened, Parse
// with the reader's text when a workbook cannot be opened.
core::Result<ImportedTable> read_table_file(const std::filesystem::path& path, Delimiter delimiter);

// Delimited text over any byte source; cannot fail.
ImportedTable delimited_rows(std::unique_ptr<std::istream> source, Delimiter delimiter);
ImportedTable delimited_rows(std::string text, Delimiter delimiter);

inline core::Result<std::optional<Row>> read_delimited_rows(ImportedTable& table) { return table.next_row(); }

// Every remaining row; the first error drops what was read.
core::Result<std::vector<Row>> collect_rows(ImportedTable& table);

}  // namespace brinvalk::exports::import
