// XLSB workbooks: a small reader of the binary records (BIFF12) that carry
// sheet names, shared strings and string cells.
#include <cstring>

#include "brinvalk/core/text.hpp"
#include "sheets/sheet_cells.hpp"
#include "sheets/xls_formulas.hpp"
#include "sheets/zip_archive.hpp"

namespace brinvalk::core::sheets {

namespace {

// The order of these values carries meaning: cells_of sorts a record by the ranges 1 to 11 and 12
// to 18 before it looks at the exact type. Each short type is its full type plus 11, as 18 is 7 +
// 11; the formula types have no short form here. Types outside both ranges are passed over.
enum : std::uint32_t {
  kRowHdr = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellSt = 6,        // inline string
  kCellIsst = 7,      // shared string index
  kFmlaString = 8,    // formulas with their results
  kFmlaNum = 9,
  kFmlaBool = 10,
  kFmlaError = 11,
  kFirstCell = 1,     // cell records with a column: 1 to 11
  kLastCell = 11,
  kShortBlank = 12,   // short cell records: the column follows the previous cell's
  kShortRk = 13,
  kShortError = 14,
  kShortBool = 15,
  kShortReal = 16,
  kShortSt = 17,
  kShortIsst = 18,
  kFirstShort = 12,
  kLastShort = 18,
  kSstItem = 19,
  kBundleSh = 156,    // one sheet of the workbook
};

// Cuts a part into records: a type, a size, then that many bytes. It owns nothing, so each body is
// a view into the caller's buffer, which must outlive it. next() gives false both at the clean end
// and on a cut-off record, so every loop over it has to look at `broken` afterwards.
class RecordReader {
 public:
  explicit RecordReader(std::string_view data) : data_(data) {}

  // The next record; false at the end. Sets `broken` on a cut-off record.
  bool next(std::uint32_t& type, std::string_view& body) {
    if (pos_ >= data_.size()) return false;
    std::uint32_t t = 0;
    // The type takes one or two bytes, low seven bits first, the top bit saying that another
    // follows. Bytes 9C 01 give 0x1C + (1 << 7) = 28 + 128 = 156, which is kBundleSh.
    for (int i = 0; i < 2; ++i) {
      if (pos_ >= data_.size()) return fail();
      auto b = static_cast<unsigned char>(data_[pos_++]);
      t |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    std::uint32_t size = 0;
    // The size is packed the same way in up to four bytes, so it cannot pass 2^28 - 1.
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= data_.size()) return fail();
      auto b = static_cast<unsigned char>(data_[pos_++]);
      size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // pos_ is at most data_.size() here, so the subtraction cannot wrap. `type` and `body` are set
    // only after this check; on failure the caller's values stay as they were.
    if (size > data_.size() - pos_) return fail();
    type = t;
    body = data_.substr(pos_, size);
    pos_ += size;
    return true;
  }
  bool broken = false;

 private:
  bool fail() {
    broken = true;
    return false;
  }
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Leaves `out` alone when fewer than four bytes remain. The string reader relies on this check
// too: once it has passed, `at` + 4 lies within the body.
bool read_u32(std::string_view body, std::size_t at, std::uint32_t& out) {
  if (at + 4 > body.size()) return false;
  std::memcpy(&out, body.data() + at, 4);  // little-endian, as the format and this machine
  return true;
}

// XLWideString: a count of UTF-16 units, then the units. A nullable one
// counts 0xFFFFFFFF for "none".
bool read_wide_string(std::string_view body, std::size_t& at, std::string& out, bool nullable = false) {
  std::uint32_t count = 0;
  if (!read_u32(body, at, count)) return false;
  at += 4;
  // `at` already stands after the count, so a string that follows a "none" is still read from the
  // right place.
  if (nullable && count == 0xFFFFFFFFu) {
    out.clear();
    return true;
  }
  // Widened before doubling: a count of 0x80000000 would double to 0 in 32 bits and pass the
  // length check below.
  std::uint64_t bytes = std::uint64_t(count) * 2;
  if (bytes > body.size() - at) return false;
  out = utf16le_to_utf8(body.substr(at, static_cast<std::size_t>(bytes)));
  at += static_cast<std::size_t>(bytes);
  return true;
}

// Takes a sheet as one whole string: the inherited cells_of_member inflates the member and hands
// it to cells_of. Shared string cells are looked up in the table that open_xlsb filled.
class XlsbWorkbook final : public ZipWorkbook {
 public:
  using ZipWorkbook::ZipWorkbook;

