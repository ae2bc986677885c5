#pragma once
// Numbers in imported cells: read with an optional trailing "%" (not divided
// by 100) and, for semicolon files, a decimal comma; written back with
// exports::float_text.
#include <optional>
#include <string>
#include <string_view>

namespace brinvalk::exports::import {

// Finite values only; "1.234,5" with decimal_comma reads 1234.5, and a comma
// without it makes no number. No thousands separators.
std::optional<double> parse_number_cell(std::string_view cell, bool decimal_comma);

}  // namespace brinvalk::exports::import
