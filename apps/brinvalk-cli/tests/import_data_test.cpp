// import-data: a file of per-URL values added to a stored crawl.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brinvalk/core/json/json.hpp"
#include "cli_env.hpp"
#include "commands/import_data.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
  return fs::path(BRINVALK_TEST_DATA) / "../../../../libs/brinvalk-export/tests/data/import" / name;
}

std::vector<std::string> shop_pages() {
  std::vector<std::string> pages;
  for (int i = 1; i <= 50; ++i) pages.push_back("https://shop.test/p/" + std::to_string(i));
  return pages;
}

TEST(ImportData, TextAndJsonOutput) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", shop_pages());
  auto copy = data.root() / "gsc.xlsx";
  fs::copy_file(fixture("pages.xlsx"), copy);

  auto text = data.run({"import-data", "shop", copy.string(), "--priority-column", "1"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out,
            "source            gsc\n"
            "file              " + copy.string() + "\n"
            "rows read         100\n"
            "rows matched      50\n"
            "rows not in crawl 30\n"
            "rows skipped      20\n"
            "columns           5\n"
            "url column        0 (Page)\n"
            "priority column   1 (Clicks)\n");

  // Again under a name of spaces: the file stem again, the import replaced.
  auto json = data.run({"--json", "import-data", "latest", fixture("pages.tsv").string(), "--name", "  ",
                        "--url-column", "0"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n"
            "  \"source\": \"pages\",\n"
            "  \"file\": \"" + fixture("pages.tsv").string() + "\",\n"
            "  \"rows_read\": 100,\n"
            "  \"rows_matched\": 50,\n"
            "  \"rows_not_in_crawl\": 30,\n"
            "  \"rows_skipped\": 20,\n"
            "  \"columns\": [\n"
            "    {\n      \"name\": \"Page\",\n      \"numeric\": false\n    },\n"
            "    {\n      \"name\": \"Clicks\",\n      \"numeric\": true\n    },\n"
            "    {\n      \"name\": \"Position\",\n      \"numeric\": true\n    },\n"
            "    {\n      \"name\": \"CTR\",\n      \"numeric\": false\n    },\n"
            "    {\n      \"name\": \"Updated\",\n      \"numeric\": false\n    }\n"
            "  ],\n"
            "  \"url_column\": 0,\n"
            "  \"url_column_name\": \"Page\",\n"
            "  \"priority_column\": null,\n"
            "  \"priority_column_name\": null\n"
            "}\n");
}

TEST(ImportData, ErrorsAreTheServicesWithItsWording) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", shop_pages());
  auto missing = data.root() / "nothere.csv";
  auto gone = data.run({"import-data", "shop", missing.string()});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.err, "error: " + missing.string() + " does not exist: choose the file to import\n");

  auto header = data.run({"--json", "import-data", "shop", fixture("header-only.ods").string()});
  EXPECT_EQ(header.code, 1);
  EXPECT_EQ(header.err, "error: parse: the file has no data rows: add one row per URL\n");
  EXPECT_NE(header.out.find("\"kind\": \"InvalidInput\""), std::string::npos) << header.out;

  auto few = data.run({"import-data", "shop", fixture("pages79.xls").string()});
  EXPECT_EQ(few.code, 1);
  EXPECT_TRUE(few.err.starts_with("error: parse: no URL column found: no column has at least 80% of its cells")) << few.err;

  auto unnamed = data.run({"import-data", "shop", (data.root() / "..").string()});
  EXPECT_EQ(unnamed.err, "error: the imported source needs a name, for example gsc: give it a name and import the "
                         "file again\n");
}

// A file or folder name that is not UTF-8 cannot stand in a JSON document:
// the print fails with the path writer's error instead of naming the file
// with replacement characters (import-data) or raw bytes (cards export).
TEST(ImportData, ANameThatIsNotUtf8FailsTheJsonPrint) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", shop_pages());
  auto odd = data.root() / "g\xff.tsv";
  fs::copy_file(fixture("pages.tsv"), odd);
  ASSERT_EQ(data.run({"cards", "build", "latest"}).code, 0);
  const std::vector<std::vector<std::string>> cases = {
      {"import-data", "shop", odd.string(), "--url-column", "0"},
      {"cards", "export", "latest", "--formats", "md", "--out", (data.root() / "ai\xfe").string()},
  };
  for (const auto& args : cases) {
    std::vector<std::string> json = {"--json"};
    json.insert(json.end(), args.begin(), args.end());
    auto r = data.run(json);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.out, "{\n  \"error\": {\n    \"kind\": null,\n    \"message\": \"path contains invalid UTF-8 "
                     "characters\"\n  }\n}\n") << args[0];
    EXPECT_TRUE(r.err.ends_with("error: path contains invalid UTF-8 characters\n")) << r.err;
    // Text lines name it as they can.
    EXPECT_EQ(data.run(args).code, 0) << args[0];
  }
}

