#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/store/files.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::import {
namespace {

namespace fs = std::filesystem;
using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;

// The files LibreOffice made: a header and 100 rows, 80 of them URLs of
// https://shop.test/p/1 … /p/80, the rest "(not set)".
fs::path fixture(const std::string& name) {
  return fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-export/tests/data/import" / name;
}

std::vector<core::PageRecord> shop_pages(int n) {
  std::vector<core::PageRecord> pages;
  for (int i = 1; i <= n; ++i) pages.push_back(html_page("https://shop.test/p/" + std::to_string(i)));
  return pages;
}

core::CrawlConfig shop_config() {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://shop.test/"};
  return config;
}

class DataImport : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp / "data");
  crawls::CrawlHandle crawl = crawl_with(*svc, "shop", shop_pages(50), {}, shop_config());

  fs::path write(const std::string& name, std::string_view bytes) {
    auto p = tmp / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::vector<queries::ImportedValue> values(const std::string& url) {
    auto v = queries::imported_values(*crawl, url);
    EXPECT_TRUE(v);
    return v ? *v : std::vector<queries::ImportedValue>{};
  }
};

std::vector<ImportColumnInfo> columns_of(const ImportResult& r) { return r.columns; }

TEST_F(DataImport, LibreOfficeFilesOfEveryKind) {
  // The date column is numeric where the workbook keeps serial numbers; the
  // CTR text "12,5 %" is a number only in a file read with semicolons.
  struct Case {
    std::string file;
    bool updated_numeric;
  };
  for (const Case& c : std::vector<Case>{{"pages.csv", false},
                                         {"pages.tsv", false},
                                         {"pages.xlsx", true},
                                         {"pages.xls", true},
                                         {"pages.ods", false}}) {
    auto r = import_file_blocking(*crawl, fixture(c.file), "gsc", std::nullopt, 1);
    ASSERT_TRUE(r) << c.file << ": " << r.error().message;
    EXPECT_EQ(r->rows_read, 100u) << c.file;
    EXPECT_EQ(r->rows_matched, 50u) << c.file;
    EXPECT_EQ(r->rows_not_in_crawl, 30u) << c.file;
    EXPECT_EQ(r->rows_skipped, 20u) << c.file;
    EXPECT_EQ(columns_of(*r), (std::vector<ImportColumnInfo>{{"Page", false},
                                                             {"Clicks", true},
                                                             {"Position", true},
                                                             {"CTR", false},
                                                             {"Updated", c.updated_numeric}}))
        << c.file;
    EXPECT_EQ(r->url_column, 0u);
    EXPECT_EQ(r->url_column_name, "Page");
    EXPECT_EQ(r->priority_column, std::optional<std::uint64_t>(1));
    EXPECT_EQ(r->priority_column_name, std::optional<std::string>("Clicks"));
    auto v = values("https://shop.test/p/2");
    ASSERT_EQ(v.size(), 5u) << c.file;
    EXPECT_EQ(v[1], (queries::ImportedValue{"gsc", "Clicks", "20", 20.0})) << c.file;
    EXPECT_EQ(v[2], (queries::ImportedValue{"gsc", "Position", "2.25", 2.25})) << c.file;
    EXPECT_EQ(v[3], (queries::ImportedValue{"gsc", "CTR", "12,5 %", std::nullopt})) << c.file;
  }
  // Importing under the same name replaced the earlier imports. Rows of
  // URLs the crawl does not hold are kept too, for the imported-data table.
  auto sources = crawl->store->list_import_sources();
  ASSERT_EQ(sources->size(), 1u);
  EXPECT_EQ(crawl->store->import_priority().value(), (std::optional<core::ImportPriority>({"gsc", "Clicks"})));
  EXPECT_EQ(values("https://shop.test/p/51").size(), 5u);
}

TEST_F(DataImport, SemicolonFileReadsDecimalCommas) {
  auto r = import_file_blocking(*crawl, fixture("pages-semicolon.csv"), "de", std::nullopt, 3);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->columns[2].numeric);
  EXPECT_TRUE(r->columns[3].numeric);
  auto v = values("https://shop.test/p/1");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[2], (queries::ImportedValue{"de", "Position", "1,25", 1.25}));
  EXPECT_EQ(v[3], (queries::ImportedValue{"de", "CTR", "12,5 %", 12.5}));
}

