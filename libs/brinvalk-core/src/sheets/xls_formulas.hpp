#pragma once
// The cells of an XLS workbook that FreeXL does not give as the file holds
// them, read from the BIFF stream: it passes formula cells over, makes
// booleans and error codes integers, gives dates and times as texts of
// whole seconds (durations without their days), and cannot read long texts.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "brinvalk/core/sheets/workbook.hpp"

namespace brinvalk::core::sheets {

// (row, column), both from 0.
using FormulaCells = std::map<std::pair<std::uint32_t, std::uint32_t>, CellValue>;

// Per worksheet name: the cached result of every FORMULA record of a BIFF8
// stream (a number, a text from the STRING record after it, a boolean or an
// error); the value of every BOOLERR cell; the serial of every number cell
// whose format may show a date or time; and the text of every cell whose
// shared string is one of `long_texts` (by index). Older BIFF versions and
// records cut short give nothing.
std::map<std::string, FormulaCells> xls_formula_results(
    std::string_view stream, const std::map<std::uint32_t, std::string>& long_texts = {});

// An RK number of BIFF and XLSB cells: a 30-bit integer or the high 30 bits
// of a double, either divided by 100 when the first bit says so.
CellValue rk_value(std::uint32_t rk);
double rk_double(std::uint32_t rk);

// The text of an Excel error code, shared by BIFF and XLSB cells.
std::string excel_error_text(unsigned char code);

}  // namespace brinvalk::core::sheets
