/*
 * Writes imported cells into a store and reads them back by URL, as a whole walk, as counts and as
 * a sorted, filtered table. A cell carries a column position rather than a column name, so the
 * columns passed with its source give it meaning. Cells meet crawled pages through the URL alone,
 * which is why several tests queue a page before importing. Where a state can't be reached through
 * the store's own calls, rows are put in with raw SQL, and each test starts from its own fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

// Fixed field values make two calls with one name compare equal, so a source read back can be
// checked against a fresh one. The row count stays 3 whatever cells a test passes.
ImportSource source(const std::string& name) {
  ImportSource s;
  s.name = name;
  s.file = name + ".csv";
  s.imported_at = {1700000000, 5000000};
  s.rows_read = 3;
  return s;
}

// The first field is filled with a name no test reads back: cells are filed under the source
// handed to the write call, not under the one they carry.
ImportValue cell(const std::string& url, std::uint16_t position, const std::string& text,
                 std::optional<double> number = {}) {
  return {"ignored", url, position, text, number};
}

std::vector<std::string> keys(const ImportedRowsPage& page) {
  std::vector<std::string> out;
  for (const auto& r : page.rows) out.push_back(r.source + " " + r.url);
  return out;
}

}  // namespace

TEST(ImportedData, WriteReplaceAndRead) {
  StoreFixture f;
  f.queue({make_page("https://s/a")});
  ASSERT_TRUE(f.store->write_import_values(source("gsc"), {{"clicks", true}, {"query", false}},
                                           {cell("https://s/a", 0, "12", 12), cell("https://s/a", 1, "shoes"),
                                            cell("https://s/a", 0, "99", 99), cell("https://s/z", 0, "3", 3),
                                            cell("https://s/z", 5, "no column")}));
  EXPECT_EQ(f.store->list_import_sources()->front(), source("gsc"));
  EXPECT_EQ(f.store->import_columns("gsc")->size(), 2u);
  EXPECT_TRUE(f.store->import_columns("nothing")->empty());
  auto a = *f.store->import_values_for_url("https://s/a");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], (UrlImportValue{"gsc", "clicks", "12", 12}));  // the first of two values stays
  EXPECT_EQ(*f.store->import_counts(), (ImportCounts{1, 2, 1, 1}));

  // Importing again under the name replaces everything of the source.
  ASSERT_TRUE(f.store->write_import_values(source("gsc"), {{"impressions", true}}, {}));
  EXPECT_EQ(f.store->import_columns("gsc")->front().name, "impressions");
  EXPECT_TRUE(f.store->import_values_for_url("https://s/a")->empty());
  EXPECT_EQ(*f.store->import_counts(), (ImportCounts{1, 0, 0, 0}));

  // The column holds wider integers than the 16-bit position read from it. Out-of-range values are
  // clamped to the nearest end: 70000 gives 65535 rather than wrapping to 4464, and -3 gives 0.
  f.sql("INSERT INTO import_values VALUES('gsc','u',70000,'t',NULL),('gsc','v',-3,'t',NULL)");
  std::vector<std::uint16_t> positions;
  ASSERT_TRUE(f.store->all_import_values([&](const ImportValue& v) {
    positions.push_back(v.position);
    return true;
  }));
  EXPECT_EQ(positions, (std::vector<std::uint16_t>{65535, 0}));
}

// The values of one URL come by source and position, the source's name set,
// cells without a column included; other URLs' values stay out.
TEST(ImportedData, ValuesOfOneUrl) {
  StoreFixture f;
  ASSERT_TRUE(f.store->write_import_values(source("b"), {{"x", true}, {"y", false}},
                                           {cell("https://s/a", 1, "b1"), cell("https://s/a", 0, "b0", 4),
                                            cell("https://s/z", 0, "z0")}));
  // Written second but expected first, so the order can't come from insertion. Source b likewise
  // passes position 1 before position 0.
  ASSERT_TRUE(f.store->write_import_values(source("a"), {{"x", true}}, {cell("https://s/a", 3, "a3")}));
  auto read = [&](const std::string& url) {
    std::vector<std::string> out;
    EXPECT_TRUE(f.store->import_values_of_url(url, [&](const ImportValue& v) {
      out.push_back(v.source + " " + v.url + " " + std::to_string(v.position) + " " + v.text +
                    (v.number ? " #" : ""));
      return true;
    }));
    return out;
  };
  EXPECT_EQ(read("https://s/a"),
            (std::vector<std::string>{"a https://s/a 3 a3", "b https://s/a 0 b0 #", "b https://s/a 1 b1"}));
  EXPECT_TRUE(read("https://s/missing").empty());
}

TEST(ImportedData, PriorityFollowsItsSource) {
  StoreFixture f;
  ASSERT_TRUE(f.store->write_import_values(source("a"), {{"x", true}}, {}));
  ASSERT_TRUE(f.store->write_import_values(source("b"), {{"y", true}}, {}));
  ASSERT_TRUE(f.store->set_import_priority(ImportRef{"a", "x"}));
  // Compared as text, so the key order and the lack of spaces in the stored JSON matter here.
  EXPECT_EQ(count_rows(f.path, "SELECT COUNT(*) FROM meta WHERE value='{\"source\":\"a\",\"column\":\"x\"}'"), 1);
  ASSERT_TRUE(f.store->delete_import_source("b"));
  ASSERT_TRUE(f.store->delete_import_source("unknown"));
  EXPECT_EQ(*f.store->import_priority(), (ImportRef{"a", "x"}));
  ASSERT_TRUE(f.store->delete_import_source("a"));
  EXPECT_EQ(*f.store->import_priority(), std::nullopt);

  // Text that doesn't parse reads as no priority, not as an error.
  f.sql("INSERT INTO meta VALUES('import_priority','{broken')");
  EXPECT_EQ(*f.store->import_priority(), std::nullopt);
  ASSERT_TRUE(f.store->delete_import_source("a"));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM meta WHERE key='import_priority'"), 1);  // left in place
  // Clearing removes the row even when its content can't be parsed.
  ASSERT_TRUE(f.store->set_import_priority(std::nullopt));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM meta WHERE key='import_priority'"), 0);
}

TEST(ImportedData, TableQuery) {
  StoreFixture f;
  f.queue({make_page("https://s/2")});
  // The sort column sits at position 1 in one source and 0 in the other.
  ASSERT_TRUE(f.store->write_import_values(source("one"), {{"note", false}, {"score", true}},
                                           {cell("https://s/1", 0, "z"), cell("https://s/1", 1, "30", 30),
                                            cell("https://s/2", 0, "y"), cell("https://s/2", 1, "4", 4)}));
  ASSERT_TRUE(f.store->write_import_values(source("two"), {{"score", true}},
                                           {cell("https://s/3", 0, "10", 10), cell("https://s/4", 0, "-")}));
  auto query = [&](std::optional<std::string> src, ImportMatchFilter filter, std::optional<std::string> sort,
                   bool desc, std::uint64_t offset = 0, std::uint64_t limit = 10) {
    auto page = f.store->query_imported_rows(src, filter, sort, desc, offset, limit);
    EXPECT_TRUE(page) << page.error().display();
    return page ? *page : ImportedRowsPage{};
  };
  // The padded name still finds the column. Scores run 4, 10, 30 by value, where text order would
  // give 10, 30, 4.
  auto by_score = query({}, ImportMatchFilter::All, " score ", false);
  // Numbers by value in every source; the row without a number sorts first.
  EXPECT_EQ(keys(by_score), (std::vector<std::string>{"two https://s/4", "one https://s/2", "two https://s/3",
                                                      "one https://s/1"}));
  EXPECT_EQ(by_score.rows[1].values.size(), 2u);
  EXPECT_EQ(by_score.rows[1].values[1].number, 4);

  EXPECT_EQ(keys(query("one", ImportMatchFilter::All, "score", true, 1)), std::vector<std::string>{"one https://s/2"});
  auto unmatched_first = query({}, ImportMatchFilter::All, "status", false);
  EXPECT_EQ(unmatched_first.rows.back().url, "https://s/2");
  EXPECT_TRUE(unmatched_first.rows.back().matched);
  EXPECT_EQ(keys(query({}, ImportMatchFilter::Unmatched, "url", true)),
            (std::vector<std::string>{"two https://s/4", "two https://s/3", "one https://s/1"}));
  auto none = query("two", ImportMatchFilter::Matched, {}, false);
  EXPECT_EQ(none.total, 0u);
  auto total_only = query({}, ImportMatchFilter::All, {}, false, 0, 0);
  EXPECT_EQ(total_only.total, 4u);
  EXPECT_TRUE(total_only.rows.empty());
  // An offset beyond SQLite's signed 64-bit range must give an empty page. Cast to -1 it would
  // count as offset 0 and return all four rows.
  EXPECT_TRUE(query({}, ImportMatchFilter::All, {}, false, UINT64_MAX).rows.empty());

  // Built-in sort names are case-sensitive: "url" is accepted above, "URL" is looked up as an
  // imported column and fails.
  EXPECT_EQ(f.store->query_imported_rows({}, ImportMatchFilter::All, std::string("URL"), false, 0, 10).error().message,
            "cannot sort by 'URL': not an imported column");
}

// An import is one transaction, its log as large as the data: emptied once
// it is in the file, not kept at that size by a process that stays open.
TEST(ImportedData, LargeImportLeavesNoLargeLog) {
  StoreFixture f;
  f.queue({make_page("https://s/a")});
  int batches = 0;
  const std::string text(400, 'v');
  ASSERT_TRUE(f.store->write_import_stream(
      source("big"), {{"notes", false}}, [&]() -> core::Result<std::optional<std::vector<ImportValue>>> {
        // An empty optional ends the stream. Forty batches of 1000 distinct URLs with 400 bytes
        // each put about 16 MB of text through one transaction, far above the 1 MiB bound below.
        if (batches == 40) return std::optional<std::vector<ImportValue>>();
        std::vector<ImportValue> batch;
        for (int i = 0; i < 1000; ++i)
          batch.push_back(cell("https://s/p" + std::to_string(batches * 1000 + i), 0, text));
        ++batches;
        return std::optional(std::move(batch));
      }));
  std::error_code ec;
  const auto log = std::filesystem::file_size(f.path + "-wal", ec);
  // A missing log file sets the error code and passes too. The code is tested first because the
  // size returned on failure is the largest possible value.
  EXPECT_TRUE(ec || log < (1u << 20)) << log << " bytes left in the log";
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM import_values WHERE source='big'"), 40000);
}