// A workbook whose only sheet is a zip bomb says so, rather than that it has
// no rows; the crawl's earlier imports are untouched.
TEST(ImportData, AZipBombSheetIsRefusedNamingItsMember) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", shop_pages());
  const auto bomb = data.root() / "bomb.xlsx";
  const char* script = R"(
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("xl/workbook.xml", '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>' % (ns, rel))
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
               'relationships"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
               '</Relationships>' % rel)
    z.writestr("xl/worksheets/sheet1.xml", "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (ns, " " * (24 << 20)))
)";
  ASSERT_EQ(run_process({"python3", "-c", script, bomb.string()}).code, 0);
  auto r = data.run({"import-data", "shop", bomb.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: parse: S: " + bomb.string() +
                       ": member xl/worksheets/sheet1.xml inflates to more than 1000 times its compressed size\n");
  EXPECT_EQ(data.run({"--json", "import-data", "shop", bomb.string()}).out.find("\"rows\""), std::string::npos);
}

// A sheet of 300 MB of XML (a million rows take about as much) is read as it
// inflates: it was refused as larger than 256 MiB. The same bytes in one
// comment are refused at once, not scanned again with each piece for hours.
TEST(ImportData, ASheetOfHundredsOfMegabytesImports) {
  DataDir data;
  data.make_crawl("20240101-000000-shop", "https://shop.test/", shop_pages());
  const auto book = data.root() / "big.xlsx";
  const char* script = R"(
import os, sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def row(n, *cells):
    return '<row r="%d">%s</row>' % (n, "".join('<c t="inlineStr"><is><t>%s</t></is></c>' % c for c in cells))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr("xl/workbook.xml", '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>' % (ns, rel))
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
               'relationships"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
               '</Relationships>' % rel)
    block = os.urandom(6 << 10).hex()  # repeats within the window: about 1/50 when packed
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
        f.write(("<worksheet %s><sheetData>" % ns).encode())
        f.write(row(1, "url", "clicks").encode())
        for i in range(2, 5):
            f.write(row(i, "https://shop.test/p/%d" % i, str(i)).encode())
        one = sys.argv[2] == "one"
        if one: f.write(b"<!--")
        for _ in range(300 << 20 >> 13):
            f.write(block[:8 << 10].encode() if one else ("<!--%s-->" % block[:(8 << 10) - 7]).encode())
        if one: f.write(b"-->")
        f.write(("</sheetData></worksheet>").encode())
)";
  ASSERT_EQ(run_process({"python3", "-c", script, book.string(), "many"}).code, 0);
  auto r = data.run({"--json", "import-data", "shop", book.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto result = core::json::parse(r.out);
  ASSERT_TRUE(result) << r.out;
  EXPECT_EQ(result->find("rows_read")->as_uint(), 3u) << r.out;
  EXPECT_EQ(result->find("rows_matched")->as_uint(), 3u) << r.out;

  ASSERT_EQ(run_process({"python3", "-c", script, book.string(), "one"}).code, 0);
  r = data.run({"import-data", "shop", book.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: cannot read " + book.string() +
                       ": parse: S: xl/worksheets/sheet1.xml: a tag or comment longer than 64 MiB at line 1\n");
}

TEST(ImportData, ResultLinesWithoutPriorityColumn) {
  service::import::ImportResult r;
  r.source = "gsc";
  EXPECT_EQ(import::import_result_lines(r).size(), 8u);
  r.priority_column = 2;
  EXPECT_EQ(import::import_result_lines(r).size(), 8u);
  r.priority_column_name = "Clicks";
  EXPECT_EQ(import::import_result_lines(r).back(), "priority column   2 (Clicks)");
}

}  // namespace
}  // namespace brinvalk::cli::test
