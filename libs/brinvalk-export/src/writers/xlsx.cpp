// XLSX through libxlsxwriter in constant-memory mode with ZIP64: every
// worksheet streams its rows to a temporary file, so memory stays flat.
#include "brinvalk/export/xlsx.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "brinvalk/core/c_locale.hpp"
#include "brinvalk/core/sheets/ooxml_text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/write_error.hpp"
#include "brinvalk/export/names.hpp"
#include "file_out.hpp"
#include "xlsx_check.hpp"

namespace brinvalk::exports::writers {

namespace {

// Limits of an XLSX worksheet: rows, columns and characters per cell.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxCellChars = 32767;
// Rows held back so that column widths can be estimated from real cells before the first sheet
// starts.
constexpr std::size_t kPendingRows = 500;

core::CoreError xlsx_error(lxw_error err) { return core::CoreError::other(std::string("xlsx: ") + lxw_strerror(err)); }

// A text's own "_xHHHH_" is escaped, or a spreadsheet would show the
// character it names; the escapes count towards the cell's limit.
std::string cell_string(std::string_view text) {
  // Only as much of a long text is cleaned as the cell can show.
  std::string clean;
  std::size_t chars = 0;
  // Stops once the kept characters pass the limit. A UTF-8 character takes at most 4 bytes, so a
  // piece of 131068 bytes usually suffices; another round is needed when stripping removed some or
  // many characters remain.
  while (!text.empty() && chars <= kMaxCellChars) {
    std::size_t n = piece_end(text, 4 * kMaxCellChars);
    std::string piece = strip_xml_invalid_chars(text.substr(0, n));
    chars += char_count(piece);
    clean += piece;
    text.remove_prefix(n);
  }
  return core::sheets::escape_ooxml_text(clean, kMaxCellChars);
}

// The library prints numbers with 16 significant digits; above this the
// printed value rounds past the largest double and reads back as infinity.
constexpr double kLargestPrintable = 1.797693134862315e308;

// Only for finite values: the clamp would turn an infinity into a real-looking number, so
// write_cells tests for that first.
double printable_number(double v) { return std::clamp(v, -kLargestPrintable, kLargestPrintable); }

}  // namespace

// Owns the workbook until save_book hands it to the library. The used names are shared by all
// tables added to the book.
struct XlsxBook::Impl {
  lxw_workbook* workbook = nullptr;
  std::unordered_set<std::string> used_names;  // Unicode lower case
  std::uint64_t sheets = 0;
  std::uint32_t rows_per_sheet = kMaxRows;

  ~Impl() {
    if (workbook) lxw_workbook_free(workbook);  // never saved: nothing is written
  }
};

XlsxBook::XlsxBook(std::uint32_t rows_per_sheet) : impl_(std::make_unique<Impl>()) {
  // At least 2, one row for the header and one for data. With 1, last_row_ would be 0 and every
  // data row would open another sheet.
  impl_->rows_per_sheet = std::clamp<std::uint32_t>(rows_per_sheet, 2, kMaxRows);
  lxw_workbook_options options{};
  // In this mode a finished row is flushed and cannot be revisited, so cells must be written in
  // row order.
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  // The real name is set at save_book, when the target is known.
  impl_->workbook = workbook_new_opt("unsaved.xlsx", &options);
}

// Defaulted here rather than in the class because unique_ptr needs the complete Impl to destroy
// it.
XlsxBook::~XlsxBook() = default;
XlsxBook::XlsxBook(XlsxBook&&) noexcept = default;
XlsxBook& XlsxBook::operator=(XlsxBook&&) noexcept = default;

std::uint32_t XlsxBook::rows_per_sheet() const { return impl_->rows_per_sheet; }
std::uint64_t XlsxBook::sheets() const { return impl_->sheets; }

// Makes a name a spreadsheet accepts: at most 31 characters, no apostrophe at either end and never
// empty. Spaces are trimmed again after the apostrophes because removing those can expose more.
std::string sheet_name(std::string_view name) {
  std::string s = sheet_name_chars(name);
  auto trim_apostrophes = [](std::string_view v) {
    while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
    return v;
  };
  std::string_view v = core::trim_unicode_ws(s);
  v = trim_apostrophes(v);
  v = core::trim_unicode_ws(v);
  std::string out = take_chars(v, 31);
  while (!out.empty() && out.back() == '\'') out.pop_back();
  if (out.empty()) return "Sheet";
  // Excel reserves "History" in any case.
  if (core::iequals_ascii(out, "history")) return "History_";
  return out;
}

namespace {

// Works in two phases. Rows are first held in `pending_` while they widen the columns; from the
// 500th on, they go straight to the sheet. The owner must call flush_pending and then finish_sheet
// after the last row, or a short table is never written.
class XlsxSink final : public RowSink {
 public:
  XlsxSink(XlsxBook::Impl& book, std::string base, std::vector<std::string> headers)
      : book_(book),
        base_(std::move(base)),
        headers_(std::move(headers)),
        widths_(header_widths(headers_)),
        last_row_(book.rows_per_sheet - 1) {
    header_format_ = workbook_add_format(book_.workbook);
    format_set_bold(header_format_);
    format_set_font_color(header_format_, 0xFFFFFF);
    format_set_bottom(header_format_, LXW_BORDER_THIN);
    format_set_bg_color(header_format_, 0x1F3A5F);
  }

