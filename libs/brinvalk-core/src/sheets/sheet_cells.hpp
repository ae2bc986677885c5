#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// The largest sheet the formats know (Excel's grid).
inline constexpr std::uint64_t kMaxRows = 1048576;
inline constexpr std::uint64_t kMaxCols = 16384;

// The most cells one sheet may give, which bounds the memory a hostile file
// can take (a few hundred bytes of repeated ODS cells can stand for billions).
inline constexpr std::size_t kMaxSheetCells = 20'000'000;
std::string too_many_cells(std::string_view where);

// Row-major order, stable for equal positions.
void sort_cells(std::vector<SheetCell>& cells);

// Leaves out the cells a file places beyond the largest sheet: no real
// workbook holds them, and a range reaching them cannot be laid out.
void drop_cells_outside_grid(std::vector<SheetCell>& cells);

}  // namespace brinvalk::core::sheets
