// The data-import dialog's look at a file before it is imported.
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/import_preview.hpp"
#include "backend_fixture.hpp"

namespace brinvalk::backend::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The temporary stream is closed at the end of the statement, so the whole text is written before
// a reader opens the file. An existing file is replaced, which lets the case loop below reuse one
// name.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names(const ImportPreview& p) {
  std::vector<std::string> out;
  for (const auto& c : p.columns) out.push_back(c.name);
  return out;
}
std::vector<bool> numeric(const ImportPreview& p) {
  std::vector<bool> out;
  for (const auto& c : p.columns) out.push_back(c.numeric);
  return out;
}

// Appends a running number from 0 to the prefix on each line: lines(2, "u,") gives "u,0" and
// "u,1". The prefix decides whether the last cell is a number, since one ending in "x" gives "x0".
std::string lines(int n, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < n; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

struct PreviewCase {
  const char* what;
  std::string text;
  // Site paths such as /a are resolved against this. Without it, a column of bare paths is not
  // taken for the URL column.
  std::optional<std::string> start_url;
  std::vector<std::string> names;
  std::vector<bool> numeric;
  bool header;
  std::optional<ImportDelimiter> delimiter;
  // Empty where no column is expected to hold URLs.
  std::optional<std::uint64_t> url_column;
  // Left empty in the cases that do not compare the sample rows.
  Rows samples;
};

TEST(ImportPreview, ReadsTheHeadOfDelimitedFiles) {
  // Both texts have 20 data rows and sit on either side of the limit for a numeric column. One
  // "none" leaves 19 of 20 cells, 95%, which is still numeric; two leave 18 of 20, 90%, which is
  // not.
  std::string nineteen_of_twenty = "url,n\n", eighteen_of_twenty = "url,n\n";
  for (int i = 0; i < 20; ++i) {
    const std::string url = "https://site.test/" + std::to_string(i) + ",";
    nineteen_of_twenty += url + (i == 0 ? "none" : std::to_string(i)) + "\n";
    eighteen_of_twenty += url + (i < 2 ? "none" : std::to_string(i)) + "\n";
  }
  // Some rules the cases pin down together. The longest row sets the number of columns, so a
  // three-cell header over a four-cell row gains "Column 4". Empty cells do not count against a
  // numeric column: "b" with one empty cell and a 1 is numeric, while a column with nothing but
  // empty cells is not. The first row is a header unless it holds a URL, even when its cells are
  // all empty, and then the columns are named by their place.
  const std::vector<PreviewCase> cases = {
      {"semicolons with decimal commas", "url;title;price\nhttps://site.test/;Home;12,50\nhttps://site.test/a;A;3\n",
       std::nullopt, {"url", "title", "price"}, {false, false, true}, true, ImportDelimiter::Semicolon, 0,
       Rows{{"https://site.test/", "Home", "12,50"}, {"https://site.test/a", "A", "3"}}},
      {"the same with commas splits the price", "url,title,price\nhttps://site.test/,Home,12,50\n", std::nullopt,
       {"url", "title", "price", "Column 4"}, {false, false, true, true}, true, ImportDelimiter::Comma, 0,
       Rows{{"https://site.test/", "Home", "12", "50"}}},
      {"no header when the first row holds a URL", "https://site.test/,4\nhttps://site.test/a,5\n", std::nullopt,
       {"Column 1", "Column 2"}, {false, true}, false, ImportDelimiter::Comma, 0,
       Rows{{"https://site.test/", "4"}, {"https://site.test/a", "5"}}},
      {"blank lines before the first line", "\n\n\na\tb\nhttps://site.test/\t1\n", std::nullopt, {"a", "b"},
       {false, true}, true, ImportDelimiter::Tab, 0, Rows{{"https://site.test/", "1"}}},
      {"short rows are padded", "a,b,c\nhttps://site.test/\nhttps://site.test/a,1,2\n", std::nullopt,
       {"a", "b", "c"}, {false, true, true}, true, ImportDelimiter::Comma, 0,
       Rows{{"https://site.test/", "", ""}, {"https://site.test/a", "1", "2"}}},
      {"records of empty cells are rows", ",,\n,,\n", std::nullopt, {"Column 1", "Column 2", "Column 3"},
       {false, false, false}, true, ImportDelimiter::Comma, std::nullopt, Rows{{"", "", ""}}},
      {"site paths without a start URL", "path\n/a\n/b\n", std::nullopt, {"path"}, {false}, true,
       ImportDelimiter::Comma, std::nullopt, Rows{{"/a"}, {"/b"}}},
      {"site paths against the start URL", "path\n/a\n/b\n", "https://site.test/blog/x", {"path"}, {false}, true,
       ImportDelimiter::Comma, 0, Rows{{"/a"}, {"/b"}}},
      {"a blank header cell is named by its place", "url, ,n\nhttps://site.test/, ,1\n", std::nullopt,
       {"url", "Column 2", "n"}, {false, false, true}, true, ImportDelimiter::Comma, 0,
       Rows{{"https://site.test/", " ", "1"}}},
      {"19 numbers in 20 cells", nineteen_of_twenty, std::nullopt, {"url", "n"}, {false, true}, true,
       ImportDelimiter::Comma, 0, {}},
      {"18 numbers in 20 cells", eighteen_of_twenty, std::nullopt, {"url", "n"}, {false, false}, true,
       ImportDelimiter::Comma, 0, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir.path() / "data.csv";
    write_text(file, c.text);
    auto p = read_import_preview(file.string(), c.start_url);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(names(*p), c.names);
    EXPECT_EQ(numeric(*p), c.numeric);
    EXPECT_EQ(p->has_header, c.header);
    EXPECT_EQ(p->delimiter, c.delimiter);
    EXPECT_EQ(p->url_column, c.url_column);
    if (!c.samples.empty()) {
      EXPECT_EQ(p->sample_rows, c.samples);
    }
  }
}

// The limit is the header and 100 data rows. The second column is numeric in exactly those rows;
// if all 500 were read, only 100 of 500 cells, 20%, would be numbers and the column would no
// longer count as numeric.
TEST(ImportPreview, ReadsOnlyTheFirst101Records) {
  TempDir dir;
  const auto file = dir.path() / "big.csv";
  // 100 data rows of numbers after the header, then 400 that are not.
  write_text(file, "url,n\n" + lines(100, "https://site.test/p,") + lines(400, "https://site.test/q,x"));
  auto p = read_import_preview(file.string(), std::nullopt);
  ASSERT_TRUE(p) << p.error();
  // The samples are fewer than the rows read: five are kept, although 100 rows decide the column
  // types.
  EXPECT_EQ(p->sample_rows.size(), 5u);
  EXPECT_EQ(p->sample_rows[0], (std::vector<std::string>{"https://site.test/p", "0"}));
  EXPECT_EQ(numeric(*p), (std::vector<bool>{false, true}));
}

TEST(ImportPreview, SpreadsheetsHaveNoDelimiter) {
  TempDir dir;
  // The upper-case extension has to be recognised as a workbook too.
  const auto file = dir.path() / "DATA.XLSX";
  // Needs python3 with the openpyxl module at this path; without them the command returns a
  // non-zero status and the test stops at the check below.
  const auto made = std::system(("/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.Workbook(); ws=wb.active; "
                                 "ws.append(['Page','Clicks']); ws.append(['https://site.test/',12]); "
                                 "ws.append(['https://site.test/a',3]); wb.save(sys.argv[1])\" " +
                                 file.string())
                                    .c_str());
  ASSERT_EQ(made, 0);
  auto p = read_import_preview(file.string(), std::nullopt);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->delimiter, std::nullopt);
  EXPECT_EQ(names(*p), (std::vector<std::string>{"Page", "Clicks"}));
  EXPECT_EQ(numeric(*p), (std::vector<bool>{false, true}));
  EXPECT_EQ(p->url_column, 0u);
}

// Each failure is one sentence, the path first where there is one, without
// the error's kind.
TEST(ImportPreview, FailuresSayWhatToDo) {
  TempDir dir;
  const auto empty = dir.path() / "empty.csv";
  write_text(empty, "");
  const auto blank = dir.path() / "blank.csv";
  write_text(blank, "\n\r\n\n");
  // In UTF-8 the byte 0xE9 starts a three-byte sequence, and the comma after it cannot continue
  // one, so the text is invalid. The empty first line puts the bad byte past the start of the
  // file.
  const auto latin1 = dir.path() / "latin1.csv";
  write_text(latin1, "\n caf\xe9,prix\nhttps://site.test/,1\n");
  const auto broken = dir.path() / "broken.xlsx";
  write_text(broken, "not a workbook");
  const auto locked = dir.path() / "locked.csv";
  write_text(locked, "url\nhttps://site.test/\n");
  ::chmod(locked.c_str(), 0);
  // Root can read a file whatever its mode, so the permission message is only checked for other
  // users.
  const bool root = ::geteuid() == 0;

  const std::string d = dir.path().string();
  // A folder gets the same answer as a path that does not exist.
  EXPECT_EQ(read_import_preview(d, std::nullopt).error(), d + " does not exist: choose the file to import");
  EXPECT_EQ(read_import_preview(d + "/none.csv", std::nullopt).error(),
            d + "/none.csv does not exist: choose the file to import");
  // A file of nothing but line ends has no rows, just like one of zero bytes.
  for (const auto& f : {empty, blank})
    EXPECT_EQ(read_import_preview(f.string(), std::nullopt).error(),
              f.string() + " has no rows: export the file with one row per URL and import it again");
  EXPECT_EQ(read_import_preview(latin1.string(), std::nullopt).error(),
            "cannot read " + latin1.string() + ": stream did not contain valid UTF-8");
  // The wording for a damaged workbook is left open; it only has to be non-empty and free of the
  // kind prefixes listed below.
  const auto workbook = read_import_preview(broken.string(), std::nullopt);
  ASSERT_FALSE(workbook);
  EXPECT_FALSE(workbook.error().empty());
  for (const char* kind : {"NotFound", "InvalidInput", "Conflict", "Io", "Storage", "Network", "Config", "Render",
                           "Plugin", "Internal"})
    EXPECT_FALSE(workbook.error().starts_with(std::string(kind) + ": ")) << workbook.error();
  if (!root) {
    EXPECT_EQ(read_import_preview(locked.string(), std::nullopt).error(),
              locked.string() + " cannot be read (Permission denied): choose a CSV, TSV or XLSX file");
  }
}

}  // namespace
}  // namespace brinvalk::backend::testing
