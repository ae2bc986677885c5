// XLSX and XLSM workbooks: the sheet list of the workbook part, the shared
// strings, and the text cells (shared, inline and formula strings) of a sheet.
#include <charconv>
#include <functional>
#include <string>
#include <utility>

#include "brinvalk/core/sheets/ooxml_text.hpp"
#include "sheets/sheet_cells.hpp"
#include "sheets/zip_archive.hpp"

namespace brinvalk::core::sheets {

namespace {

// "BC12" -> (row 11, column 54); false when it is not a cell reference.
bool parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  // "BC12" runs as B = 2, then 2 * 26 + 3 = 55, less one is column 54. Letters count from 1, not
  // 0, which is what tells "A" from "AA". `row` and `col` are written only on success, so a caller
  // can keep its defaults.
  std::size_t i = 0;
  std::uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    c = c * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    // Checked after each letter, so `c` stays within 32 bits before the next multiplication and a
    // long run of letters cannot overflow it.
    if (c > 0xFFFFFFFFu) return false;
    ++i;
  }
  // Refuses a bare number such as "12" and bare letters such as "BC".
  if (i == 0 || i == ref.size()) return false;
  std::uint32_t r = 0;
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  // The digits must run to the very end, so "A1:B2" is refused. Row 0 is refused because taking
  // one from it would wrap to the largest row.
  if (ec != std::errc() || p != ref.data() + ref.size() || r == 0) return false;
  row = r - 1;
  col = static_cast<std::uint32_t>(c - 1);
  return true;
}

