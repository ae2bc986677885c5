// XLSB workbooks: a small reader of the binary records (BIFF12) that carry
// sheet names, shared strings and string cells.
#include <cstring>

#include "brinvalk/core/text.hpp"
#include "listfile/zip_archive.hpp"

namespace brinvalk::crawler::listfile::detail {

namespace {

// The two ranges matter as much as the single types: a record from 1 to 11 carries its column, one
// from 12 to 18 does not, and both move the column on even when they hold no text.
enum : std::uint32_t {
  kRowHdr = 0,
  kCellSt = 6,        // inline string
  kCellIsst = 7,      // shared string index
  kFmlaString = 8,    // formula with a string result
  kFirstCell = 1,     // cell records with a column: 1 to 11
  kLastCell = 11,
  kFirstShort = 12,   // short cell records: the column follows the previous cell's
  kLastShort = 18,
  kShortSt = 17,
  kShortIsst = 18,
  kSstItem = 19,
  kBundleSh = 156,    // one sheet of the workbook
};

// Walks a part record by record: a type, a body size, then the body. The bodies are views into the
// data given at construction, which must outlive them.
class RecordReader {
 public:
  explicit RecordReader(std::string_view data) : data_(data) {}

  // The next record; false at the end. Sets `broken` on a cut-off record.
  bool next(std::uint32_t& type, std::string_view& body) {
    if (pos_ >= data_.size()) return false;
    std::uint32_t t = 0;
    // The type takes one or two bytes, seven bits each, lowest first, with the high bit saying
    // that another follows: 0x9C 0x01 gives 28 + 128 = 156, kBundleSh.
    for (int i = 0; i < 2; ++i) {
      if (pos_ >= data_.size()) return fail();
      auto b = static_cast<unsigned char>(data_[pos_++]);
      t |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    std::uint32_t size = 0;
    // The size is coded the same way in up to four bytes: 0xAC 0x02 gives 44 + 256 = 300.
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= data_.size()) return fail();
      auto b = static_cast<unsigned char>(data_[pos_++]);
      size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // Compared with what is left rather than by adding to pos_, so the sum cannot overflow; pos_
    // never passes the end.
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

// Leaves `out` untouched when fewer than four bytes remain. The copy is needed because fields in a
// record need not be aligned.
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
  if (nullable && count == 0xFFFFFFFFu) {
    out.clear();
    return true;
  }
  // Doubled in 64 bits: a count of 0x80000000 would wrap to 0 in 32 and pass the check below.
  std::uint64_t bytes = std::uint64_t(count) * 2;
  if (bytes > body.size() - at) return false;
  out = utf16le_to_utf8(body.substr(at, static_cast<std::size_t>(bytes)));
  at += static_cast<std::size_t>(bytes);
  return true;
}

struct Sheet {
  std::string name;
  std::string member;
};

// Keeps the archive open and reads a sheet's part only when asked for it; the shared strings are
// loaded once at opening because cells of any sheet may point into them.
class XlsbWorkbook final : public Workbook {
 public:
  XlsbWorkbook(ZipArchive zip, std::vector<Sheet> sheets, std::vector<std::string> strings)
      : zip_(std::move(zip)), sheets_(std::move(sheets)), strings_(std::move(strings)) {}

  std::vector<std::string> sheet_names() const override {
    std::vector<std::string> out;
    for (const auto& s : sheets_) out.push_back(s.name);
    return out;
  }