 protected:
  Outcome<std::vector<SheetCell>> cells_of(const ZipSheet& sheet, const std::string& data) override {
    std::vector<SheetCell> cells;
    WorkbookBudget& budget = this->budget();
    RecordReader rd(data);
    std::uint32_t type = 0, row = 0;
    std::string_view body;
    // Starts at -1 so that a short cell opening a row gets column 0; signed and wider than a
    // column to hold both. Each row record sets it back.
    std::int64_t last_col = -1;
    const auto truncated = [] { return tl::unexpected(std::string("truncated cell record")); };
    while (rd.next(type, body)) {
      if (type == kRowHdr) {
        if (!read_u32(body, 0, row)) return tl::unexpected(std::string("truncated row record"));
        last_col = -1;
        continue;
      }
      std::uint32_t col = 0;
      std::size_t at = 0;
      if (type >= kFirstCell && type <= kLastCell) {
        if (!read_u32(body, 0, col) || body.size() < 8) return truncated();
        at = 8;  // column, then style and flags
      } else if (type >= kFirstShort && type <= kLastShort) {
        if (body.size() < 4) return truncated();
        col = static_cast<std::uint32_t>(last_col + 1);
        at = 4;  // style and flags
      } else {
        continue;
      }
      // Set before the value is read, and for blank cells too, since a short cell counts from
      // whatever cell came before it. A full cell in column 3, a short blank and a short number
      // land in columns 3, 4 and 5.
      last_col = col;
      // A value the budget refuses is not stored, but the loop runs on; the budget's failure is
      // picked up after the loop and then the whole sheet fails.
      auto push = [&](CellValue v) {
        if (budget.take(v)) cells.push_back({row, col, std::move(v)});
      };
      switch (type) {
        case kCellIsst:
        case kShortIsst: {
          std::uint32_t isst = 0;
          if (!read_u32(body, at, isst)) return truncated();
          // One index past the table fails the sheet rather than leaving a gap in it.
          if (isst >= strings().size()) return tl::unexpected("invalid shared string index " + std::to_string(isst));
          push(strings()[isst]);
          break;
        }
        case kCellSt:
        case kShortSt:
        // Formula records carry their result first, so they share the branches of plain cells.
        // Whatever follows the result in the body is not read.
        case kFmlaString: {
          std::string text;
          if (!read_wide_string(body, at, text)) return tl::unexpected(std::string("truncated string cell"));
          push(std::move(text));
          break;
        }
        case kCellRk:
        case kShortRk: {
          std::uint32_t rk = 0;
          if (!read_u32(body, at, rk)) return truncated();
          push(rk_value(rk));
          break;
        }
        case kCellReal:
        case kShortReal:
        case kFmlaNum: {
          if (at + 8 > body.size()) return truncated();
          double d = 0;
          // Copied byte by byte because a body may start at any address, aligned for a double or
          // not.
          std::memcpy(&d, body.data() + at, 8);
          push(d);
          break;
        }
        case kCellBool:
        case kShortBool:
        case kFmlaBool:
          if (at >= body.size()) return truncated();
          push(body[at] != 0);
          break;
        case kCellError:
        case kShortError:
        case kFmlaError:
          if (at >= body.size()) return truncated();
          push(CellError{excel_error_text(static_cast<unsigned char>(body[at]))});
          break;
        default:  // blank cells hold nothing
          break;
      }
    }
    // A cut-off record ends the loop just as the clean end does; without this check a truncated
    // sheet would pass for a short one.
    if (rd.broken) return tl::unexpected(sheet.member + ": truncated record");
    if (budget.failure()) return tl::unexpected(*budget.failure());
    drop_cells_outside_grid(cells);
    // The loop takes rows and columns in whatever order the records give them, so the order is
    // made here.
    sort_cells(cells);
    return cells;
  }

};

}  // namespace

// Follows the package from its root relationships to the workbook part, then to the sheet list and
// shared strings. No worksheet is read here; that waits for read_cells.
Outcome<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return tl::unexpected(zip.error());
  auto package = read_relationships(*zip, "");
  if (!package) return tl::unexpected(package.error());
  std::string workbook = target_of_type(*package, "/officeDocument").value_or("xl/workbook.bin");
  if (!workbook.ends_with(".bin") || !zip->has(workbook)) return tl::unexpected(std::string("missing xl/workbook.bin"));
  auto rels = read_relationships(*zip, workbook);
  if (!rels) return tl::unexpected(rels.error());

  auto data = zip->read(workbook);
  if (!data) return tl::unexpected(data.error());
  std::vector<ZipSheet> sheets;
  const auto targets = worksheet_targets(*rels);
  RecordReader rd(*data);
  std::uint32_t type = 0;
  std::string_view body;
  while (rd.next(type, body)) {
    if (type != kBundleSh) continue;
    // A body shorter than this is caught by the bounds check on the first string's count. The
    // relationship id comes before the name, and each read moves `at` on to the next.
    std::size_t at = 8;  // state and tab id
    std::string rel_id, name;
    if (!read_wide_string(body, at, rel_id, true) || !read_wide_string(body, at, name))
      return tl::unexpected(std::string("truncated sheet record"));
    ZipSheet s{std::move(name), {}};
    // A sheet whose id matches no worksheet keeps an empty member. It stays in the list, so
    // positions hold, and read_cells gives no cells for it.
    if (auto t = targets.find(rel_id); t != targets.end()) s.member = t->second;
    sheets.push_back(std::move(s));
  }
  if (rd.broken) return tl::unexpected(workbook + ": truncated record");

  std::vector<std::string> strings;
  std::string sst = target_of_type(*rels, "/sharedStrings").value_or("xl/sharedStrings.bin");
  // A workbook without this part is valid and gets an empty table; a cell that then points into it
  // fails in cells_of.
  if (zip->has(sst)) {
    auto sdata = zip->read(sst);
    if (!sdata) return tl::unexpected(sdata.error());
    RecordReader srd(*sdata);
    while (srd.next(type, body)) {
      if (type != kSstItem) continue;
      std::size_t at = 1;  // flags of the rich string
      std::string text;
      if (!read_wide_string(body, at, text)) return tl::unexpected(std::string("truncated shared string"));
      // Cells refer to strings by position, so empty ones are added too.
      strings.push_back(std::move(text));
    }
    if (srd.broken) return tl::unexpected(sst + ": truncated record");
  }
  return std::make_unique<XlsbWorkbook>(std::move(*zip), std::move(sheets), std::move(strings));
}

std::string utf16le_to_utf8(std::string_view bytes) { return core::utf16_to_utf8(bytes, false); }

}  // namespace brinvalk::core::sheets
