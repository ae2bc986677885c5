#pragma once
// The spreadsheet reader of list mode: a workbook opened from a path, its
// sheet names in workbook order (hidden ones included), and the text cells
// of one sheet's used range, row by row, each row left to right.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace brinvalk::crawler::listfile::detail {

// Errors are the reader's own message texts.
template <class T>
using Outcome = tl::expected<T, std::string>;

using TextCellVisitor = std::function<void(std::string_view)>;

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual std::vector<std::string> sheet_names() const = 0;
  virtual Outcome<void> read_text_cells(std::size_t sheet, const TextCellVisitor& visit) = 0;
};

enum class WorkbookFormat { Xls, Xlsx, Xlsb, Ods };

Outcome<std::unique_ptr<Workbook>> open_workbook_as(const std::filesystem::path& path, WorkbookFormat format);

// By the extension exactly as written: xls and xla as XLS; xlsx, xlsm and
// xlam as XLSX; xlsb as XLSB; ods as ODS. Any other extension tries XLS,
// XLSX, XLSB and ODS in turn and keeps the first that opens, else fails with
// "Cannot detect file format".
Outcome<std::unique_ptr<Workbook>> open_workbook_auto(const std::filesystem::path& path);

// A cell of a sheet, for readers that gather them before sorting.
struct TextCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string text;
};
// Row-major order, stable for equal positions.
void visit_in_order(std::vector<TextCell>& cells, const TextCellVisitor& visit);

// UTF-16LE code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace brinvalk::crawler::listfile::detail