TEST_F(DataImport, SemicolonFileWithDecimalPointsKeepsItsNumbers) {
  // Semicolons between cells, yet full stops for decimals: "3.2" is no 32.
  const std::string csv =
      "Address;Position;CTR;Impressions\n"
      "https://shop.test/p/1;3.2;12.5%;1.234\n"
      "https://shop.test/p/2;1,5;0,8 %;12.345.678\n";
  auto r = import_file_blocking(*crawl, write("points.csv", csv), "pts", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  const auto first = values("https://shop.test/p/1");
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[1].number, std::optional<double>(3.2));
  EXPECT_EQ(first[2].number, std::optional<double>(12.5));
  EXPECT_EQ(first[3].number, std::optional<double>(1234));
  const auto second = values("https://shop.test/p/2");
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[1].number, std::optional<double>(1.5));
  EXPECT_EQ(second[3].number, std::optional<double>(12345678));
}

TEST_F(DataImport, MacintoshCsvWithCarriageReturnLines) {
  // Excel's Macintosh CSV: lines end in a carriage return alone, and the
  // titles hold more commas than the lines hold semicolons. The first line
  // decides the delimiter, and a Mac Roman byte further down is only a cell.
  const std::string csv =
      "Address;Title;Clicks\r"
      "https://shop.test/p/1;Shoes, boots, and more;1,5\r"
      "https://shop.test/p/2;Hats, caps, and more;2,5\r"
      "https://shop.test/p/3;Caf\x8E;3\r";
  auto r = import_file_blocking(*crawl, write("mac.csv", csv), "mac", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rows_read, 3u);
  EXPECT_EQ(r->rows_matched, 3u);
  EXPECT_EQ(columns_of(*r),
            (std::vector<ImportColumnInfo>{{"Address", false}, {"Title", false}, {"Clicks", true}}));
  EXPECT_EQ(values("https://shop.test/p/1")[2], (queries::ImportedValue{"mac", "Clicks", "1,5", 1.5}));
  EXPECT_EQ(values("https://shop.test/p/3")[1].text, "Caf\xEF\xBF\xBD");
  // The dialog's preview reads the file the same way.
  auto preview = preview_import_file(tmp / "mac.csv", "https://shop.test/");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->delimiter, exports::import::Delimiter::Semicolon);
  EXPECT_EQ(preview->url_column, std::optional<std::size_t>(0));
}

TEST_F(DataImport, HeaderCellWithALineBreakKeepsTheFilesDelimiter) {
  // Excel quotes a header cell typed over two lines; the line break must not
  // end the header before its semicolons, or every row is one comma cell.
  const std::string csv =
      "\"Landing page\n(full URL)\";\"Sessions\n(30 days)\";Bounce\n"
      "https://shop.test/p/1;1.234,5;12\n"
      "https://shop.test/p/2;7;3\n";
  auto r = import_file_blocking(*crawl, write("two-line-header.csv", csv), "ga", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rows_matched, 2u);
  EXPECT_EQ(columns_of(*r), (std::vector<ImportColumnInfo>{
                                {"Landing page\n(full URL)", false}, {"Sessions\n(30 days)", true}, {"Bounce", true}}));
  EXPECT_EQ(values("https://shop.test/p/1")[1].number, std::optional<double>(1234.5));
  auto preview = preview_import_file(tmp / "two-line-header.csv", "https://shop.test/");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->delimiter, exports::import::Delimiter::Semicolon);
}

TEST_F(DataImport, CrawlWrittenElsewhereIsRefusedBeforeTheFileIsRead) {
  auto shared = testing::crawl_written_elsewhere(*svc, "shared", shop_config());
  ASSERT_TRUE(shared.crawl);
  // The file's own fault would only be found by reading it.
  auto r = import_file_blocking(*shared.crawl, fixture("header-only.csv"), "x", {}, {});
  ASSERT_FALSE(r);
  // A conflict to settle in the other program, as a start or a move there says.
  EXPECT_EQ(r.error().kind, ServiceErrorKind::Conflict);
  EXPECT_EQ(r.error().message, store::written_elsewhere_text(shared.path));
}

