#pragma once
// XLSX workbooks: one or more tables, each over one or more worksheets, saved
// once. Rows go to disk-backed worksheet files as they come (constant
// memory); nothing appears at the target path before save_book.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/table.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::exports::writers {

class XlsxBook {
 public:
  // rows_per_sheet counts the header row; clamped to 2..1048576.
  explicit XlsxBook(std::uint32_t rows_per_sheet);
  ~XlsxBook();
  XlsxBook(XlsxBook&&) noexcept;
  XlsxBook& operator=(XlsxBook&&) noexcept;

  std::uint32_t rows_per_sheet() const;
  std::uint64_t sheets() const;

  struct Impl;

 private:
  friend core::Result<WriteSummary> add_table_to_book(XlsxBook& book, std::string_view requested_name,
                                                      ExportTable table);
  friend core::Status save_book(XlsxBook book, const std::filesystem::path& path);
  std::unique_ptr<Impl> impl_;
};

// Adds the table under a worksheet name made valid and unique in the book; a
// full worksheet continues on "Name (2)", "Name (3)", … with the same header.
core::Result<WriteSummary> add_table_to_book(XlsxBook& book, std::string_view requested_name, ExportTable table);
// Writes the workbook to `path` (a book without tables gets one empty
// worksheet). Written under a temporary name beside the target and renamed.
core::Status save_book(XlsxBook book, const std::filesystem::path& path);

// A name the format accepts for a worksheet.
std::string sheet_name(std::string_view name);

}  // namespace brinvalk::exports::writers
