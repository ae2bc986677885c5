/*
 * Exercises the demo's imported data, from single generated rows up to the backend's import, query
 * and delete calls. A fresh backend starts with one source, gsc, whose Clicks column is the active
 * import. Importing a file takes the column names and their types from it, while the row counts
 * stay the canned ones. Temporary CSV files supply the headers that the sorting and validation
 * tests need.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/imported_data.hpp"
#include "brinvalk/export/table.hpp"

namespace demo = brinvalk::backend::demo;

TEST(DemoImportedData, CellsAreStableAndInRange) {
  const auto source = demo::canned_import_source();
  for (std::uint64_t i = 0; i < 300; ++i) {
    // Even indexes are matched and point at a page of the same index; odd ones are shifted by
    // 10000, so row 4 shows page 4 and row 3 shows page 10003.
    const auto row = demo::imported_row(source, i, i % 2 == 0);
    ASSERT_EQ(row.values.size(), 5U);
    EXPECT_EQ(row.values[0].text, row.url);
    EXPECT_EQ(row.url, demo::page_url_for_index(row.matched ? i : i + 10000));
    // Asking again for the same row must give equal cells, or figures would change between two
    // looks at one table.
    EXPECT_EQ(demo::imported_row(source, i, row.matched), row);
    const double ctr = *row.values[3].number, position = *row.values[4].number, impressions = *row.values[2].number;
    EXPECT_TRUE(ctr >= 0 && ctr <= 25) << ctr;
    EXPECT_EQ(row.values[3].text.back(), '%');
    EXPECT_TRUE(position >= 0.1 && position <= 100.1) << position;
    EXPECT_TRUE(impressions >= 0 && impressions <= 40000 && impressions == std::floor(impressions));
  }
}

TEST(DemoImportedData, RowsSourcesAndActiveImport) {
  demo::DemoBackend b;
  // One source with 506 rows, split into 468 that match a crawled page and 38 that do not.
  EXPECT_EQ(b.import_source_stats(), (brinvalk::backend::ImportStats{1, 506, 468, 38}));
  brinvalk::backend::ImportedRowsQuery q;
  q.source = "gsc";
  // Filter 2 keeps the rows without a matching page, hence the 38 below.
  q.filter = 2;
  q.sort = "Clicks";
  q.descending = true;
  const auto page = b.imported_rows(q).value();
  EXPECT_EQ(page.total, 38U);
  ASSERT_EQ(page.rows.size(), 38U);
  for (std::size_t k = 1; k < page.rows.size(); ++k)
    EXPECT_GE(*page.rows[k - 1].values[1].number, *page.rows[k].values[1].number);

  EXPECT_EQ(b.imported_rows({}).value().total, 506U);  // no source chosen: every source's rows

  EXPECT_EQ(b.active_import(), (brinvalk::core::ImportPriority{"gsc", "Clicks"}));
  b.set_active_import(std::pair{std::string("gsc"), std::string("Page")});  // not numeric: no change
  EXPECT_EQ(b.active_import()->column, "Clicks");
  b.set_active_import(std::pair{std::string("gsc"), std::string("CTR")});
  EXPECT_EQ(b.active_import()->column, "CTR");
  // Deleting the source also drops the active import that referred to it.
  b.delete_import_source("gsc");
  EXPECT_FALSE(b.active_import());
  EXPECT_TRUE(b.import_sources().empty());
}

namespace {

// A CSV file in a folder of its own, which is removed with the object. The backend reads it by
// path, so the object has to outlive those calls.
struct DataFile {
  std::filesystem::path dir, path;
  explicit DataFile(const std::string& text) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "demo-import-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    path = dir / "pages.csv";
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before a backend opens it.
    std::ofstream(path) << text;
  }
  ~DataFile() { std::filesystem::remove_all(dir); }
};

}  // namespace

// The first column of that name decides; a name the source lacks, or all
// sources shown, orders by URL.
TEST(DemoImportedData, SortKeysPickTheFirstColumnOfTheirName) {
  DataFile file("Page,Score,Score\n" + demo::page_url_for_index(0) + ",1,2\n");
  demo::DemoBackend b;
  ASSERT_TRUE(b.run_data_import(file.path.string(), "twice", 0, std::nullopt));
  brinvalk::backend::ImportedRowsQuery q;
  q.source = "twice";
  // Large enough to bring the rows back in one page, so the order is checked across the whole
  // source.
  q.limit = 10000;
  q.sort = "Score";
  auto page = b.imported_rows(q).value();
  ASSERT_GT(page.rows.size(), 2U);
  for (std::size_t k = 1; k < page.rows.size(); ++k)
    EXPECT_LE(*page.rows[k - 1].values[1].number, *page.rows[k].values[1].number) << k;
  // A column of another name shows its number as imported numbers are shown.
  for (const auto& row : page.rows)
    EXPECT_EQ(row.values[2].text, brinvalk::exports::float_text(*row.values[2].number));

  // Compares neighbours only, which is enough for a sorted list; equal URLs are accepted, and so
  // is a list of one or none.
  auto by_url = [](const brinvalk::backend::ImportedRowsPage& p) {
    for (std::size_t k = 1; k < p.rows.size(); ++k)
      if (p.rows[k - 1].url > p.rows[k].url) return false;
    return true;
  };
  for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>("Missing")}) {
    q.sort = key;
    EXPECT_TRUE(by_url(b.imported_rows(q).value())) << key.value_or("(none)");
  }
  // Without a source, the key is ignored even though one of the two sources has a Score column.
  q.source.reset();
  q.sort = "Score";
  EXPECT_TRUE(by_url(b.imported_rows(q).value()));
}

// Column numbers count from 0, so in a file of three columns 3 is the first that does not exist.
// Column 1 holds 12 and 3 and is found numeric; column 2 holds words and is refused as a priority
// column.
TEST(DemoImportedData, ImportReadsTheFileAndChecksItsColumns) {
  const std::string home = demo::page_url_for_index(0);
  DataFile file("Page,Clicks,Channel\n" + home + ",12,brand\n" + demo::page_url_for_index(1) + ",3,organic\n");
  demo::DemoBackend b;
  const auto preview = b.sniff_import_file(file.path.string());
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->columns.size(), 3U);
  EXPECT_EQ(preview->url_column, 0U);
  EXPECT_TRUE(preview->columns[1].numeric);
  EXPECT_FALSE(preview->columns[2].numeric);
  EXPECT_FALSE(b.sniff_import_file((file.dir / "none.csv").string()));

  const std::string p = file.path.string();
  EXPECT_EQ(b.run_data_import(p, "  ", std::nullopt, std::nullopt).error(),
            "Give the source a name, for example gsc, and import again.");
  EXPECT_EQ(b.run_data_import(p, "ga", 3, std::nullopt).error(),
            "the URL column 3 does not exist: the file has 3 columns");
  EXPECT_EQ(b.run_data_import(p, "ga", std::nullopt, 7).error(),
            "the priority column 7 does not exist: the file has 3 columns");
  EXPECT_EQ(b.run_data_import(p, "ga", 0, 2).error(),
            "the column 'Channel' is not numeric: choose a numeric column as the priority column");
  // The four refused imports left nothing behind: the single source and the active import are as
  // they were at the start.
  EXPECT_EQ(b.import_sources().size(), 1U);
  EXPECT_EQ(b.active_import()->source, "gsc");

  // The name is trimmed, so " ga " is stored as "ga", while a name of blanks alone was refused
  // above.
  const auto first = b.run_data_import(p, " ga ", 0, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->source, "ga");
  EXPECT_EQ((std::array{first->rows_read, first->rows_matched, first->rows_not_in_crawl, first->rows_skipped}),
            (std::array<std::uint64_t, 4>{506, 468, 38, 0}));
  EXPECT_EQ(b.active_import()->source, "gsc");  // no priority column: unchanged
  ASSERT_TRUE(b.run_data_import(p, "ga", 0, 1));
  EXPECT_EQ(b.import_sources().size(), 2U);  // the same name replaces its source
  EXPECT_EQ(b.active_import(), (brinvalk::core::ImportPriority{"ga", "Clicks"}));
  EXPECT_EQ(b.import_source_stats().sources, 2U);

  // With the crawl closed there are no pages to match against, so the same import now matches no
  // row.
  b.close_crawl();
  EXPECT_EQ(b.run_data_import(p, "ga", 0, std::nullopt)->rows_matched, 0U);
}