// A crawl kept open here after an import (by the desktop program or an MCP
// server) can be written by another program: the import lets go of the
// writer lock, and the next write here takes it again.
TEST_F(DataImport, AnImportLetsOtherProgramsWriteTheCrawl) {
  const auto file = write("visits.csv", "url,visits\nhttps://shop.test/p/1,10\n");
  ASSERT_TRUE(import_file_blocking(*crawl, file, "ga", {}, {}));
  EXPECT_FALSE(store::writer_lock_held(crawl->path.string()));
  {
    auto other = store::CrawlStore::open(crawl->path.string());
    ASSERT_TRUE(other);
    EXPECT_TRUE((*other)->require_writer());
    auto again = import_file_blocking(*crawl, file, "ga", {}, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ServiceErrorKind::Conflict);
  }
  auto after = import_file_blocking(*crawl, write("more.csv", "url,visits\nhttps://shop.test/p/2,7\n"), "ga", {}, {});
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(values("https://shop.test/p/2").size(), 2u);
}

TEST_F(DataImport, FilesThatCannotBeImportedSayWhatToDo) {
  for (const char* ext : {"csv", "tsv", "xlsx", "xls", "ods"}) {
    auto header = import_file_blocking(*crawl, fixture(std::string("header-only.") + ext), "x", {}, {});
    ASSERT_FALSE(header) << ext;
    EXPECT_EQ(header.error(), ServiceError::invalid_input("parse: the file has no data rows: add one row per URL"))
        << ext;
    auto few = import_file_blocking(*crawl, fixture(std::string("pages79.") + ext), "x", {}, {});
    ASSERT_FALSE(few) << ext;
    EXPECT_EQ(few.error().kind, ServiceErrorKind::InvalidInput);
    EXPECT_TRUE(few.error().message.starts_with("parse: no URL column found: ")) << ext;
    // Named by hand, the same column is taken, and 21 rows are skipped.
    auto named = import_file_blocking(*crawl, fixture(std::string("pages79.") + ext), "x", 0, {});
    ASSERT_TRUE(named) << ext;
    EXPECT_EQ(named->rows_skipped, 21u);
  }
  const auto pages = fixture("pages.csv");
  struct Case {
    fs::path file;
    std::optional<std::size_t> url_column, priority_column;
    ServiceError want;
  };
  const auto missing = tmp / "missing.csv";
  for (const Case& c : std::vector<Case>{
           {missing, {}, {}, ServiceError::not_found(missing.string() + " does not exist: choose the file to import")},
           {tmp.path(), {}, {}, ServiceError::not_found(tmp.path().string() + " does not exist: choose the file to import")},
           {pages, 5, {}, ServiceError::invalid_input(
                              "the URL column 5 does not exist: the file has 5 columns (0-based), choose one from 0 to 4")},
           {pages, {}, 5, ServiceError::invalid_input("the priority column 5 does not exist: the file has 5 columns (0-based)")},
           {pages, {}, 3, ServiceError::invalid_input(
                              "the column 'CTR' is not numeric: at least 95% of its non-empty cells must be a number (a "
                              "trailing % is accepted); choose a numeric column as the priority column")},
           {write("empty.csv", ""), {}, {}, ServiceError::invalid_input(
                                                (tmp / "empty.csv").string() +
                                                " has no rows: export the file with one row per URL and import it again")},
       }) {
    auto r = import_file_blocking(*crawl, c.file, "x", c.url_column, c.priority_column);
    ASSERT_FALSE(r) << c.want.message;
    EXPECT_EQ(r.error(), c.want);
  }
  std::string wide = "https://shop.test/p/1";
  for (int i = 0; i < 30; ++i) wide += ",1";
  EXPECT_EQ(import_file_blocking(*crawl, write("wide.csv", wide + "\n"), "x", {}, {}).error(),
            ServiceError::invalid_input("the file has 31 columns: at most 30 columns per imported source, drop the "
                                        "columns you do not need and import it again"));
  // Nothing was stored by any failing one.
  EXPECT_EQ(crawl->store->list_import_sources()->size(), 1u);
}

