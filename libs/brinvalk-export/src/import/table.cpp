#include "brinvalk/export/import/table.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "brinvalk/core/sheets/csv_reader.hpp"
#include "brinvalk/core/sheets/workbook.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::exports::import {

namespace {

std::optional<core::sheets::WorkbookFormat> workbook_format(const std::filesystem::path& path) {
  auto ext = core::url_list::lowercase_extension(path);
  if (!ext || *ext == "xla" || *ext == "xlam") return std::nullopt;
  return core::sheets::format_of_extension(*ext);
}

}  // namespace

char delimiter_char(Delimiter d) {
  switch (d) {
    case Delimiter::Semicolon: return ';';
    case Delimiter::Tab: return '\t';
    case Delimiter::Comma: break;
  }
  return ',';
}

ImportedTable::ImportedTable(std::unique_ptr<std::istream> source, Delimiter delimiter)
    : source_(std::move(source)),
      reader_(std::make_unique<core::sheets::CsvReader>(*source_, delimiter_char(delimiter), kMaxRecordBytes)) {}
ImportedTable::ImportedTable(std::vector<Row> rows) : rows_(std::move(rows)) {}
ImportedTable::ImportedTable(ImportedTable&&) noexcept = default;
ImportedTable& ImportedTable::operator=(ImportedTable&&) noexcept = default;
ImportedTable::~ImportedTable() = default;

core::Result<std::optional<Row>> ImportedTable::next_row() {
  if (!reader_) {
    if (next_ >= rows_.size()) return std::optional<Row>();
    return std::optional<Row>(std::move(rows_[next_++]));
  }
  std::vector<std::string> fields;
  auto more = reader_->next(fields);
  if (!more) return core::unexpected(core::CoreError::parse(more.error()));
  if (!*more) return std::optional<Row>();
  // One stray quote, or a file with no line breaks, makes the rest of the
  // file one record: it is refused, not held.
  if (reader_->record_cut())
    return core::unexpected(core::CoreError::parse(
        fmt::format("record {} (line {}) is larger than {} MiB", reader_->record_number(), reader_->record_line(),
                    kMaxRecordBytes >> 20)));
  Row row;
  row.reserve(fields.size());
  for (auto& f : fields) row.push_back(core::lossy_utf8(f));
  if (first_row_) {
    first_row_ = false;
    // A byte-order mark the reader did not take (a second one, or one after
    // an opening quote) is no part of the first header.
    if (!row.empty()) {
      std::string_view first = row.front();
      while (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
      row.front() = std::string(first);
    }
  }
  return std::optional<Row>(std::move(row));
}

Delimiter detect_delimiter(std::string_view text) {
  std::string_view line;
  bool found = false;
  while (!text.empty()) {
    // Lines end where the reader ends its records: a lone carriage return
    // too, as Excel's Macintosh CSV writes them.
    const auto nl = text.find_first_of("\r\n");
    std::string_view l = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl);
    if (!core::trim_unicode_ws(l).empty()) {
      line = l;
      found = true;
      break;
    }
    if (!text.empty()) text.remove_prefix(1);
  }
  if (!found) return Delimiter::Comma;
  // The reader skips a byte-order mark: a quote after it starts the field.
  while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  // Whether the quote last opened starts a field, as the reader takes it;
  // a doubled quote inside the field keeps it open.
  bool field_quote = false;
  char before = ',';  // a field starts the line
  auto count = [&](char c) {
    if (c == '"') {
      quoted = !quoted;
      if (quoted && before != '"') field_quote = before == ',' || before == ';' || before == '\t';
    } else if (!quoted) {
      if (c == ',') ++commas;
      else if (c == ';') ++semicolons;
      else if (c == '\t') ++tabs;
    }
    before = c;
  };
  for (char c : line) count(c);
  // A quoted field holding a line break ("Sessions" over "(30 days)" in a
  // header cell) carries the record on: its delimiters after the break count.
  for (char c : text) {
    if ((!quoted || !field_quote) && (c == '\r' || c == '\n')) break;
    count(c);
  }
  if (tabs > semicolons && tabs > commas) return Delimiter::Tab;
  if (semicolons >= tabs && semicolons > commas) return Delimiter::Semicolon;
  return Delimiter::Comma;
}

bool is_spreadsheet_path(const std::filesystem::path& path) { return workbook_format(path).has_value(); }

ImportedTable delimited_rows(std::unique_ptr<std::istream> source, Delimiter delimiter) {
  return ImportedTable(std::move(source), delimiter);
}

ImportedTable delimited_rows(std::string text, Delimiter delimiter) {
  return ImportedTable(std::make_unique<std::istringstream>(std::move(text)), delimiter);
}

core::Result<ImportedTable> read_table_file(const std::filesystem::path& path, Delimiter delimiter) {
  if (auto format = workbook_format(path)) {
    auto book = core::sheets::open_workbook_as(path, *format);
    if (!book) return core::unexpected(core::CoreError::parse(book.error()));
    std::vector<Row> rows;
    std::optional<std::string> failure;
    const auto names = (*book)->sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A damaged sheet is left out; the others still count. A sheet too large
      // to hold is no damage: leaving it out would import the other sheets as
      // if they were all of the file.
      auto cells = (*book)->read_cells(i);
      if (!cells) {
        if (core::sheets::is_over_workbook_bound(cells.error()))
          return core::unexpected(core::CoreError::parse(names[i] + ": " + cells.error()));
        if (!failure) failure = names[i] + ": " + cells.error();
        continue;
      }
      for (auto& row : core::sheets::used_range_rows(*cells)) rows.push_back(std::move(row));
    }
    // Nothing read because a sheet failed (a zip bomb, a damaged sheet): that
    // is the answer, not an empty file.
    if (rows.empty() && failure) return core::unexpected(core::CoreError::parse(*failure));
    return ImportedTable(std::move(rows));
  }
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) return core::unexpected(core::CoreError::io(errno));
  return ImportedTable(std::move(file), delimiter);
}

core::Result<std::vector<Row>> collect_rows(ImportedTable& table) {
  std::vector<Row> rows;
  for (;;) {
    auto row = table.next_row();
    if (!row) return core::unexpected(std::move(row.error()));
    if (!*row) return rows;
    rows.push_back(std::move(**row));
  }
}

}  // namespace brinvalk::exports::import
