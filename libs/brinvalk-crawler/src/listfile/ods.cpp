// OpenDocument spreadsheets: the tables of content.xml and their string cells.
#include "listfile/zip_archive.hpp"

namespace brinvalk::crawler::listfile::detail {

namespace {

struct Table {
  std::string name;
  std::vector<std::string> texts;  // string cells in document (row-major) order
};

// Holds text already extracted by open_ods, so reading a sheet touches neither the archive nor the
// XML and can be repeated.
class OdsWorkbook final : public Workbook {
 public:
  explicit OdsWorkbook(std::vector<Table> tables) : tables_(std::move(tables)) {}

  std::vector<std::string> sheet_names() const override {
    std::vector<std::string> out;
    for (const auto& t : tables_) out.push_back(t.name);
    return out;
  }

  // A repeated row or cell would only repeat values already taken, so each
  // is read once.
  Outcome<void> read_text_cells(std::size_t index, const TextCellVisitor& visit) override {
    for (const auto& t : tables_.at(index).texts) visit(t);
    return {};
  }

 private:
  std::vector<Table> tables_;
};

}  // namespace

Outcome<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return tl::unexpected(zip.error());
  // The mimetype member is optional, but when present it must match exactly; this turns away other
  // OpenDocument kinds, which also carry a content.xml.
  if (zip->has("mimetype")) {
    auto mime = zip->read("mimetype");
    if (!mime) return tl::unexpected(mime.error());
    if (*mime != "application/vnd.oasis.opendocument.spreadsheet")
      return tl::unexpected("not an OpenDocument spreadsheet: " + *mime);
  }
  auto doc = zip->read("content.xml");
  if (!doc) return tl::unexpected(doc.error());

  std::vector<Table> tables;
  int table_depth = 0;   // nested tables (inside cells) are not sheets
  bool in_cell = false;  // a string cell
  int cell_depth = 0;
  int para_depth = 0;
  int skip_depth = 0;    // annotations: not the cell's text
  int paragraphs = 0;
  std::optional<std::string> string_value;
  std::string text;

  XmlHandlers h;
  // Only a table opened at depth 0 becomes a sheet. Within a string cell, cell_depth counts the
  // open child elements, so that the end handler can tell the cell's own end tag from a child's.
  h.start = [&](std::string_view name, const XmlAttrs& a) {
    if (name == "table") {
      if (table_depth++ == 0) tables.push_back(Table{std::string(a.get("name").value_or("")), {}});
      return;
    }
    if (table_depth != 1) return;
    if (in_cell) {
      ++cell_depth;
      if (skip_depth) {
        ++skip_depth;
      } else if (name == "annotation") {
        // From here skip_depth counts the annotation and its descendants, and text is taken up
        // again when it falls back to 0. Paragraphs inside a note therefore never touch
        // para_depth.
        skip_depth = 1;
      } else if (name == "p" || name == "h") {
        // A line break goes between outermost paragraphs, not before the first: paragraphs "a" and
        // "b" give "a\nb". The && keeps nested ones out of the count.
        if (para_depth++ == 0 && paragraphs++ > 0) text.push_back('\n');
      } else if (para_depth > 0 && name == "s") {
        // One element stands for a run of spaces: a count of 3 gives three, while a missing, zero
        // or non-numeric count gives one. The cap of 65536 keeps a huge count from filling memory.
        int n = 1;
        if (auto c = a.get("c")) n = std::max(1, std::atoi(std::string(*c).c_str()));
        text.append(static_cast<std::size_t>(std::min(n, 1 << 16)), ' ');
      } else if (para_depth > 0 && name == "tab") {
        text.push_back('\t');
      } else if (para_depth > 0 && name == "line-break") {
        text.push_back('\n');
      }
      return;
    }
    if (name == "table-cell" || name == "covered-table-cell") {
      // A cell of another type never sets in_cell, so its text and end tags are ignored.
      if (a.get("value-type").value_or("") != "string") return;
      in_cell = true;
      cell_depth = 0;
      para_depth = 0;
      skip_depth = 0;
      paragraphs = 0;
      text.clear();
      string_value.reset();
      if (auto sv = a.get("string-value")) string_value = std::string(*sv);
    }
  };
  h.text = [&](std::string_view t) {
    if (in_cell && !skip_depth && para_depth > 0) text.append(t);
  };
  h.end = [&](std::string_view name) {
    if (name == "table" && table_depth > 0) {
      --table_depth;
      return;
    }
    if (!in_cell) return;
    if (cell_depth == 0) {
      in_cell = false;
      // The string-value attribute wins over the displayed paragraphs, even when it is empty.
      // back() is the current sheet, since in_cell is set only inside an open outermost table.
      tables.back().texts.push_back(string_value ? *string_value : text);
      return;
    }
    --cell_depth;
    if (skip_depth) {
      --skip_depth;
    } else if (name == "p" || name == "h") {
      --para_depth;
    }
  };
  // The handlers capture the locals above by reference, so they must not be used after this
  // function returns.
  auto walked = walk_xml(*doc, h);
  if (!walked) return tl::unexpected("content.xml: " + walked.error());
  return std::make_unique<OdsWorkbook>(std::move(tables));
}

}  // namespace brinvalk::crawler::listfile::detail
