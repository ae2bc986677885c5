// XLS (BIFF) workbooks through FreeXL.
#include <freexl.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "brinvalk/core/time.hpp"

#include "brinvalk/core/sheets/workbook.hpp"
#include "sheets/compound_file.hpp"
#include "sheets/sheet_cells.hpp"
#include "sheets/xls_formulas.hpp"
#include "sheets/xls_shared_strings.hpp"

namespace brinvalk::core::sheets {

namespace {

// A code without a case still gives a message with its number, so no failure ends up without a
// text.
std::string freexl_message(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "file not found or not readable";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER: return "not an XLS file (invalid compound file header)";
    case FREEXL_CFBF_READ_ERROR: return "read error";
    case FREEXL_CFBF_SEEK_ERROR: return "seek error";
    case FREEXL_CFBF_INVALID_SIGNATURE: return "invalid compound file signature";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "invalid compound file sector size";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN: return "empty FAT chain";
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY: return "illegal FAT entry";
    case FREEXL_BIFF_INVALID_BOF: return "invalid BIFF record";
    case FREEXL_BIFF_INVALID_SST: return "invalid shared string table";
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "illegal shared string index";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "no workbook stream";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "illegal sheet index";
    case FREEXL_INVALID_CHARACTER: return "invalid character for the workbook's code page";
    case FREEXL_UNSUPPORTED_CHARSET: return "unsupported code page";
    case FREEXL_INVALID_MINI_STREAM: return "invalid mini stream";
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return "illegal mini FAT entry";
    case FREEXL_CRAFTED_FILE: return "corrupted file";
    default: return "XLS error " + std::to_string(rc);
  }
}

// FreeXL hands dates and times over as texts ("2024-05-01", "2024-05-01
// 10:30:00", "10:30:00"); the workbook stored serial numbers, so they are
// turned back into days since the epoch of the workbook's date mode.
std::optional<double> date_serial(std::string_view text, int type, bool mode_1904) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  const std::string t(text);
  double days = 0;
  if (type == FREEXL_CELL_TIME) {
    if (std::sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &sec) != 3) return std::nullopt;
  } else {
    // The count of converted fields must fit the cell type: "2024-05-01" gives 3, and "2024-05-01
    // 10:30:00" gives 6.
    const int want = type == FREEXL_CELL_DATE ? 3 : 6;
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != want) return std::nullopt;
    // Checked before the casts to unsigned below, which would turn a negative month or day into a
    // huge one.
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    const std::int64_t day = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (mode_1904) {
      days = static_cast<double>(day - days_from_civil(1904, 1, 1));
    } else {
      // Serial 60 is the 29 February 1900 that never was: earlier days count one less.
      std::int64_t serial = day - days_from_civil(1899, 12, 30);
      // 28 February 1900 is 60 days after the base and becomes 59, while 1 March 1900 is 61 and
      // stays.
      if (serial < 61) --serial;
      days = static_cast<double>(serial);
    }
  }
  // A time alone has 0 days. 2024-05-01 10:30:00 in the 1900 mode is 45413 + 37800 / 86400 =
  // 45413.4375.
  return days + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}

// An open XLS workbook, owner of its FreeXL handle. Reading a sheet changes the handle's active
// worksheet and the budget, so reads of one workbook must not overlap.
class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(const void* handle, std::vector<std::string> names, bool mode_1904,
              std::map<std::string, FormulaCells> formulas)
      : handle_(handle), names_(std::move(names)), mode_1904_(mode_1904), formulas_(std::move(formulas)) {}
  ~XlsWorkbook() override { freexl_close(handle_); }

  std::vector<std::string> sheet_names() const override { return names_; }

  // Walks the sheet row by row, so the cells come out in row-major order. A failure returns the
  // error alone, without the cells read until then.
  Outcome<std::vector<SheetCell>> read_cells(std::size_t index) override {
    // The dimensions and values below are those of the active worksheet, so the selection has to
    // come first.
    if (int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)); rc != FREEXL_OK)
      return tl::unexpected(freexl_message(rc));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (int rc = freexl_worksheet_dimensions(handle_, &rows, &cols); rc != FREEXL_OK)
      return tl::unexpected(freexl_message(rc));
    std::vector<SheetCell> cells;
    budget_.begin_sheet("the sheet");
    // The values read from the stream are keyed by sheet name, not by index. A sheet without an
    // entry takes all its cells from FreeXL.
    const auto found = index < names_.size() ? formulas_.find(names_[index]) : formulas_.end();
    const FormulaCells* formulas = found == formulas_.end() ? nullptr : &found->second;
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        int rc = freexl_get_cell_value(handle_, r, c, &v);
        if (rc == FREEXL_ILLEGAL_CELL_ROW_COL) continue;
        if (rc != FREEXL_OK) return tl::unexpected(freexl_message(rc));
        // The budget is asked before the cell is stored, so a value past the bound is not added.
        // The lambda cannot return from `read_cells`, which is why the failure is tested after it.
        auto push = [&](CellValue value) {
          if (budget_.take(value)) cells.push_back({r, c, std::move(value)});
        };
        // What FreeXL gives for these cells is not what the file holds
        // (see xls_formulas.hpp): the value read from the file wins.
        if (formulas)
          if (auto f = formulas->find({r, c}); f != formulas->end()) {
            // Pushes a copy, so the map still holds the value if the sheet is read again.
            push(f->second);
            if (budget_.failure()) return tl::unexpected(*budget_.failure());
            continue;
          }
        switch (v.type) {
          case FREEXL_CELL_INT: push(static_cast<std::int64_t>(v.value.int_value)); break;
          case FREEXL_CELL_DOUBLE: push(v.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            // A null text becomes an empty one, since a `std::string` cannot be built from a null
            // pointer.
            push(std::string(v.value.text_value ? v.value.text_value : ""));
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (!v.value.text_value) break;
            // A text that does not parse as a date or time is kept as it stands instead of being
            // lost.
            if (auto serial = date_serial(v.value.text_value, v.type, mode_1904_)) push(DateSerial{*serial});
            else push(DateText{v.value.text_value});
            break;
          // Other types, an empty cell among them, add nothing to the result.
          default: break;
        }
        if (budget_.failure()) return tl::unexpected(*budget_.failure());
      }
    }
    return cells;
  }

 private:
  const void* handle_;
  // One budget for the whole workbook, so what the sheets take adds up from one `read_cells` to
  // the next.
  WorkbookBudget budget_;
  std::vector<std::string> names_;
  bool mode_1904_;
  std::map<std::string, FormulaCells> formulas_;  // by sheet name
};

