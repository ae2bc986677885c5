// OpenDocument spreadsheets: the tables of content.xml and their typed cells,
// with repeated rows and cells placed where they stand.
#include <algorithm>
#include <charconv>

#include "sheets/sheet_cells.hpp"
#include "sheets/zip_archive.hpp"

namespace brinvalk::core::sheets {

namespace {

// One sheet. A table that passes the workbook's bounds keeps its name and a failure but no cells,
// so the other sheets can still be read.
struct Table {
  std::string name;
  std::vector<SheetCell> cells;
  std::optional<std::string> failure;
};

// A missing, zero or unreadable count gives 1, so that a cell or row still takes its own place.
std::uint64_t repeat_of(std::optional<std::string_view> text) {
  if (!text) return 1;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // Far past the grid is as good as any larger count, and cannot overflow.
  return ec == std::errc() && n > 0 ? std::min(n, kMaxRows * kMaxCols) : 1;
}

// Tries an integer, then a double, and each must use up the whole text: "12" is an integer, "12.5"
// and "1e3" are doubles, "12abc" is no value. Integers too large for 64 bits become doubles.
std::optional<CellValue> number_value(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::int64_t i = 0;
  auto [ip, iec] = std::from_chars(text->data(), text->data() + text->size(), i);
  if (iec == std::errc() && ip == text->data() + text->size()) return CellValue(i);
  double d = 0;
  auto [dp, dec] = std::from_chars(text->data(), text->data() + text->size(), d);
  if (dec == std::errc() && dp == text->data() + text->size()) return CellValue(d);
  return std::nullopt;
}

// Holds tables already parsed by open_ods, so read_cells only copies cells out or returns the
// table's stored failure. An index out of range throws from at().
class OdsWorkbook final : public Workbook {
 public:
  explicit OdsWorkbook(std::vector<Table> tables) : tables_(std::move(tables)) {}

  std::vector<std::string> sheet_names() const override {
    std::vector<std::string> out;
    for (const auto& t : tables_) out.push_back(t.name);
    return out;
  }

  Outcome<std::vector<SheetCell>> read_cells(std::size_t index) override {
    const Table& t = tables_.at(index);
    if (t.failure) return tl::unexpected(*t.failure);
    return t.cells;
  }

 private:
  std::vector<Table> tables_;
};

// What a cell's attributes say it holds; the text of a string or error cell
// comes from its paragraphs when no attribute gives it.
enum class Kind { None, Value, String, Error };

// A cell of the row being read, kept once with its repeat count until end_row knows that the whole
// row fits the budget.
struct PendingCell {
  std::uint64_t col = 0;
  std::uint64_t repeat = 1;
  CellValue value;
};

}  // namespace

// Walks content.xml once. A cell's start tag sets its kind and value, its content adds text,
// end_cell queues it in row_cells, and end_row lays the queued cells out in the current table. A
// mimetype entry is checked only if the archive has one.
Outcome<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return tl::unexpected(zip.error());
  if (zip->has("mimetype")) {
    auto mime = zip->read("mimetype");
    if (!mime) return tl::unexpected(mime.error());
    if (*mime != "application/vnd.oasis.opendocument.spreadsheet")
      return tl::unexpected("not an OpenDocument spreadsheet: " + *mime);
  }
  auto doc = zip->read("content.xml");
  if (!doc) return tl::unexpected(doc.error());

  std::vector<Table> tables;
  WorkbookBudget budget;
  int table_depth = 0;  // nested tables (inside cells) are not sheets
  std::uint64_t row = 0, row_repeat = 1, col = 0;
  std::vector<PendingCell> row_cells;

  bool in_cell = false;
  int cell_depth = 0;
  int para_depth = 0;
  int skip_depth = 0;  // annotations: not the cell's text
  int paragraphs = 0;
  Kind kind = Kind::None;
  std::uint64_t col_repeat = 1;
  std::optional<CellValue> value;
  std::optional<std::string> string_value;
  std::string text;
  bool overflow = false;  // the cell's text passes what the workbook may hold