TEST_F(DataImport, RowsMatchedOncePerUrl) {
  // Site paths against the start URL's origin, a capitalised scheme, a
  // repeated URL (first row wins), blank rows, a short row, a cell that is no
  // number in a numeric column (19 of 20 is enough), a blank header name.
  std::string csv = "Path,,Visits\n"
                    "/p/1,a,10\n"
                    "HTTPS://SHOP.TEST/p/2,b,20\n"
                    "/p/1,c,99\n"
                    ",,\n"
                    "\n"
                    "/p/3\n"
                    "p/4,d,4\n"
                    "/p/999,e,5\n";
  for (int i = 5; i <= 20; ++i) csv += "/p/" + std::to_string(i) + ",x," + std::to_string(i) + "\n";
  csv += "/p/21,x,n/a\n";
  auto r = import_file_blocking(*crawl, write("paths.csv", csv), "ga", std::nullopt, 2);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rows_read, 23u);
  EXPECT_EQ(r->rows_matched, 20u);  // /p/1, /p/2, /p/3, /p/5 … /p/21
  EXPECT_EQ(r->rows_skipped, 2u);   // the repeat and "p/4"
  EXPECT_EQ(r->rows_not_in_crawl, 1u);  // /p/999
  EXPECT_EQ(columns_of(*r),
            (std::vector<ImportColumnInfo>{{"Path", false}, {"Column 2", false}, {"Visits", true}}));
  EXPECT_EQ(values("https://shop.test/p/1"),
            (std::vector<queries::ImportedValue>{
                {"ga", "Path", "/p/1", std::nullopt}, {"ga", "Column 2", "a", std::nullopt}, {"ga", "Visits", "10", 10.0}}));
  EXPECT_EQ(values("https://shop.test/p/2")[0].text, "HTTPS://SHOP.TEST/p/2");
  EXPECT_EQ(values("https://shop.test/p/3").size(), 1u);
  EXPECT_EQ(values("https://shop.test/p/21")[2], (queries::ImportedValue{"ga", "Visits", "n/a", std::nullopt}));
  EXPECT_EQ(values("https://shop.test/p/999").size(), 3u);
  EXPECT_TRUE(values("https://shop.test/p/4").empty());
}

TEST_F(DataImport, BlankRecordsDoNotHideTheUrlColumn) {
  // Every data row holds a URL; the records of commas alone that a
  // spreadsheet writes for emptied rows, between and after them, are no rows.
  auto r = import_file_blocking(
      *crawl, write("blank-records.csv", "Page,Clicks\nhttps://shop.test/p/1,3\n,\nhttps://shop.test/p/2,4\n,\n,\n"),
      "gsc", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->url_column, 0u);
  EXPECT_EQ(r->rows_read, 2u);
  EXPECT_EQ(r->rows_matched, 2u);
  EXPECT_EQ(values("https://shop.test/p/2")[1], (queries::ImportedValue{"gsc", "Clicks", "4", 4.0}));
}

TEST_F(DataImport, SourceLimitNameAndPriority) {
  const std::string csv = "url,n\nhttps://shop.test/p/1,1\n";
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(import_file_blocking(*crawl, write("s.csv", csv), "s" + std::to_string(i), {},
                                     i == 0 ? std::optional<std::size_t>(1) : std::nullopt));
  EXPECT_EQ(import_file_blocking(*crawl, write("s.csv", csv), "ninth", {}, {}).error(),
            ServiceError::invalid_input("a crawl holds at most 8 imported sources: remove one, or import the new file "
                                        "under the name of a source it replaces"));
  // A replacing import is allowed; without its priority column the priority goes.
  ASSERT_TRUE(import_file_blocking(*crawl, write("s.csv", "url,other\nhttps://shop.test/p/1,1\n"), "s0", {}, {}));
  EXPECT_EQ(crawl->store->import_priority().value(), std::nullopt);

  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 1}};
  auto empty = rt.block_on(import_data(svc, crawl->id, write("s.csv", csv), "  ", {}, {}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->error(), ServiceError::invalid_input("the imported source needs a name, for example gsc: give it "
                                                         "a name and import the file again"));
  auto done = rt.block_on(import_data(svc, crawl->id, write("s.csv", csv), " s1 ", {}, {}));
  ASSERT_TRUE(done && *done);
  EXPECT_EQ((*done)->source, "s1");
}

TEST_F(DataImport, ARepeatedColumnNameIsMadeDistinctSoThePriorityIsTheChosenColumn) {
  // Two "Clicks" (two date ranges, say), and a header that takes the name
  // the nameless last column would get.
  const auto path = write("twice.csv",
                          "url,Clicks,Clicks,Column 5,\n"
                          "https://shop.test/p/1,1,2,3,4\n"
                          "https://shop.test/p/2,10,20,30,40\n");
  const std::vector<ImportColumnInfo> names = {
      {"url", false}, {"Clicks", true}, {"Clicks (2)", true}, {"Column 5", true}, {"Column 5 (2)", true}};
  auto preview = preview_import_file(path, "https://shop.test/");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->columns, names);
  auto r = import_file_blocking(*crawl, path, "gsc", {}, std::optional<std::size_t>(2));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(columns_of(*r), names);
  EXPECT_EQ(r->priority_column_name, std::optional<std::string>("Clicks (2)"));
  EXPECT_EQ(crawl->store->import_priority().value(), (std::optional<core::ImportPriority>({"gsc", "Clicks (2)"})));
  // What the findings' priority sums and the cards read: the second column's numbers.
  auto numbers = crawl->store->import_numbers("gsc", "Clicks (2)");
  ASSERT_TRUE(numbers);
  std::multiset<double> got;
  for (const auto& [id, n] : *numbers) got.insert(n);
  EXPECT_EQ(got, (std::multiset<double>{2.0, 20.0}));
}

