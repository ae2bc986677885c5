#pragma once
// Aligned text tables: a header line, one line per row, columns two spaces
// apart, widths and cuts counted in characters (code points).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace brinvalk::cli::util {

struct TextTable {
  std::vector<std::string> headers;
  std::vector<bool> right_align;  // one flag per column
  std::vector<std::vector<std::string>> rows;
};

TextTable new_table(std::vector<std::string> headers);
// An index past the last column changes nothing.
void table_right_align(TextTable& table, std::size_t column);
void table_add_row(TextTable& table, std::vector<std::string> cells);

// The text with its control characters as spaces, as print_table writes
// cells: a text that a page or a plugin supplied (a line break, a terminal
// escape) keeps to its line and leaves the terminal as it was.
std::string one_line(std::string_view text);

// The lines print_table writes: control characters as spaces, a cell longer
// than max_cell characters cut to max_cell - 1 and "…", no trailing white
// space. Headers are neither changed nor cut.
std::vector<std::string> table_lines(const TextTable& table, std::size_t max_cell);
// One line from cells that fit their widths.
std::string format_table_row(const std::vector<std::size_t>& widths, const std::vector<bool>& right_align,
                             const std::vector<std::string>& cells);

// Writes table_lines on stdout; the first failed write stops it.
CliStatus print_table(const TextTable& table, std::size_t max_cell);

}  // namespace brinvalk::cli::util
