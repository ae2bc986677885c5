#pragma once
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// Row-major order, stable for equal positions.
void sort_cells(std::vector<SheetCell>& cells);

}  // namespace brinvalk::core::sheets
