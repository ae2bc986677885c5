/*
 * Chooses the reader for a workbook file, by its extension when that is known and otherwise by
 * trying the readers in turn. Either way a folder is refused with the system's own message before
 * a reader sees it.
 */
#include "brinvalk/core/sheets/workbook.hpp"

#include <cerrno>
#include <system_error>

namespace brinvalk::core::sheets {

Outcome<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path);
Outcome<std::unique_ptr<Workbook>> open_xlsx(const std::filesystem::path& path);
Outcome<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path);
Outcome<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path);

// Matches lower-case extensions without the dot; anything else gives none, which makes
// `open_workbook_auto` try the readers.
std::optional<WorkbookFormat> format_of_extension(std::string_view ext) {
  if (ext == "xls" || ext == "xla") return WorkbookFormat::Xls;
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return WorkbookFormat::Xlsx;
  if (ext == "xlsb") return WorkbookFormat::Xlsb;
  if (ext == "ods") return WorkbookFormat::Ods;
  return std::nullopt;
}

namespace {

// The readers would open a folder and fail on its first read with a message
// of their own ("Operation not supported", "read error").
bool is_folder(const std::filesystem::path& path) {
  // With an error code the test does not throw: a path that cannot be examined counts as no folder
  // and goes on to the reader, which reports the failure.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string folder_message() { return std::system_category().message(EISDIR); }

}  // namespace

Outcome<std::unique_ptr<Workbook>> open_workbook_as(const std::filesystem::path& path, WorkbookFormat format) {
  if (is_folder(path)) return tl::unexpected(folder_message());
  switch (format) {
    case WorkbookFormat::Xls: return open_xls(path);
    case WorkbookFormat::Xlsx: return open_xlsx(path);
    case WorkbookFormat::Xlsb: return open_xlsb(path);
    case WorkbookFormat::Ods: return open_ods(path);
  }
  return tl::unexpected(std::string("Cannot detect file format"));
}

Outcome<std::unique_ptr<Workbook>> open_workbook_auto(const std::filesystem::path& path) {
  // `extension()` keeps its dot, so `substr(1)` turns ".xls" into "xls".
  const std::string ext = path.has_extension() ? path.extension().string().substr(1) : std::string();
  // A known extension is final: if its reader fails, that error is returned and no other format is
  // tried.
  if (auto format = format_of_extension(ext)) return open_workbook_as(path, *format);
  // Tested here as well because the loop below drops the error of each attempt, and the folder
  // message with it.
  if (is_folder(path)) return tl::unexpected(folder_message());
  for (auto format : {WorkbookFormat::Xls, WorkbookFormat::Xlsx, WorkbookFormat::Xlsb, WorkbookFormat::Ods})
    if (auto wb = open_workbook_as(path, format)) return wb;
  return tl::unexpected(std::string("Cannot detect file format"));
}

}  // namespace brinvalk::core::sheets