// A number cell's value: digits alone stay an integer (no rounding past
// 2^53), anything else is read as a double; none when it is no number.
std::optional<CellValue> read_number(std::string_view text) {
  // The integer must use up the whole text: in "1.5" the first parse stops at the point and the
  // second gives 1.5. An integer too large for 64 bits also falls through to the double.
  // "9007199254740993" is kept exactly, where a double would round it. Empty text and text with a
  // leading space give none.
  std::int64_t i = 0;
  auto [ip, iec] = std::from_chars(text.data(), text.data() + text.size(), i);
  if (iec == std::errc() && ip == text.data() + text.size()) return CellValue(i);
  double d = 0;
  auto [dp, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (dec == std::errc() && dp == text.data() + text.size()) return CellValue(d);
  return std::nullopt;
}

// A worksheet is parsed as it inflates, so only its cells are held: one of
// Excel's largest (1,048,576 rows) is some hundreds of MB of XML. The cells
// are capped instead (WorkbookBudget).
constexpr InflateLimits kSheetLimits{std::size_t{2} << 30};

// Both overrides lead to parse_cells and differ only in the walk they pass: over a string in
// memory, or over the member while it inflates. read_cells calls cells_of_member, so worksheets
// take the second way.
class XlsxWorkbook final : public ZipWorkbook {
 public:
  using ZipWorkbook::ZipWorkbook;

 protected:
  Outcome<std::vector<SheetCell>> cells_of(const ZipSheet& sheet, const std::string& doc) override {
    return parse_cells(sheet, [&](const XmlHandlers& h) -> Outcome<void> {
      auto walked = walk_xml(doc, h);
      // walk_xml does not know which member it reads, so the name is added here; walk_xml_member
      // puts it in by itself.
      if (!walked) return tl::unexpected(sheet.member + ": " + walked.error());
      return {};
    });
  }
  Outcome<std::vector<SheetCell>> cells_of_member(const ZipSheet& sheet, const ZipArchive& zip) override {
    return parse_cells(sheet, [&](const XmlHandlers& h) { return walk_xml_member(zip, sheet.member, kSheetLimits, h); });
  }

 private:
  // Runs as a state machine: the start handler notes where the parse stands, the text handler
  // gathers, and the end of a "c" turns what was gathered into a cell. The handlers hold
  // references to these locals, so `walk` has to finish before this returns.
  Outcome<std::vector<SheetCell>> parse_cells(const ZipSheet& sheet,
                                              const std::function<Outcome<void>(const XmlHandlers&)>& walk) {
    std::vector<SheetCell> cells;

    std::uint32_t row = 0, next_row = 0, col = 0;
    bool in_cell = false, in_value = false, in_inline = false, in_text = false;
    std::string type, value, inline_text;
    std::uint32_t cell_row = 0, cell_col = 0;
    std::string failure;
    WorkbookBudget& budget = this->budget();

    XmlHandlers h;
    h.start = [&](std::string_view name, const XmlAttrs& a) {
      if (name == "row") {
        // Row numbers are optional in the XML. A row without a usable one follows the row before
        // it: after r="5" (row 4 here) the next unnumbered row is 5.
        row = next_row;
        if (auto r = a.get("r")) {
          std::uint32_t n = 0;
          auto [p, ec] = std::from_chars(r->data(), r->data() + r->size(), n);
          if (ec == std::errc() && n > 0) row = n - 1;
        }
        next_row = row + 1;
        col = 0;
      } else if (name == "c") {
        in_cell = true;
        // A cell without a type is a number. The text is copied because expat's attributes last
        // only as long as this call.
        type = std::string(a.get("t").value_or("n"));
        value.clear();
        inline_text.clear();
        // Position by sequence first; a valid reference then replaces it.
        cell_row = row;
        cell_col = col;
        if (auto r = a.get("r")) {
          std::uint32_t rr = 0, cc = 0;
          if (parse_cell_ref(*r, rr, cc)) {
            cell_row = rr;
            cell_col = cc;
          }
        }
        // Counted from the cell's final column, so an unreferenced cell after "C1" goes to column
        // 3, which is D.
        col = cell_col + 1;
      } else if (in_cell && name == "v") {
        in_value = true;
      } else if (in_cell && name == "is") {
        in_inline = true;
      } else if (in_inline && name == "t") {
        in_text = true;
      } else if (in_inline && name == "rPh") {
        in_text = false;  // phonetic runs are not part of the text
      }
    };
    std::string run;  // the text of one <t>, whose escapes are its own
    // Expat may hand over one text in several pieces, hence the appending. Escapes are decoded at
    // the closing tag, since one could be split between two pieces.
    h.text = [&](std::string_view t) {
      if (in_value) value.append(t);
      else if (in_text) run.append(t);
    };
    bool has_value = false;
    h.end = [&](std::string_view name) {
      if (name == "v") {
        in_value = false;
        has_value = true;
      } else if (name == "t") {
        if (in_text) inline_text += decode_ooxml_escapes(run);
        run.clear();
        in_text = false;
      } else if (name == "is") {
        in_inline = false;
      } else if (name == "c" && in_cell) {
        in_cell = false;
        // Read and reset in one step before the branches, so that no way out of them, the early
        // return included, lets one cell's value count for the next.
        const bool had_value = std::exchange(has_value, false);
        auto push = [&](CellValue v) {
          if (budget.take(v)) cells.push_back({cell_row, cell_col, std::move(v)});
        };
        // Tested ahead of `had_value`, because inline text sits in "is" and such a cell may have
        // no "v" at all.
        if (type == "inlineStr") {
          push(std::move(inline_text));
        } else if (!had_value) {
          // A cell with a style and no value holds nothing.
        } else if (type == "s") {
          std::size_t idx = 0;
          auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), idx);
          if (ec != std::errc() || idx >= strings().size()) {
            // A handler cannot stop the walk, so the first bad index is kept and the rest of the
            // sheet is still parsed. It is reported once the walk is over.
            if (failure.empty()) failure = "invalid shared string index " + value;
            return;
          }
          push(strings()[idx]);
        } else if (type == "str") {
          push(decode_ooxml_escapes(value));
        } else if (type == "b") {
          push(value == "1" || value == "true");
        } else if (type == "e") {
          push(CellError{value == "#GETTING_DATA" ? std::string("#DATA!") : std::move(value)});
        } else if (type == "d") {
          push(DateText{std::move(value)});
        } else if (auto n = read_number(value)) {
          // Plain numbers end up here, and so does any type not named above. Text that read_number
          // refuses leaves no cell, with no error.
          push(std::move(*n));
        }
      }
    };
    if (auto walked = walk(h); !walked) return tl::unexpected(walked.error());
    // The walk's own error comes first: after broken XML the other two would speak of a half-read
    // sheet.
    if (!failure.empty()) return tl::unexpected(failure);
    if (budget.failure()) return tl::unexpected(*budget.failure());
    drop_cells_outside_grid(cells);
    sort_cells(cells);
    return cells;
  }

};

