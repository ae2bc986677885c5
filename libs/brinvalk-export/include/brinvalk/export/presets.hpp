#pragma once
// Export presets: a saved list of tab, bulk and report exports written in
// one format into one folder (one workbook for XLSX).
#include <filesystem>
#include <string>
#include <vector>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/export/writers.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports {

// "Titles: page_titles.missing", "Link graph (every link)", "How this URL was found", …
std::string preset_item_title(const core::ExportItem& item);

// The paths written: per-URL subfolders first, then the table files (or the one workbook).
// `done`, when given, receives each of them once it is in place, so that a
// caller can tell which are whole when a later one fails.
core::Result<std::vector<std::filesystem::path>> run_export_preset(store::StoreReadSeam& reader,
                                                                   const core::ExportPreset& preset,
                                                                   const std::filesystem::path& folder,
                                                                   std::vector<std::filesystem::path>* done = nullptr);
core::Result<std::vector<std::filesystem::path>> run_preset_items(store::StoreReadSeam& reader,
                                                                  const std::vector<core::ExportItem>& items,
                                                                  std::string_view name,
                                                                  const std::filesystem::path& folder, Format format,
                                                                  const WriteOptions& options,
                                                                  std::vector<std::filesystem::path>* done = nullptr);

}  // namespace brinvalk::exports