  Outcome<void> read_text_cells(std::size_t index, const TextCellVisitor& visit) override {
    const Sheet& sheet = sheets_.at(index);
    // A sheet without a worksheet part keeps its name and index and simply has no cells.
    if (sheet.member.empty()) return {};
    auto data = zip_.read(sheet.member);
    if (!data) return tl::unexpected(data.error());
    // Cells are gathered first and visited only after the whole part has been read, so a sheet
    // that fails on the way hands nothing to the visitor.
    std::vector<TextCell> cells;
    RecordReader rd(*data);
    std::uint32_t type = 0, row = 0;
    std::string_view body;
    std::int64_t last_col = -1;
    while (rd.next(type, body)) {
      if (type == kRowHdr) {
        if (!read_u32(body, 0, row)) return tl::unexpected(std::string("truncated row record"));
        // Starting at -1 puts a short cell that opens the row in column 0.
        last_col = -1;
        continue;
      }
      std::uint32_t col = 0;
      std::size_t at = 0;
      if (type >= kFirstCell && type <= kLastCell) {
        if (!read_u32(body, 0, col) || body.size() < 8) return tl::unexpected(std::string("truncated cell record"));
        at = 8;  // column, then style and flags
      } else if (type >= kFirstShort && type <= kLastShort) {
        if (body.size() < 4) return tl::unexpected(std::string("truncated cell record"));
        col = static_cast<std::uint32_t>(last_col + 1);
        at = 4;  // style and flags
      } else {
        continue;
      }
      // Set for every cell record, numbers and blanks included. After a full cell in column 2, a
      // short number is in column 3 and a short string behind it in column 4; skipping the number
      // would misplace the string.
      last_col = col;
      if (type == kCellIsst || type == kShortIsst) {
        std::uint32_t isst = 0;
        if (!read_u32(body, at, isst)) return tl::unexpected(std::string("truncated cell record"));
        if (isst >= strings_.size()) return tl::unexpected("invalid shared string index " + std::to_string(isst));
        // Copied, not moved: other cells and later reads use the same shared string.
        cells.push_back({row, col, strings_[isst]});
      } else if (type == kCellSt || type == kShortSt || type == kFmlaString) {
        std::string text;
        if (!read_wide_string(body, at, text)) return tl::unexpected(std::string("truncated string cell"));
        cells.push_back({row, col, std::move(text)});
      }
    }
    // next() returns false both at the end and on a cut-off record, so the flag has to be checked
    // after the loop.
    if (rd.broken) return tl::unexpected(sheet.member + ": truncated record");
    visit_in_order(cells, visit);
    return {};
  }

 private:
  ZipArchive zip_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> strings_;
};

}  // namespace

Outcome<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return tl::unexpected(zip.error());
  auto package = read_relationships(*zip, "");
  if (!package) return tl::unexpected(package.error());
  std::string workbook = target_of_type(*package, "/officeDocument").value_or("xl/workbook.bin");
  // The .bin test turns away packages whose main part is XML, such as XLSX, which share the same
  // container layout.
  if (!workbook.ends_with(".bin") || !zip->has(workbook)) return tl::unexpected(std::string("missing xl/workbook.bin"));
  auto rels = read_relationships(*zip, workbook);
  if (!rels) return tl::unexpected(rels.error());

  auto data = zip->read(workbook);
  if (!data) return tl::unexpected(data.error());
  std::vector<Sheet> sheets;
  RecordReader rd(*data);
  std::uint32_t type = 0;
  std::string_view body;
  while (rd.next(type, body)) {
    if (type != kBundleSh) continue;
    std::size_t at = 8;  // state and tab id
    std::string rel_id, name;
    // The order of the two reads matters: the first moves `at` past the relationship id, to where
    // the name begins.
    if (!read_wide_string(body, at, rel_id, true) || !read_wide_string(body, at, name))
      return tl::unexpected(std::string("truncated sheet record"));
    Sheet s{std::move(name), {}};
    // The sheet record names its part only through the relationship id. If no worksheet
    // relationship matches, `member` stays empty.
    for (const auto& r : *rels)
      if (r.id == rel_id && std::string_view(r.type).ends_with("/worksheet")) s.member = r.target;
    sheets.push_back(std::move(s));
  }
  if (rd.broken) return tl::unexpected(workbook + ": truncated record");

  std::vector<std::string> strings;
  std::string sst = target_of_type(*rels, "/sharedStrings").value_or("xl/sharedStrings.bin");
  // The part is optional, as a workbook may hold no shared strings; a cell that still refers to
  // one then fails the index check.
  if (zip->has(sst)) {
    auto sdata = zip->read(sst);
    if (!sdata) return tl::unexpected(sdata.error());
    RecordReader srd(*sdata);
    while (srd.next(type, body)) {
      if (type != kSstItem) continue;
      std::size_t at = 1;  // flags of the rich string
      std::string text;
      if (!read_wide_string(body, at, text)) return tl::unexpected(std::string("truncated shared string"));
      // Cells refer to strings by position, so every item is stored, empty ones too; dropping one
      // would shift all that follow.
      strings.push_back(std::move(text));
    }
    if (srd.broken) return tl::unexpected(sst + ": truncated record");
  }
  return std::make_unique<XlsbWorkbook>(std::move(*zip), std::move(sheets), std::move(strings));
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the other
  // half of the unit.
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  auto append = [&](char32_t cp) { core::utf8_append(out, cp); };
  // Steps by whole units, so an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      std::uint16_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step of 2 skips the low half; when no low half follows, only the high one is
        // replaced and the next unit is read on its own.
        append(0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    append(u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : char32_t(u));
  }
  return out;
}

}  // namespace brinvalk::crawler::listfile::detail