// Gives the strings in file order, since cells refer to them by position. A missing part is an
// empty table and not an error; only a cell that points into it fails.
Outcome<std::vector<std::string>> read_shared_strings(const ZipArchive& zip, const std::string& member) {
  std::vector<std::string> out;
  if (!zip.has(member)) return out;
  auto doc = zip.read(member);
  if (!doc) return tl::unexpected(doc.error());
  bool in_si = false, in_t = false;
  // Counts open phonetic runs. A "t" inside one is passed over, so the reading aid does not join
  // the string itself.
  int phonetic = 0;
  std::string current;
  XmlHandlers h;
  h.start = [&](std::string_view name, const XmlAttrs&) {
    if (name == "si") {
      in_si = true;
      current.clear();
    } else if (name == "rPh") {
      ++phonetic;
    } else if (in_si && name == "t" && phonetic == 0) {
      in_t = true;
    }
  };
  std::string run;  // the text of one <t>, whose escapes are its own
  h.text = [&](std::string_view t) {
    if (in_t) run.append(t);
  };
  h.end = [&](std::string_view name) {
    if (name == "t") {
      // A string with several formatted runs has one "t" in each; "ab" and "cd" join to "abcd".
      if (in_t) current += decode_ooxml_escapes(run);
      run.clear();
      in_t = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "si") {
      in_si = false;
      // Added even when empty, or every later index would be off by one. The clear after the move
      // is needed because a moved-from string has no fixed content.
      out.push_back(std::move(current));
      current.clear();
    }
  };
  auto walked = walk_xml(*doc, h);
  if (!walked) return tl::unexpected(member + ": " + walked.error());
  return out;
}

}  // namespace

// Settles the sheet list and the shared strings up front and leaves the worksheets unread until
// read_cells asks for them.
Outcome<std::unique_ptr<Workbook>> open_xlsx(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return tl::unexpected(zip.error());
  auto package = read_relationships(*zip, "");
  if (!package) return tl::unexpected(package.error());
  std::string workbook = target_of_type(*package, "/officeDocument").value_or("xl/workbook.xml");
  // The relationship may name a part of another kind, such as a binary workbook; its ending is
  // checked before it is parsed as XML.
  if (!workbook.ends_with(".xml") || !zip->has(workbook)) return tl::unexpected(std::string("missing xl/workbook.xml"));
  auto rels = read_relationships(*zip, workbook);
  if (!rels) return tl::unexpected(rels.error());

  auto doc = zip->read(workbook);
  if (!doc) return tl::unexpected(doc.error());
  std::vector<ZipSheet> sheets;
  const auto targets = worksheet_targets(*rels);
  XmlHandlers h;
  h.start = [&](std::string_view name, const XmlAttrs& a) {
    if (name != "sheet") return;
    ZipSheet s;
    s.name = std::string(a.get("name").value_or(""));
    if (auto id = a.get("id")) {  // r:id
      // A sheet with no matching worksheet, a chart sheet for one, keeps an empty member and its
      // place in the list.
      if (auto t = targets.find(std::string(*id)); t != targets.end()) s.member = t->second;
    }
    sheets.push_back(std::move(s));
  };
  auto walked = walk_xml(*doc, h);
  if (!walked) return tl::unexpected(workbook + ": " + walked.error());

  std::string sst = target_of_type(*rels, "/sharedStrings").value_or("xl/sharedStrings.xml");
  auto strings = read_shared_strings(*zip, sst);
  if (!strings) return tl::unexpected(strings.error());
  // The archive moves into the workbook, which inflates worksheets from it later, so all reading
  // through `zip` has to be done by now.
  return std::make_unique<XlsxWorkbook>(std::move(*zip), std::move(sheets), std::move(*strings));
}

}  // namespace brinvalk::core::sheets
