#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// The largest sheet the formats know (Excel's grid).
inline constexpr std::uint64_t kMaxRows = 1048576;
inline constexpr std::uint64_t kMaxCols = 16384;

// What one workbook may hold, all its sheets together, which bounds the
// memory a hostile file can take: every cell is a copy of its value, so a few
// hundred bytes of repeated ODS cells, one long shared string named by every
// cell, or many sheets of such cells can stand for billions of cells or
// terabytes of text.
inline constexpr std::size_t kMaxSheetCells = 10'000'000;
inline constexpr std::uint64_t kMaxSheetText = std::uint64_t{512} << 20;

// The bytes of text a value holds.
std::uint64_t text_bytes(const CellValue& value);

class WorkbookBudget {
 public:
  // Starts a sheet, named `where` in its failure. A sheet that fails gives
  // back what it took, so the sheets after it may still read.
  void begin_sheet(std::string where);
  // Counts `count` cells of `bytes_each` bytes of text; false, with the
  // sheet's failure set, once that passes a bound.
  bool take(std::uint64_t count, std::uint64_t bytes_each);
  bool take(const CellValue& value) { return take(1, text_bytes(value)); }
  const std::optional<std::string>& failure() const { return failure_; }
  std::uint64_t text_room() const { return kMaxSheetText - bytes_; }

 private:
  std::string where_;
  std::uint64_t cells_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t sheet_start_cells_ = 0;
  std::uint64_t sheet_start_bytes_ = 0;
  std::optional<std::string> failure_;
};

// Row-major order, stable for equal positions.
void sort_cells(std::vector<SheetCell>& cells);

// Leaves out the cells a file places beyond the largest sheet: no real
// workbook holds them, and a range reaching them cannot be laid out.
void drop_cells_outside_grid(std::vector<SheetCell>& cells);

}  // namespace brinvalk::core::sheets