  auto end_row = [&] {
    Table& t = tables.back();
    // Row 2 repeated 3 times fills rows 2 to 4 and leaves row at 5. Rows past the grid are cut off
    // here, and a row without values costs nothing however often it repeats.
    const std::uint64_t last = std::min(row + row_repeat, kMaxRows);
    if (!row_cells.empty() && row < last && !budget.failure()) {
      // Repeats are counted before they are laid out: a few bytes can ask
      // for every cell of the grid.
      bool fits = true;
      // A cell repeated 4 times in a row repeated 3 times takes 12 cells. The subtraction cannot
      // wrap, since end_cell queues only cells with col below kMaxCols.
      for (const auto& c : row_cells)
        fits = fits && budget.take(std::min(c.repeat, kMaxCols - c.col) * (last - row), text_bytes(c.value));
      if (!fits) {
        t.cells = {};
      } else {
        for (std::uint64_t r = row; r < last; ++r)
          for (const auto& c : row_cells)
            for (std::uint64_t k = 0; k < c.repeat && c.col + k < kMaxCols; ++k)
              t.cells.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c.col + k), c.value});
      }
    }
    row_cells.clear();
    // Advances even when nothing was stored, so that later rows keep their place.
    row += row_repeat;
  };
  auto end_cell = [&] {
    in_cell = false;
    std::optional<CellValue> v;
    switch (kind) {
      case Kind::None: break;
      case Kind::Value: v = std::move(value); break;
      case Kind::String:
        if (overflow && !string_value) {
          // Asks for one byte more than the room left, so that take refuses and records the
          // failure for the table.
          budget.take(1, budget.text_room() + 1);
          break;
        }
        // The attribute wins over the paragraphs' text when both are there.
        v = CellValue(string_value ? *string_value : text);
        break;
      case Kind::Error: v = CellValue(CellError{text}); break;
    }
    if (v && col < kMaxCols) row_cells.push_back({col, col_repeat, std::move(*v)});
    // Empty cells move the column on too: one at column 1 repeated 3 times puts the next at column
    // 4.
    col += col_repeat;
  };

  XmlHandlers h;
  h.start = [&](std::string_view name, const XmlAttrs& a) {
    if (name == "table") {
      if (table_depth++ == 0) {
        tables.push_back(Table{std::string(a.get("name").value_or("")), {}, {}});
        // Clears the previous table's failure but not the running totals, so each table is judged
        // alone against what the workbook has left.
        budget.begin_sheet("content.xml");
        row = 0;
      }
      return;
    }
    if (table_depth != 1) return;
    if (in_cell) {
      // Counts the elements open inside the cell, so that the end handler can tell the cell's own
      // end tag, met at depth 0, from theirs.
      ++cell_depth;
      // Elements inside an annotation only deepen the skip, so its paragraphs add neither text nor
      // line breaks to the cell.
      if (skip_depth) {
        ++skip_depth;
      } else if (name == "annotation") {
        skip_depth = 1;
      } else if (name == "p" || name == "h") {
        // A line break goes between outer paragraphs, not before the first: "a" and "b" give "a",
        // a break, then "b". Nested ones add none.
        if (para_depth++ == 0 && paragraphs++ > 0) text.push_back('\n');
      } else if (para_depth > 0 && name == "s") {
        const auto n = std::min<std::uint64_t>(repeat_of(a.get("c")), 1 << 16);
        // Past the text bound the cell fails: it is not built.
        if (n > budget.text_room() - std::min(text.size(), budget.text_room()))
          overflow = true;
        else
          text.append(static_cast<std::size_t>(n), ' ');
      } else if (para_depth > 0 && name == "tab") {
        text.push_back('\t');
      } else if (para_depth > 0 && name == "line-break") {
        text.push_back('\n');
      }
      return;
    }
    if (name == "table-row") {
      row_repeat = repeat_of(a.get("number-rows-repeated"));
      col = 0;
      row_cells.clear();
      return;
    }
    // Covered cells are read like others, because they take up columns that the cells after them
    // are counted from.
    if (name != "table-cell" && name != "covered-table-cell") return;
    in_cell = true;
    cell_depth = 0;
    para_depth = 0;
    skip_depth = 0;
    paragraphs = 0;
    text.clear();
    overflow = false;
    string_value.reset();
    value.reset();
    col_repeat = repeat_of(a.get("number-columns-repeated"));
    const std::string_view type = a.get_qualified("office:value-type").value_or("");
    kind = Kind::None;
    // Checked first, so an error cell stays an error whatever its office:value-type says. Both
    // attributes are called value-type, hence the lookup with prefix.
    if (a.get_qualified("calcext:value-type").value_or("") == "error") {
      kind = Kind::Error;
    } else if (type == "string") {
      kind = Kind::String;
      if (auto sv = a.get_qualified("office:string-value")) string_value = std::string(*sv);
    } else if (type == "float" || type == "percentage" || type == "currency") {
      value = number_value(a.get_qualified("office:value"));
    } else if (type == "boolean") {
      value = CellValue(a.get_qualified("office:boolean-value").value_or("") == "true");
    } else if (type == "date") {
      if (auto d = a.get_qualified("office:date-value")) value = CellValue(DateText{std::string(*d)});
    } else if (type == "time") {
      if (auto t = a.get_qualified("office:time-value")) value = CellValue(DateText{std::string(*t)});
    }
    // A number that is missing or unreadable leaves the kind at None: the cell is not stored but
    // still takes its columns.
    if (value) kind = Kind::Value;
  };
  h.text = [&](std::string_view t) {
    // Only paragraph text counts; white space between the cell's elements is left out.
    if (in_cell && !skip_depth && para_depth > 0) text.append(t);
  };
  h.end = [&](std::string_view name) {
    if (name == "table" && table_depth > 0) {
      if (--table_depth == 0) {
        // Saved now because the next table's begin_sheet resets it.
        tables.back().failure = budget.failure();
        if (budget.failure()) tables.back().cells = {};
      }
      return;
    }
    if (table_depth != 1) return;
    if (!in_cell) {
      if (name == "table-row") end_row();
      return;
    }
    if (cell_depth == 0) {
      end_cell();
      return;
    }
    --cell_depth;
    // Mirrors the start handler: the skip ends when the annotation's own end tag brings the depth
    // back to 0, and skipped paragraphs leave para_depth alone.
    if (skip_depth) {
      --skip_depth;
    } else if (name == "p" || name == "h") {
      --para_depth;
    }
  };
  auto walked = walk_xml(*doc, h);
  if (!walked) return tl::unexpected("content.xml: " + walked.error());
  for (auto& t : tables) sort_cells(t.cells);
  return std::make_unique<OdsWorkbook>(std::move(tables));
}

}  // namespace brinvalk::core::sheets