  core::Status write_row(Row row) override {
    if (started_) return write_cells(row);
    // Only columns with a header are measured, and only until the first sheet starts; later rows
    // no longer widen them.
    for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i) {
      widths_[i] = std::max(widths_[i], estimate(row[i]) + 2.0);
    }
    pending_.push_back(std::move(row));
    if (pending_.size() >= kPendingRows) return flush_pending();
    return {};
  }

  core::Status flush_pending() {
    // Also starts a sheet when no row has arrived, so an empty table still gets a sheet with its
    // headers.
    if (!started_) {
      if (auto st = start_sheet(); !st) return st;
    }
    auto rows = std::move(pending_);
    // A moved-from vector has no guaranteed content; clearing makes it empty.
    pending_.clear();
    for (auto& row : rows) {
      if (auto st = write_cells(row); !st) return st;
    }
    return {};
  }

  // Runs for each full sheet as well as the last. After three data rows `next_row_` is 4, so the
  // filter covers rows 0 to 3; a sheet without data rows gets none.
  core::Status finish_sheet() {
    if (!sheet_) return {};
    if (auto st = check_spool(sheet_->optimize_tmpfile, true); !st) return st;
    if (next_row_ <= 1 || headers_.empty()) return {};
    lxw_error err = worksheet_autofilter(sheet_, 0, 0, next_row_ - 1, static_cast<lxw_col_t>(headers_.size() - 1));
    if (err != LXW_NO_ERROR) return core::unexpected(xlsx_error(err));
    return {};
  }

  std::uint64_t rows() const { return rows_; }
  std::uint64_t sheets_created() const { return sheets_created_; }

 private:
  static double estimate(const Cell& c) {
    switch (c.index()) {
      case 1: return 5;
      case 2: return static_cast<double>(std::to_string(std::get<std::int64_t>(c)).size());
      case 3: return 8;
      case 4: return static_cast<double>(std::min<std::size_t>(char_count(std::get<std::string>(c)), 80));
      default: return 0;
    }
  }

