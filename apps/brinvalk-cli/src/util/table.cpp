#include "util/table.hpp"

#include <algorithm>

#include "brinvalk/core/text.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::util {

namespace {

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    core::utf8_next(s, i);
    ++n;
  }
  return n;
}

char32_t printable(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) ? U' ' : cp; }

// Control characters become spaces; a cell over the limit keeps limit - 1
// characters and gets "…".
std::string tidy_cell(std::string_view cell, std::size_t max_cell) {
  std::string out;
  out.reserve(cell.size());
  std::size_t count = 0;
  std::size_t total = char_count(cell);
  bool cut = total > max_cell;
  std::size_t keep = cut ? (max_cell == 0 ? 0 : max_cell - 1) : total;
  for (std::size_t i = 0; i < cell.size() && count < keep; ++count) {
    core::utf8_append(out, printable(core::utf8_next(cell, i)));
  }
  if (cut) out += "\u2026";
  return out;
}

std::string trim_end(std::string line) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < line.size();) {
    char32_t cp = core::utf8_next(line, i);
    if (!core::is_unicode_whitespace(cp)) keep = i;
  }
  line.resize(keep);
  return line;
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) core::utf8_append(out, printable(core::utf8_next(text, i)));
  return out;
}

TextTable new_table(std::vector<std::string> headers) {
  TextTable t;
  t.right_align.assign(headers.size(), false);
  t.headers = std::move(headers);
  return t;
}

void table_right_align(TextTable& table, std::size_t column) {
  if (column < table.right_align.size()) table.right_align[column] = true;
}

void table_add_row(TextTable& table, std::vector<std::string> cells) { table.rows.push_back(std::move(cells)); }

std::string format_table_row(const std::vector<std::size_t>& widths, const std::vector<bool>& right_align,
                             const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t j = 0; j < cells.size(); ++j) {
    bool last = j + 1 == cells.size();
    std::size_t count = char_count(cells[j]);
    std::size_t pad = widths[j] > count ? widths[j] - count : 0;
    if (right_align[j]) {
      line.append(pad, ' ');
      line += cells[j];
    } else {
      line += cells[j];
      if (!last) line.append(pad, ' ');
    }
    if (!last) line += "  ";
  }
  return trim_end(std::move(line));
}

std::vector<std::string> table_lines(const TextTable& table, std::size_t max_cell) {
  const std::size_t n = table.headers.size();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(table.rows.size());
  for (const auto& row : table.rows) {
    std::vector<std::string> cells(n);
    for (std::size_t j = 0; j < n && j < row.size(); ++j) cells[j] = tidy_cell(row[j], max_cell);
    rows.push_back(std::move(cells));
  }
  std::vector<std::size_t> widths(n);
  for (std::size_t j = 0; j < n; ++j) {
    widths[j] = char_count(table.headers[j]);
    for (const auto& r : rows) widths[j] = std::max(widths[j], char_count(r[j]));
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size() + 1);
  lines.push_back(format_table_row(widths, table.right_align, table.headers));
  for (const auto& r : rows) lines.push_back(format_table_row(widths, table.right_align, r));
  return lines;
}

CliStatus print_table(const TextTable& table, std::size_t max_cell) {
  for (const auto& line : table_lines(table, max_cell))
    if (auto ok = print_stdout_line(line); !ok) return ok;
  return {};
}

}  // namespace brinvalk::cli::util
