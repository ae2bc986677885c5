// XLS (BIFF) workbooks through FreeXL.
#include <freexl.h>

#include "listfile/workbook.hpp"

namespace brinvalk::crawler::listfile::detail {

namespace {

// Codes without a text of their own keep their number in the message, so they can still be looked
// up in FreeXL's header.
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

// Owns the FreeXL handle from construction on and closes it in the destructor. The names are
// copied at opening, so sheet_names() does not go back to the library.
class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(const void* handle, std::vector<std::string> names) : handle_(handle), names_(std::move(names)) {}
  ~XlsWorkbook() override { freexl_close(handle_); }

  std::vector<std::string> sheet_names() const override { return names_; }

  Outcome<void> read_text_cells(std::size_t index, const TextCellVisitor& visit) override {
    // FreeXL keeps the active sheet in the handle, and the dimension and cell calls below answer
    // for that sheet. It must therefore be selected first on each read, as an earlier read may
    // have left another one active.
    if (int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)); rc != FREEXL_OK)
      return tl::unexpected(freexl_message(rc));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (int rc = freexl_worksheet_dimensions(handle_, &rows, &cols); rc != FREEXL_OK)
      return tl::unexpected(freexl_message(rc));
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        int rc = freexl_get_cell_value(handle_, r, c, &v);
        // A position FreeXL does not accept as a cell is passed over; any other failure ends the
        // sheet, after the cells before it have already been visited.
        if (rc == FREEXL_ILLEGAL_CELL_ROW_COL) continue;
        if (rc != FREEXL_OK) return tl::unexpected(freexl_message(rc));
        // Text comes either inline or from the shared string table, under two types. FreeXL also
        // gives dates and times as text, but under types of their own, which are not visited. The
        // view handed to the visitor points at the library's string, so a visitor that keeps it
        // must copy it.
        if ((v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT) && v.value.text_value)
          visit(v.value.text_value);
      }
    }
    return {};
  }

 private:
  const void* handle_;
  std::vector<std::string> names_;
};

}  // namespace

Outcome<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path) {
  const void* handle = nullptr;
  if (int rc = freexl_open(path.c_str(), &handle); rc != FREEXL_OK) {
    // FreeXL may have allocated a handle even though opening failed, so it is closed whenever it
    // was set.
    if (handle) freexl_close(handle);
    return tl::unexpected(freexl_message(rc));
  }
  unsigned int count = 0;
  if (int rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
    // Nothing owns the handle until the XlsWorkbook is built at the end, so each error return
    // before that has to close it.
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
    // A sheet without a name still takes its place in the list: the position in `names` is the
    // index read_text_cells passes to FreeXL, and leaving one out would shift the rest.
    names.emplace_back(name ? name : "");
  }
  // The workbook takes over the handle here; closing it after this point would close it twice.
  return std::make_unique<XlsWorkbook>(handle, std::move(names));
}

}  // namespace brinvalk::crawler::listfile::detail
