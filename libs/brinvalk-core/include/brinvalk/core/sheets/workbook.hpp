#pragma once
// Spreadsheet workbooks (XLSX and XLSM, XLSB, XLS, ODS) read into typed cells,
// one sheet at a time: the one reader of list-mode crawls and data import.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace brinvalk::core::sheets {

// Errors are the reader's own message texts.
template <class T>
using Outcome = tl::expected<T, std::string>;

// A date or time kept as a serial number: days since the workbook's epoch,
// the time of day as the fraction.
struct DateSerial {
  double days = 0;
  bool operator==(const DateSerial&) const = default;
};
// A date, time or duration the file stores as text (ODS), as written.
struct DateText {
  std::string text;
  bool operator==(const DateText&) const = default;
};
// "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!" or "#DATA!".
struct CellError {
  std::string code;
  bool operator==(const CellError&) const = default;
};

// Text, integer, floating-point number, boolean, date, date text or error.
using CellValue = std::variant<std::string, std::int64_t, double, bool, DateSerial, DateText, CellError>;

struct SheetCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  CellValue value;
  bool operator==(const SheetCell&) const = default;
};

// Whether a read_cells error is a sheet refused because the workbook holds
// more cells or text than it may, not a damaged one.
bool is_over_workbook_bound(std::string_view error);

class Workbook {
 public:
  virtual ~Workbook() = default;
  // In workbook order, hidden sheets included.
  virtual std::vector<std::string> sheet_names() const = 0;
  // The sheet's cells that hold a value, row by row, each row left to right.
  virtual Outcome<std::vector<SheetCell>> read_cells(std::size_t sheet) = 0;
};

enum class WorkbookFormat { Xls, Xlsx, Xlsb, Ods };

// By the extension exactly as written: xls and xla as XLS; xlsx, xlsm and
// xlam as XLSX; xlsb as XLSB; ods as ODS; none for any other text.
std::optional<WorkbookFormat> format_of_extension(std::string_view extension);

Outcome<std::unique_ptr<Workbook>> open_workbook_as(const std::filesystem::path& path, WorkbookFormat format);

// By the path's extension as written (format_of_extension); any other
// extension tries XLS, XLSX, XLSB and ODS in turn and keeps the first that
// opens, else fails with "Cannot detect file format".
Outcome<std::unique_ptr<Workbook>> open_workbook_auto(const std::filesystem::path& path);

// A cell as text: the text as stored; integers in decimal; numbers and date
// serials in their shortest round-trip form, never with an exponent and
// without a point when whole; "true" or "false"; the date text; the error code.
std::string cell_text(const CellValue& value);
std::string number_text(double value);

// The sheet's used range (first to last used row and column) as rows of
// texts, one per column; cells without a value are empty texts. The cells
// must come in read_cells order. A range wider than `pad_limit` columns, or
// one whose padding would hold far more texts than the sheet has cells (16
// per cell, past a million), gives rows that end at their last used cell, so
// that a few stray cells far away cannot make every row that wide.
std::vector<std::vector<std::string>> used_range_rows(const std::vector<SheetCell>& cells,
                                                      std::size_t pad_limit = 1024);

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace brinvalk::core::sheets
