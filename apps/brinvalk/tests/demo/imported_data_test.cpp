#include <gtest/gtest.h>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/imported_data.hpp"

namespace demo = brinvalk::backend::demo;

TEST(DemoImportedData, CellsAreStableAndInRange) {
  const auto source = demo::canned_import_source();
  for (std::uint64_t i = 0; i < 300; ++i) {
    const auto row = demo::imported_row(source, i, i % 2 == 0);
    ASSERT_EQ(row.values.size(), 5U);
    EXPECT_EQ(row.values[0].text, row.url);
    EXPECT_EQ(row.url, demo::page_url_for_index(row.matched ? i : i + 10000));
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
  EXPECT_EQ(b.import_source_stats(), (brinvalk::backend::ImportStats{1, 506, 468, 38}));
  brinvalk::backend::ImportedRowsQuery q;
  q.source = "gsc";
  q.filter = 2;
  q.sort = "Clicks";
  q.descending = true;
  const auto page = b.imported_rows(q).value();
  EXPECT_EQ(page.total, 38U);
  ASSERT_EQ(page.rows.size(), 38U);
  for (std::size_t k = 1; k < page.rows.size(); ++k)
    EXPECT_GE(*page.rows[k - 1].values[1].number, *page.rows[k].values[1].number);

  EXPECT_EQ(b.active_import(), (brinvalk::core::ImportPriority{"gsc", "Clicks"}));
  b.set_active_import(std::pair{std::string("gsc"), std::string("Page")});  // not numeric: no change
  EXPECT_EQ(b.active_import()->column, "Clicks");
  b.set_active_import(std::pair{std::string("gsc"), std::string("CTR")});
  EXPECT_EQ(b.active_import()->column, "CTR");
  b.delete_import_source("gsc");
  EXPECT_FALSE(b.active_import());
  EXPECT_TRUE(b.import_sources().empty());
}