TEST_F(DataImport, ValuesComeInBatchesAndAFailedWriteKeepsTheOldImport) {
  std::string csv = "url,a,b\n";
  for (int i = 0; i < 3000; ++i) csv += "https://shop.test/x/" + std::to_string(i) + ",1,2\n";
  const auto path = write("big.csv", csv);
  auto plan = inspect_import_file(*crawl->store, path, shop_config(), "big", {}, {});
  ASSERT_TRUE(plan);
  const auto config = shop_config();
  const std::string source = "big";
  auto rows = open_import_rows(path, config, *plan, source, plan->urls);
  ASSERT_TRUE(rows);
  std::vector<std::size_t> sizes;
  for (;;) {
    auto batch = read_import_rows(*rows);
    ASSERT_TRUE(batch);
    if (!*batch) break;
    sizes.push_back((*batch)->size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{5001, 3999}));  // whole rows of three values

  ASSERT_TRUE(import_file_blocking(*crawl, path, "big", {}, {}));
  // A stream that fails after its first batch changes nothing.
  int calls = 0;
  auto failed = crawl->store->write_import_stream(
      {"big", "other.csv", {}, 1, 1, 0}, {{"url", false}},
      [&]() -> core::Result<std::optional<std::vector<store::ImportValue>>> {
        if (calls++ == 0) return std::optional(std::vector<store::ImportValue>{{"big", "https://shop.test/p/1", 0, "x", {}}});
        return core::unexpected(core::CoreError::parse("read failed"));
      });
  ASSERT_FALSE(failed);
  auto sources = crawl->store->list_import_sources();
  ASSERT_EQ(sources->size(), 1u);
  EXPECT_EQ(sources->front().rows_read, 3000u);
  EXPECT_EQ(values("https://shop.test/x/7").size(), 3u);
  EXPECT_TRUE(values("https://shop.test/p/1").empty());
}

// An import given up (an MCP client cancelled its call) stops while it reads
// the file or while it writes the values, and the earlier import stays whole.
TEST_F(DataImport, ACancelledImportKeepsTheOldOne) {
  std::string csv = "url,a,b\n";
  for (int i = 0; i < 3000; ++i) csv += "https://shop.test/x/" + std::to_string(i) + ",1,2\n";
  const auto path = write("big.csv", csv);
  ASSERT_TRUE(import_file_blocking(*crawl, write("old.csv", "url,a\nhttps://shop.test/p/1,old\n"), "big", {}, {}));
  auto kept = [&] {
    auto sources = crawl->store->list_import_sources();
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->size(), 1u);
    EXPECT_EQ(sources->front().rows_read, 1u);
    EXPECT_EQ(values("https://shop.test/p/1").size(), 2u);
    EXPECT_TRUE(values("https://shop.test/x/7").empty());
  };

  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto refused = import_file_blocking(*crawl, path, "big", {}, {}, cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the data import was cancelled; no data was written");
  kept();

  // Cancelled once the first batch of values went to the store.
  cancel->store(false);
  const auto config = shop_config();
  const std::string source = "big";
  auto plan = inspect_import_file(*crawl->store, path, config, source, {}, {}, cancel.get());
  ASSERT_TRUE(plan);
  auto rows = open_import_rows(path, config, *plan, source, plan->urls);
  ASSERT_TRUE(rows);
  rows->cancel = cancel.get();
  int batches = 0;
  auto stopped = crawl->store->write_import_stream({"big", "big.csv", {}, 3000, 0, 0}, plan->columns, [&] {
    auto batch = read_import_rows(*rows);
    if (++batches == 1) cancel->store(true);
    return batch;
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(batches, 2);
  kept();
}

}  // namespace
}  // namespace brinvalk::service::import