// A private temporary file, removed when it goes out of scope.
class TempFile {
 public:
  TempFile() {
    // A TMPDIR that names no folder leaves the path empty, as a failed
    // mkstemp does, instead of throwing.
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    // `mkstemp` needs the six X at the end and writes the chosen name over them, hence a string
    // that can be changed.
    std::string name = (folder / "brinvalk-xls-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    // Set only once the file exists, so the destructor removes nothing that was not created here.
    // An empty path tells `open_xls` that this failed.
    path_ = name;
  }
  ~TempFile() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  // Two copies would both remove the same file.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

// Reads the workbook stream, splits its long strings, checks it, collects the values FreeXL would
// not give, and lets FreeXL open a fresh file made from it. When there is no stream to work on,
// FreeXL opens `path` itself.
Outcome<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path) {
  auto stream = read_workbook_stream(path);
  if (!stream) return tl::unexpected(stream.error());
  // FreeXL reads the checked workbook stream from a compound file made here,
  // so nothing of the submitted file's own layout reaches it.
  std::optional<TempFile> copy;
  std::map<std::string, FormulaCells> formulas;
  std::filesystem::path read_from = path;
  if (*stream) {
    const auto split = split_long_shared_strings(**stream);
    const std::string_view given = split ? std::string_view(split->stream) : std::string_view(**stream);
    // The check runs on the stream as FreeXL will get it, after the split.
    if (auto sound = check_biff_strings(given); !sound) return tl::unexpected(sound.error());
    // The results come from the stream as it was before the split, whose cells name strings by the
    // same indexes as `split->texts`. A string of 5000 units, above the 4110 that fit a record,
    // keeps one character in the table, and its cells get the full text from here.
    formulas = split ? xls_formula_results(**stream, split->texts) : xls_formula_results(**stream);
    // `copy` is declared outside this block so that the file is still there when `freexl_open`
    // runs; it is removed when the function returns.
    copy.emplace();
    if (copy->path().empty()) return tl::unexpected(std::string("cannot create a temporary file"));
    if (auto written = write_workbook_file(given, copy->path()); !written) return tl::unexpected(written.error());
    read_from = copy->path();
    // `given` may point into this stream, so it can be released only after the file is written.
    stream->reset();  // FreeXL keeps its own copy of what it reads
  }
  const void* handle = nullptr;
  if (int rc = freexl_open(read_from.c_str(), &handle); rc != FREEXL_OK) {
    // A failed open may still have set the handle, which then has to be closed.
    if (handle) freexl_close(handle);
    return tl::unexpected(freexl_message(rc));
  }
  unsigned int count = 0;
  if (int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
    // No object owns the handle until the `XlsWorkbook` is made, so each failure before that
    // closes it.
    freexl_close(handle);
    return tl::unexpected(freexl_message(rc));
  }
  std::vector<std::string> names;
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (int rc = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name); rc != FREEXL_OK) {
      freexl_close(handle);
      return tl::unexpected(freexl_message(rc));
    }
    // A sheet without a name still takes a place in the list, since `read_cells` uses one index
    // for both `names_` and FreeXL.
    names.emplace_back(name ? name : "");
  }
  // The 1900 mode stands if the call below leaves `mode` untouched, as its result is not tested.
  unsigned int mode = FREEXL_BIFF_DATEMODE_1900;
  freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &mode);
  // From here the workbook owns the handle and closes it in its destructor.
  return std::make_unique<XlsWorkbook>(handle, std::move(names), mode == FREEXL_BIFF_DATEMODE_1904,
                                       std::move(formulas));
}

}  // namespace brinvalk::core::sheets
