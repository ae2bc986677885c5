/*
 * Runs export presets against a small crawl in a temporary folder and checks item titles, file
 * names and workbook sheets. One preset is first written as CSV files, then changed in place and
 * written again as a single XLSX workbook, so the order of the steps matters. The workbook is read
 * back through openpyxl, and that part is skipped where it is not installed.
 */
#include <gtest/gtest.h>

#include "brinvalk/export/presets.hpp"
#include "crawl_fixture.hpp"
#include "xlsx_oracle.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace fixture;

TEST(Presets, ItemTitles) {
  EXPECT_EQ(preset_item_title(core::TabExport{core::TabId::Directives, std::nullopt}), "Robots rules");
  EXPECT_EQ(preset_item_title(core::TabExport{core::TabId::PageTitles, "page_titles.missing"}),
            "Titles: page_titles.missing");
  EXPECT_EQ(preset_item_title(core::BulkExport{core::BulkExportKind::AllOutlinks, {}}), "Link graph (every link)");
  EXPECT_EQ(preset_item_title(core::Report{core::ReportKind::CrawlPath, "https://s.test/"}), "How this URL was found");
}

TEST(Presets, FilesFoldersAndWorkbook) {
  Crawl crawl;
  auto p = page("https://s.test/", 0);
  p.fetch.body = "<p>saved</p>";
  crawl.add(p);
  auto& reader = crawl.read();
  TempDir out;
  core::ExportPreset preset;
  preset.name = "Weekly audit";
  preset.csv_bom = true;
  // Internal is listed twice on purpose, so that its second file has to take the name
  // internal_2.csv.
  preset.items = {core::TabExport{core::TabId::Internal, std::nullopt},
                  core::TabExport{core::TabId::Internal, std::nullopt},
                  core::TabExport{core::TabId::Internal, "response_codes.success_2xx"},
                  core::BulkExport{core::BulkExportKind::SavedHtml, {}},
                  core::Report{core::ReportKind::HreflangNoXDefault, {}},
                  core::Report{core::ReportKind::StructuredData, {}}};
  auto paths = run_export_preset(reader, preset, out.file("csv"));
  ASSERT_TRUE(paths) << paths.error().display();
  std::vector<std::string> names;
  for (const auto& path : *paths) names.push_back(path.filename().string());
  // Six items give eight paths, as structured data writes three tables. The saved_html folder
  // comes first although it is the fourth item; the tables follow in item order.
  EXPECT_EQ(names, (std::vector<std::string>{"saved_html", "internal.csv", "internal_2.csv",
                                             "internal_response_codes_success_2xx.csv", "hreflang_no_x_default.csv",
                                             "structured_data_summary.csv", "structured_data_types.csv",
                                             "structured_data_errors.csv"}));
  // Seven bytes are the three of the byte order mark and the four of "URL,".
  EXPECT_EQ(read_file(out.file("csv/internal.csv")).substr(0, 7), "\xEF\xBB\xBFURL,");
  EXPECT_TRUE(std::filesystem::exists(out.file("csv/saved_html/_index.csv")));

  // A preset without items succeeds with no paths, yet its folder is created.
  core::ExportPreset empty;
  auto none = run_export_preset(reader, empty, out.file("empty"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(std::filesystem::is_directory(out.file("empty")));

  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  preset.format = core::Format::Xlsx;
  // Index 3 is the saved HTML item, which writes a folder and not a table; inserting an item
  // before it would shift this.
  preset.items.erase(preset.items.begin() + 3);
  paths = run_export_preset(reader, preset, out.file("xlsx"));
  ASSERT_TRUE(paths);
  ASSERT_EQ(*paths, std::vector<std::filesystem::path>{out.file("xlsx/weekly_audit.xlsx")});
  std::string sheets;
  std::string text = openpyxl_dump(paths->front());
  // Takes each sheet's name from between "sheet " and " freeze=". The views point into text, which
  // therefore has to stay alive through the loop.
  for (std::string_view dump = text; !dump.empty();) {
    auto end = dump.find('\n');
    std::string_view l = dump.substr(0, end);
    if (l.starts_with("sheet ")) sheets += std::string(l.substr(6, l.find(" freeze=") - 6)) + ";";
    dump = end == std::string_view::npos ? std::string_view{} : dump.substr(end + 1);
  }
  // Excel allows 31 characters and no colon in a sheet name, so the filtered tab's colon turns
  // into an underscore and its name is cut at "succes", exactly 31 long.
  EXPECT_EQ(sheets, "Internal;Internal (2);Internal_ response_codes.succes;no x-default;Summary;Types;Errors;");
}
