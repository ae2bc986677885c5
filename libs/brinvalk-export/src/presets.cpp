/*
 * Runs a list of export items against the store and writes the results into one folder. Tables
 * from tabs, bulk exports and reports are first collected in memory, then written as one workbook
 * or as a file per table, depending on the format. Bulk kinds that aren't tables write their files
 * during collection, so they can be on disk before a later item fails. The first error ends the
 * run, and what was written before it stays in place.
 */
#include "brinvalk/export/presets.hpp"

#include <unordered_set>

#include "brinvalk/export/bulk.hpp"
#include "brinvalk/export/reports.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/xlsx.hpp"
#include "brinvalk/store/seams.hpp"
#include "file_out.hpp"

namespace brinvalk::exports {

namespace {

// A table waiting to be written. The stem names its file in the formats with one file per table,
// the name labels it inside a workbook.
struct Collected {
  std::string stem;
  std::string name;
  ExportTable table;
};

// Joins several lambdas into one callable, so that std::visit picks one by the type the variant
// holds. An item type that no lambda accepts is a compile error.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string preset_item_title(const core::ExportItem& item) {
  return std::visit(Overload{[](const core::TabExport& t) {
                               std::string title(core::tab_label(t.tab));
                               if (t.filter) title += ": " + *t.filter;
                               return title;
                             },
                             [](const core::BulkExport& b) { return std::string(core::bulk_export_title(b.kind)); },
                             [](const core::Report& r) { return std::string(core::report_title(r.kind)); }},
                    item);
}

core::Result<std::vector<std::filesystem::path>> run_export_preset(store::StoreReadSeam& reader,
                                                                   const core::ExportPreset& preset,
                                                                   const std::filesystem::path& folder,
                                                                   std::vector<std::filesystem::path>* done) {
  WriteOptions options = writers::default_write_options();
  // The byte order mark setting is the one write option taken from the preset; the others keep
  // their defaults.
  options.csv_bom = preset.csv_bom;
  return run_preset_items(reader, preset.items, preset.name, folder, preset.format, options, done);
}

core::Result<std::vector<std::filesystem::path>> run_preset_items(store::StoreReadSeam& reader,
                                                                  const std::vector<core::ExportItem>& items,
                                                                  std::string_view name,
                                                                  const std::filesystem::path& folder, Format format,
                                                                  const WriteOptions& options,
                                                                  std::vector<std::filesystem::path>* done) {
  if (auto st = create_folder(folder); !st) return core::unexpected(st.error());
  std::vector<std::filesystem::path> written;
  // Records a path after its output was written. An error return carries no list, so done is how a
  // caller learns what a failed run left behind. Paths are appended to done, which is not cleared
  // first.
  auto put = [&written, done](const std::filesystem::path& path) {
    written.push_back(path);
    if (done) done->push_back(path);
  };
  std::vector<Collected> tables;
  // Declared outside the loop so that the reports of one run are built with the same object.
  reports::SharedCollections shared;
  for (const auto& item : items) {
    if (const auto* tab = std::get_if<core::TabExport>(&item)) {
      std::string title = preset_item_title(item);
      auto table = tab_export_rows(reader, tab->tab, tab->filter);
      if (!table) return core::unexpected(table.error());
      tables.push_back({writers::slugify(title), title, std::move(*table)});
    } else if (const auto* bulk = std::get_if<core::BulkExport>(&item)) {
      std::string title(core::bulk_export_title(bulk->kind));
      if (util::is_table_kind(bulk->kind)) {
        auto table = util::build_bulk_table(reader, *bulk);
        if (!table) return core::unexpected(table.error());
        tables.push_back({writers::slugify(title), title, std::move(*table)});
      } else {
        auto sub = folder / writers::slugify(title);
        auto files = util::export_page_files(reader, bulk->kind, sub);
        if (!files) return core::unexpected(files.error());
        // The subfolder is recorded, not the files in it.
        put(sub);
      }
    } else {
      const auto& report = std::get<core::Report>(item);
      auto sections = reports::build_report(reader, report, core::Thresholds{}, &shared);
      if (!sections) return core::unexpected(sections.error());
      std::string_view title = core::report_title(report.kind);
      std::string stem = writers::slugify(title);
      // A report with one section needs no section title in its file name. Its label is the part
      // of the report title after the last ": ", so "A: B" gives "B", and a title without that
      // separator is used whole.
      if (sections->size() == 1) {
        auto cut = title.rfind(": ");
        std::string short_name(cut == std::string_view::npos ? title : title.substr(cut + 2));
        tables.push_back({stem, std::move(short_name), std::move(sections->front().table)});
      } else {
        for (auto& s : *sections) {
          // The report's stem goes in front, so sections with the same title in different reports
          // get different file names.
          tables.push_back({stem + "_" + writers::slugify(s.title), s.title, std::move(s.table)});
        }
      }
    }
  }
  // Without tables no workbook is made, but written may already hold subfolders from the loop
  // above.
  if (tables.empty()) return written;
  if (format == Format::Xlsx) {
    writers::XlsxBook book(options.rows_per_sheet);
    for (auto& t : tables) {
      // Sheets are added in the order of the items. The stems play no part here, as the one file
      // is named after the run.
      auto added = writers::add_table_to_book(book, t.name, std::move(t.table));
      if (!added) return core::unexpected(added.error());
    }
    auto path = writers::output_path(folder, name, Format::Xlsx);
    if (auto st = writers::save_book(std::move(book), path); !st) return core::unexpected(st.error());
    put(path);
    return written;
  }
  std::unordered_set<std::string> used;
  for (auto& t : tables) {
    std::string stem = t.stem;
    // Counts from 2 on the original stem until a free one turns up: stems a, a_2, a become a, a_2,
    // a_3. Without this, a later table would get the same path as an earlier one.
    for (int n = 2; used.contains(stem); ++n) stem = t.stem + "_" + std::to_string(n);
    used.insert(stem);
    auto path = writers::output_path(folder, stem, format);
    auto summary = writers::write_table(std::move(t.table), format, path, options);
    if (!summary) return core::unexpected(summary.error());
    // Reached after a successful write, so a file whose write failed is not listed.
    put(path);
  }
  return written;
}

}  // namespace brinvalk::exports
