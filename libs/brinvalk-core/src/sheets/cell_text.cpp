/*
 * Turns typed cell values into text, lays a sheet's cells out as rows of text, and counts what a
 * workbook's cells may take. used_range_rows reads its row range from the first and last cell, so
 * its input has to be in the row order that sort_cells gives. WorkbookBudget runs one total across
 * sheets: begin_sheet marks where a sheet starts, and take then either adds to the total or fails
 * that sheet.
 */
#include <algorithm>
#include <charconv>

#include "sheets/sheet_cells.hpp"

namespace brinvalk::core::sheets {

std::string number_text(double value) {
  // Fixed format writes no exponent, so 1e21 becomes 22 digits; even the smallest doubles need
  // well under 512 characters.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, end);
}

std::string cell_text(const CellValue& value) {
  struct Text {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return number_text(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const DateSerial& d) const { return number_text(d.days); }
    std::string operator()(const DateText& d) const { return d.text; }
    std::string operator()(const CellError& e) const { return e.code; }
  };
  return std::visit(Text{}, value);
}

std::vector<std::vector<std::string>> used_range_rows(const std::vector<SheetCell>& cells, std::size_t pad_limit) {
  std::vector<std::vector<std::string>> rows;
  if (cells.empty()) return rows;
  std::uint32_t first_col = cells.front().col, last_col = cells.front().col;
  for (const auto& c : cells) {
    first_col = std::min(first_col, c.col);
    last_col = std::max(last_col, c.col);
  }
  const std::uint32_t first_row = cells.front().row;
  const std::uint32_t last_row = cells.back().row;
  const std::size_t width = std::size_t(last_col - first_col) + 1;
  const std::size_t height = std::size_t(last_row - first_row) + 1;
  // Padding is bounded by the cells held, so that a few far-apart cells
  // cannot make a grid of millions of empty texts.
  const bool pad = width <= pad_limit && height * width <= std::max<std::size_t>(16 * cells.size(), 1 << 20);
  // Unpadded rows grow only as far as their own last cell. Two cells in rows 0 and 999999, three
  // columns wide, would pad to 3,000,000 texts, over the 1,048,576 floor, so they stay ragged.
  rows.assign(height, pad ? std::vector<std::string>(width) : std::vector<std::string>());
  for (const auto& c : cells) {
    auto& row = rows[c.row - first_row];
    const std::size_t at = c.col - first_col;
    if (row.size() <= at) row.resize(at + 1);
    // Of two cells at one position the later in the list wins.
    row[at] = cell_text(c.value);
  }
  return rows;
}

std::uint64_t text_bytes(const CellValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return s->size();
  if (const auto* d = std::get_if<DateText>(&value)) return d->text.size();
  if (const auto* e = std::get_if<CellError>(&value)) return e->code.size();
  return 0;
}

namespace {
// Both the failure message and is_over_workbook_bound use this text, so the two cannot drift
// apart.
constexpr std::string_view kOverBound = ": the workbook holds more than ";
}  // namespace

bool is_over_workbook_bound(std::string_view error) { return error.find(kOverBound) != std::string_view::npos; }

void WorkbookBudget::begin_sheet(std::string where) {
  where_ = std::move(where);
  failure_.reset();
  sheet_start_cells_ = cells_;
  sheet_start_bytes_ = bytes_;
}

bool WorkbookBudget::take(std::uint64_t count, std::uint64_t bytes_each) {
  if (failure_) return false;
  // Subtracting and dividing instead of adding and multiplying keeps huge counts from wrapping
  // past the bound.
  const bool cells_fit = count <= kMaxSheetCells - cells_;
  if (cells_fit && (bytes_each == 0 || count <= (kMaxSheetText - bytes_) / bytes_each)) {
    cells_ += count;
    bytes_ += count * bytes_each;
    return true;
  }
  // The failed sheet gives back all it took, so later sheets are counted as if it were empty; its
  // caller has to drop the cells too.
  cells_ = sheet_start_cells_;
  bytes_ = sheet_start_bytes_;
  failure_ = where_ + std::string(kOverBound) +
             (cells_fit ? std::to_string(kMaxSheetText >> 20) + " MiB of text" : std::to_string(kMaxSheetCells) + " cells") +
             ": save the sheet as CSV, or split it, and import that";
  return false;
}

void drop_cells_outside_grid(std::vector<SheetCell>& cells) {
  std::erase_if(cells, [](const SheetCell& c) { return c.row >= kMaxRows || c.col >= kMaxCols; });
}

// Stable, so cells sharing a position keep the order they were read in.
void sort_cells(std::vector<SheetCell>& cells) {
  std::stable_sort(cells.begin(), cells.end(), [](const SheetCell& a, const SheetCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
}

}  // namespace brinvalk::core::sheets
