#pragma once
// Aligned text tables: a header line, one line per row, columns two spaces
// apart, widths and cuts counted in characters (code points).
#include <cstddef>
#include <optional>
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

// The lines print_table writes: control characters as spaces, no trailing
// white space. With a line width, the widest columns are narrowed until a
// line fits it (a column keeps at least its header's width, and at least 8
// characters): their longer cells keep width - 1 characters and get "…".
// Without one nothing is cut, and a column is padded to at most 110
// characters: a longer cell runs past it. Headers are neither changed nor cut.
std::vector<std::string> table_lines(const TextTable& table, std::optional<std::size_t> line_width);
// One line from cells that fit their widths.
std::string format_table_row(const std::vector<std::size_t>& widths, const std::vector<bool>& right_align,
                             const std::vector<std::string>& cells);

// The width of the terminal stdout is, or none when stdout is not a terminal
// (a pipe or a file takes whole cells). COLUMNS, when it holds a number, wins
// over the size the terminal reports, as for ls.
std::optional<std::size_t> stdout_line_width();

// Writes table_lines for stdout_line_width() on stdout; the first failed
// write stops it.
CliStatus print_table(const TextTable& table);

}  // namespace brinvalk::cli::util