  core::Status start_sheet() {
    std::string candidate;
    // Starts at the number of sheets already made, so the table's second sheet tries " (2)" first.
    for (std::uint64_t k = sheets_created_;; ++k) {
      if (k == 0) {
        candidate = base_;
      } else {
        std::string suffix = " (" + std::to_string(k + 1) + ")";
        // The base is shortened to make room for the suffix: with " (2)", 4 characters long, 27 of
        // the base remain and the total stays within 31.
        candidate = take_chars(base_, 31 - suffix.size()) + suffix;
      }
      if (!insert_name(book_.used_names, unicode_lower(candidate))) break;
    }
    lxw_error err = workbook_validate_sheet_name(book_.workbook, candidate.c_str());
    if (err != LXW_NO_ERROR) return core::unexpected(xlsx_error(err));
    lxw_worksheet* sheet = workbook_add_worksheet(book_.workbook, candidate.c_str());
    if (!sheet) return core::unexpected(xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
    for (std::size_t j = 0; j < widths_.size(); ++j) {
      // Too many headers is an error, while write_cells merely leaves out cells beyond the last
      // column.
      if (j >= kMaxColumns) return core::unexpected(xlsx_error(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
      // Keeps columns readable: -120 estimates to 4 + 2 = 6 and is raised to 8, and a long text
      // stops at 60.
      double w = std::clamp(widths_[j], 8.0, 60.0);
      err = worksheet_set_column(sheet, static_cast<lxw_col_t>(j), static_cast<lxw_col_t>(j), w, nullptr);
      if (err != LXW_NO_ERROR) return core::unexpected(xlsx_error(err));
    }
    if (!headers_.empty()) {
      worksheet_freeze_panes(sheet, 1, 0);
      for (std::size_t j = 0; j < headers_.size(); ++j) {
        std::string text = cell_string(headers_[j]);
        err = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(j), text.c_str(), header_format_);
        if (err != LXW_NO_ERROR) return core::unexpected(xlsx_error(err));
      }
    }
    // The sink's state changes only after the new sheet is fully set up. Data starts at row 1 even
    // when there are no headers.
    sheet_ = sheet;
    ++sheets_created_;
    next_row_ = 1;
    started_ = true;
    return {};
  }

  core::Status write_cells(const Row& row) {
    // Checked before writing, so a table that exactly fills a sheet leaves no empty one behind.
    // With 3 rows per sheet, two data rows fit and the third opens the next sheet.
    if (next_row_ > last_row_) {
      if (auto st = finish_sheet(); !st) return st;
      if (auto st = start_sheet(); !st) return st;
    }
    std::size_t n = std::min(row.size(), kMaxColumns);
    for (std::size_t i = 0; i < n; ++i) {
      auto col = static_cast<lxw_col_t>(i);
      lxw_error err = LXW_NO_ERROR;
      const Cell& c = row[i];
      switch (c.index()) {
        case 1: err = worksheet_write_boolean(sheet_, next_row_, col, std::get<bool>(c) ? 1 : 0, nullptr); break;
        case 2:
          err = worksheet_write_number(sheet_, next_row_, col, static_cast<double>(std::get<std::int64_t>(c)), nullptr);
          break;
        case 3: {
          // A non-finite number has no valid cell form: the cell stays blank.
          double v = std::get<double>(c);
          if (std::isfinite(v)) err = worksheet_write_number(sheet_, next_row_, col, printable_number(v), nullptr);
          break;
        }
        case 4: {
          std::string text = cell_string(std::get<std::string>(c));
          // An empty text leaves the cell blank instead of storing an empty string.
          if (!text.empty()) err = worksheet_write_string(sheet_, next_row_, col, text.c_str(), nullptr);
          break;
        }
        default: break;
      }
      if (err != LXW_NO_ERROR) return core::unexpected(xlsx_error(err));
    }
    ++next_row_;
    ++rows_;
    // Checked after every row, so a failure it reports stops the export here instead of when the
    // book is saved.
    return check_spool(sheet_->optimize_tmpfile, false);
  }

  XlsxBook::Impl& book_;
  std::string base_;
  std::vector<std::string> headers_;
  std::vector<double> widths_;
  std::vector<Row> pending_;
  lxw_format* header_format_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::uint64_t sheets_created_ = 0;
  std::uint64_t rows_ = 0;
  // Zero-based and counting the header: 1000 rows per sheet gives 999, which leaves 999 data rows.
  std::uint32_t last_row_;
  std::uint32_t next_row_ = 1;
  bool started_ = false;
};


}  // namespace

core::Result<WriteSummary> add_table_to_book(XlsxBook& book, std::string_view requested_name, ExportTable table) {
  auto& impl = *book.impl_;
  // The library prints numbers with printf as rows are spooled: under the
  // desktop's locale 2.5 would become "2,5", which no reader takes.
  core::CLocaleScope c_locale;
  if (!impl.workbook) return core::unexpected(xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  // The headers are copied into the sink before the table is moved into drain_table.
  XlsxSink sink(impl, sheet_name(requested_name), table.headers);
  if (auto st = drain_table(std::move(table), sink); !st) return core::unexpected(st.error());
  if (auto st = sink.flush_pending(); !st) return core::unexpected(st.error());
  if (auto st = sink.finish_sheet(); !st) return core::unexpected(st.error());
  // Added only when the whole table succeeded. save_book reads this count to decide whether the
  // book still needs a sheet.
  impl.sheets += sink.sheets_created();
  return WriteSummary{sink.rows(), sink.sheets_created()};
}

// Consumes the book, so it can be saved only once. Until the workbook is handed over below, every
// early return frees it through Impl.
core::Status save_book(XlsxBook book, const std::filesystem::path& path) {
  auto impl = std::move(book.impl_);
  core::CLocaleScope c_locale;  // the last rows and the column widths are printed here
  if (!impl || !impl->workbook) return core::unexpected(xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  if (auto st = create_parent(path); !st) return st;
  // A workbook must hold at least one worksheet; with a null name the library picks a default.
  if (impl->sheets == 0 && !workbook_add_worksheet(impl->workbook, nullptr)) {
    return core::unexpected(xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  auto out = FileOut::create(path);
  if (!out) return core::unexpected(out.error());
  lxw_workbook* wb = impl->workbook;
  // workbook_close frees the workbook even when it fails, so Impl must let go of it first or it
  // would be freed twice.
  impl->workbook = nullptr;
  // The library allocated this name and will free its replacement, so both must come from the C
  // allocator.
  free(wb->filename);
  wb->filename = strdup(out->path().c_str());
  // Cleared so that a nonzero value after the close comes from the close itself and not from an
  // earlier call.
  errno = 0;
  lxw_error err = workbook_close(wb);  // writes the file by its name and frees the workbook
  if (err != LXW_NO_ERROR) {
    // The library's text of a failed write ("Zip generic error ZIP_ERRNO …")
    // names neither the file nor the cause: the system's error does.
    if (int os = errno; os != 0) return core::unexpected(core::write_error(path, os));
    return core::unexpected(core::CoreError::other("xlsx: cannot write " + path.string() + ": " + lxw_strerror(err)));
  }
  // A pipe or device is written in place and cannot be read back.
  const bool in_place = out->path() == path;
  // Checked before commit, so a package that fails the check is never committed to the target
  // path.
  if (!in_place)
    if (auto st = check_saved_package(out->path(), path); !st) return st;
  return out->commit();
}

}  // namespace brinvalk::exports::writers
