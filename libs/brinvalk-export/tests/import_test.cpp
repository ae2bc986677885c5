/*
 * Checks how a file to import becomes rows of text, and how its URL column and its numbers are
 * then read. Small builders make the input: literal bytes written to a temporary directory, stored
 * fixture files, a zip built in place, or a stream that makes its bytes on demand. Path-based
 * input goes through read_table_file and collect_rows, while in-memory input enters at
 * delimited_rows or goes straight to find_url_column as rows. The two LibreOffice tests run on
 * stored files, so the later one covers the whole path from a file to a chosen column.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

#include "brinvalk/export/import/numbers.hpp"
#include "brinvalk/export/import/table.hpp"
#include "brinvalk/export/import/url_column.hpp"
#include "brinvalk/export/table.hpp"
#include "temp_dir.hpp"

using namespace brinvalk;
using namespace brinvalk::exports::import;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<Row>;

fs::path fixture(const std::string& name) { return fs::path(BRINVALK_TEST_DATA) / "import" / name; }

// Binary mode keeps the carriage returns and line feeds exactly as the test spells them. The
// stream is a temporary, so it is closed at the end of its statement and the bytes can be read by
// the time the path is returned.
fs::path write(const TempDir& dir, const std::string& name, std::string_view bytes) {
  auto p = dir.file(name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// A failed read is recorded without stopping the test and comes back as no rows, since a helper
// that returns a value cannot use the ASSERT macros. A caller that indexes the result must
// therefore check its size first.
Rows all_rows(const fs::path& path, Delimiter d = Delimiter::Comma) {
  auto table = read_table_file(path, d);
  EXPECT_TRUE(table) << path << ": " << (table ? "" : table.error().display());
  if (!table) return {};
  auto rows = collect_rows(*table);
  EXPECT_TRUE(rows) << path;
  return rows ? *rows : Rows{};
}

// A header, then the URL rows, then the rows without a URL. The order matters where the sample is
// cut: urls_then(80, 200) holds 80 URLs in 280 data rows, about 29 %, yet its first 100 data rows
// hold 80 of 100.
Rows urls_then(std::size_t urls, std::size_t others) {
  Rows rows{{"Page", "Clicks"}};
  for (std::size_t i = 0; i < urls + others; ++i)
    rows.push_back({i < urls ? "https://site.test/" + std::to_string(i) : "(not set)", "1"});
  return rows;
}

}  // namespace

TEST(ImportDelimiter, CountsOutsideQuotesOnTheFirstNonBlankLine) {
  // Equal counts are settled by a fixed preference. "a,b;c" has one comma and one semicolon and
  // gives the comma; "a;b\tc" has one semicolon and one tab and gives the semicolon. Text with no
  // delimiter at all falls back to the comma.
  const std::vector<std::pair<std::string, Delimiter>> cases = {
      {";;", Delimiter::Semicolon},
      {"a,b;c", Delimiter::Comma},
      {"a;b\tc", Delimiter::Semicolon},
      {"a\tb\tc,d", Delimiter::Tab},
      {"\"x;y;z\",a,b", Delimiter::Comma},
      {"", Delimiter::Comma},
      {"  \n\t \r\n", Delimiter::Comma},
      {" \t \r\nurl;clicks\r\n", Delimiter::Semicolon},
      // Lines ended by a carriage return alone: the commas of later lines do not count.
      {"url;title\rhttps://s.test/1;a, b, c\rhttps://s.test/2;d, e, f\r", Delimiter::Semicolon},
      {" \r\ta\tb\rx,y,z,w", Delimiter::Tab},
      {"plain", Delimiter::Comma},
      // A quoted header cell holding a line break: the rest of its record counts.
      {"\"Landing page\n(full URL)\";Sessions;Bounce\nhttps://s.test/;1,5;2\n", Delimiter::Semicolon},
      {"\"Page\r\nURL\"\tClicks\tViews, all\r\nhttps://s.test/\t3\t4\r\n", Delimiter::Tab},
      {"\"a\"\"\rb\";c;d\re,f,g,h,i", Delimiter::Semicolon},
      {"\xEF\xBB\xBF\"Page\nURL\";Clicks\nhttps://s.test/;1\n", Delimiter::Semicolon},
      // A quote inside a field opens none: the line ends the record.
      {"5\" screens;a\nb\" x\tc\td\te", Delimiter::Comma},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(detect_delimiter(text), want) << text;
}

TEST(ImportTable, DelimitedTextRules) {
  // A byte-order mark before a quoted first field, a quoted line break, an
  // empty line, invalid UTF-8, a later U+FEFF that stays, rows of any length.
  auto table = delimited_rows(std::string("\xEF\xBB\xBF\"url\";\"a\"\"b\"\r\n"
                                          "\"line\nbreak\";x\r"
                                          "\n"
                                          "\xFF;\xEF\xBB\xBFkeep;3\n"
                                          "\xEF\xBB\xBF" "later\n"),
                              Delimiter::Semicolon);
  auto rows = collect_rows(table);
  ASSERT_TRUE(rows);
  // The doubled quote reads as one quote, and the byte 0xFF, which cannot occur in UTF-8, comes
  // back as U+FFFD. Rows keep their own lengths, here 2, 2, 3 and 1 cells, and are not padded to
  // the header's.
  EXPECT_EQ(*rows, (Rows{{"url", "a\"b"},
                         {"line\nbreak", "x"},
                         {"\xEF\xBF\xBD", "\xEF\xBB\xBFkeep", "3"},
                         {"\xEF\xBB\xBFlater"}}));
  // The table is read once: the first collection used it up, and a second one succeeds with no
  // rows instead of failing or starting over.
  auto again = collect_rows(table);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// Bytes made as they are read: a record larger than any test wants on disk.
class GeneratedText : public std::streambuf {
 public:
  // The first read area is the head itself. Its pointers are taken from the member after the move,
  // and they point into this object, so it must stay where it was built while it is being read.
  GeneratedText(std::string head, std::size_t filler) : head_(std::move(head)), left_(filler) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  // Called when the current read area is used up. It refills the same 64 KiB chunk with 'x' until
  // the filler is spent, so the text can be far larger than the memory it takes. A filler of 65537
  // bytes arrives as one chunk of 65536 and one of 1. The filler has no line break or quote, so it
  // can end neither a record nor a quoted field.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const std::size_t n = std::min(left_, chunk_.size());
    std::fill_n(chunk_.data(), n, 'x');
    left_ -= n;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    // The contract of underflow is to return the current character without consuming it;
    // to_int_type keeps a character's value apart from the end-of-file value.
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string head_;
  // Filler bytes still to be handed out; zero means the end of the stream.
  std::size_t left_;
  std::array<char, 1 << 16> chunk_{};
};

// The base class is built before the member buffer, so it starts with a null buffer and gets the
// real one in the constructor body. Setting it there also clears the error state that a null
// buffer leaves on the stream.
struct GeneratedStream : std::istream {
  GeneratedStream(std::string head, std::size_t filler) : std::istream(nullptr), buf(std::move(head), filler) {
    rdbuf(&buf);
  }
  GeneratedText buf;
};

// A record past the bound (no line break to the end, or a quote left open)
// fails the read after the rows before it, and is not held meanwhile.
TEST(ImportTable, RecordPastTheBoundIsRefused) {
  // The text that opens the third record, and the error it must lead to. With nothing there, the
  // record is a run of 'x' without end; with a quote, the same run lies inside a field that never
  // closes, and the error names the line where it opened.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "record 3 (line 3) is larger than 64 MiB"},
      {"\"", "quoted field opened at line 3 is never closed"},
  };
  for (const auto& [open, error] : cases) {
    // One filler byte more than the bound is enough to pass it even when the third record has no
    // opening quote.
    auto table = delimited_rows(
        std::make_unique<GeneratedStream>("url,visits\nhttp://a.test/,3\n" + open, kMaxRecordBytes + 1),
        Delimiter::Comma);
    for (const Row& want : {Row{"url", "visits"}, Row{"http://a.test/", "3"}}) {
      auto row = table.next_row();
      // Two checks: that the read did not fail, and that it gave a row.
      ASSERT_TRUE(row && *row) << open;
      EXPECT_EQ(**row, want);
    }
    auto cut = table.next_row();
    ASSERT_FALSE(cut) << open;
    EXPECT_EQ(cut.error().message, error);
  }
}

TEST(ImportTable, KindOfFileByExtension) {
  TempDir dir;
  const std::string text = "url\thttps://a.test/\n";
  // Delimited text: not a spreadsheet extension, whatever the bytes.
  for (const char* name : {"data.xlsx.txt", "noextension", ".xlsx", "data.csv"}) {
    auto rows = all_rows(write(dir, name, text), Delimiter::Tab);
    EXPECT_EQ(rows, (Rows{{"url", "https://a.test/"}})) << name;
  }
  // The extension is compared without regard to case. A name that is nothing but ".xlsx" counts as
  // having no extension, the way std::filesystem splits names that start with a dot.
  EXPECT_TRUE(is_spreadsheet_path("DATA.XLSX"));
  EXPECT_TRUE(is_spreadsheet_path("a.xlsm"));
  EXPECT_FALSE(is_spreadsheet_path(".xlsx"));
  EXPECT_FALSE(is_spreadsheet_path("a.xlam"));
  // A spreadsheet extension on text is the workbook reader's error.
  auto fake = read_table_file(write(dir, "fake.XLSX", text), Delimiter::Comma);
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.error().kind, core::ErrorKind::Parse);
  // A file that cannot be opened is an Io error, while one that opens but does not hold what its
  // extension promises is a Parse error.
  auto missing = read_table_file(dir.file("missing.csv"), Delimiter::Comma);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}

// A workbook whose data sheet is too large to hold, beside a small notes
// sheet: importing the notes alone would pass for the whole file.
TEST(ImportTable, SheetTooLargeToHoldFailsTheFile) {
  TempDir dir;
  const auto path = dir.file("big.ods");
  const std::string cell =
      R"(<table:table-cell office:value-type="string"><text:p>https://a.test/</text:p></table:table-cell>)";
  // The repeat attributes make a tiny file describe a huge sheet: 1000000 rows of 15 cells are
  // 15000000 cells, over the limit of 10000000 named in the error.
  const std::string content =
      R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
      R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
      R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
      R"(<table:table table:name="Pages"><table:table-row table:number-rows-repeated="1000000">)"
      R"(<table:table-cell office:value-type="string" table:number-columns-repeated="15"><text:p>1</text:p>)"
      R"(</table:table-cell></table:table-row></table:table><table:table table:name="Notes"><table:table-row>)" +
      cell + "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The final 0 leaves the buffer with the caller. libzip reads it when the archive is closed, so
  // the content string must live until zip_close returns.
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  ASSERT_GE(zip_file_add(z, "content.xml", src, ZIP_FL_OVERWRITE), 0);
  // Closing is what writes the archive to disk, so it must succeed before the file is read back.
  ASSERT_EQ(zip_close(z), 0);

  auto table = read_table_file(path, Delimiter::Comma);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().kind, core::ErrorKind::Parse);
  EXPECT_EQ(table.error().message,
            "Pages: content.xml: the workbook holds more than 10000000 cells: save the sheet as CSV, or split it, and "
            "import that");
}

TEST(ImportTable, WorkbooksMadeByLibreOfficeGiveTypedCellsAsText) {
  // Whole numbers without a point, decimals shortest, text as stored; a date
  // as its serial number (2024-05-02 is day 45414), except in ODS, which
  // stores it as text.
  const Row header = {"Page", "Clicks", "Position", "CTR", "Updated"};
  // Both dates move together: the last row is 15 days after the first, 45414 to 45429 as serial
  // numbers and 2024-05-02 to 2024-05-17 as text.
  for (const auto& [name, first_date, last_date] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"pages.xlsx", "45414", "45429"}, {"pages.xls", "45414", "45429"}, {"pages.ods", "2024-05-02", "2024-05-17"}}) {
    auto rows = all_rows(fixture(name));
    // The header and 100 data rows. This has to stop the test on a mismatch, because rows[100] is
    // read below.
    ASSERT_EQ(rows.size(), 101u) << name;
    EXPECT_EQ(rows[0], header) << name;
    EXPECT_EQ(rows[1], (Row{"https://shop.test/p/1", "10", "1.25", "12,5 %", first_date})) << name;
    EXPECT_EQ(rows[100], (Row{"(not set)", "1000", "100.25", "12,5 %", last_date})) << name;
  }
  for (const auto& [name, d] : std::vector<std::pair<std::string, Delimiter>>{
           {"pages.csv", Delimiter::Comma}, {"pages.tsv", Delimiter::Tab}}) {
    auto rows = all_rows(fixture(name), d);
    ASSERT_EQ(rows.size(), 101u) << name;
    EXPECT_EQ(rows[0], header) << name;
    EXPECT_EQ(rows[1], (Row{"https://shop.test/p/1", "10", "1.25", "12,5 %", "2024-05-02"})) << name;
  }
}

TEST(ImportUrlColumn, ChoiceByShare) {
  auto always = [](std::string_view) { return true; };
  auto nonempty = [](std::string_view c) { return !c.empty(); };
  // Four filled cells of five are exactly 0.8, which is enough: the bound is inclusive.
  const Rows five = {{"x"}, {"x"}, {"x"}, {"x"}, {""}};
  EXPECT_EQ(best_column_by_share(five, 0, 1, nonempty), (std::pair<std::size_t, double>{0, 0.8}));
  Rows ninety_nine(99, Row{""});
  // 79 of 99 is about 0.798. It would round to 80 % but is still refused, so the share must be
  // compared unrounded.
  for (std::size_t i = 0; i < 79; ++i) ninety_nine[i] = {"x"};
  EXPECT_FALSE(best_column_by_share(ninety_nine, 0, 1, nonempty));
  // Both columns have a share of 1.0, and the tie goes to the one further right. The two numbers
  // are a half-open range of columns, so 0 and 2 cover columns 0 and 1.
  EXPECT_EQ(best_column_by_share({{"a", "b"}}, 0, 2, always), (std::pair<std::size_t, double>{1, 1.0}));
  // Column 0 at 0.9 beats column 3 at 0.85, and the other way round.
  Rows rows(20, Row{"", "", "", ""});
  for (std::size_t i = 0; i < 18; ++i) rows[i][0] = "x";
  for (std::size_t i = 0; i < 17; ++i) rows[i][3] = "x";
  EXPECT_EQ(best_column_by_share(rows, 0, 4, nonempty)->first, 0u);
  for (auto& r : rows) std::swap(r[0], r[3]);
  EXPECT_EQ(best_column_by_share(rows, 0, 4, nonempty)->first, 3u);
  // Short rows fail; an empty range or sample gives nothing.
  EXPECT_FALSE(best_column_by_share({{"x"}, {}}, 0, 1, nonempty));
  EXPECT_FALSE(best_column_by_share({{"x"}}, 1, 1, always));
  EXPECT_FALSE(best_column_by_share({}, 0, 3, always));
}

TEST(ImportUrlColumn, CellTests) {
  EXPECT_TRUE(is_absolute_url(" HTTPS://Site.test/a "));
  EXPECT_TRUE(is_absolute_url("http://x.test"));
  for (const char* no : {"", "http:/", "https://", "ftp://site.test/", "site.test/a", "//site.test/a", "/a"})
    EXPECT_FALSE(is_absolute_url(no)) << no;
  EXPECT_TRUE(is_site_path("/"));
  EXPECT_TRUE(is_site_path("  /shop/a"));
  // Two leading slashes name another host, not a path on the site.
  EXPECT_FALSE(is_site_path("//cdn.test/a"));
  EXPECT_FALSE(is_site_path("shop/a"));
}

TEST(ImportUrlColumn, FindsTheColumnOrSaysWhatToDo) {
  const std::string no_rows = "parse: the file has no data rows: add one row per URL";
  const std::string no_column =
      "parse: no URL column found: no column has at least 80% of its cells as absolute http(s) URLs or site paths "
      "starting with '/'; choose the URL column yourself or export the file with a column of full URLs";
  EXPECT_EQ(find_url_column({}, std::nullopt).error().display(), no_rows);
  EXPECT_EQ(find_url_column({{"Page", "Clicks"}}, std::nullopt).error().display(), no_rows);
  EXPECT_EQ(find_url_column({{}}, std::nullopt).error().display(), no_rows);

  auto header = find_url_column({{"Page", "Clicks"}, {"https://a.test/1", "3"}, {"https://a.test/2", "4"}}, {});
  ASSERT_TRUE(header);
  // The fields are the column index, the share of sampled rows that matched, and whether the
  // column holds site paths instead of full URLs.
  EXPECT_EQ(*header, (UrlColumn{0, 1.0, false}));
  // A first row with a URL is data; both URL columns full: the right one.
  auto no_header = find_url_column({{"https://a.test/1", "https://b.test/1"}, {"x", "https://b.test/2"}}, {});
  // Column 0 has a URL in one of two rows, a share of 0.5, and drops out; column 1 has two of two.
  EXPECT_EQ(*no_header, (UrlColumn{1, 1.0, false}));
  auto both = find_url_column({{"a", "b"}, {"https://a.test/", "https://b.test/"}}, {});
  EXPECT_EQ(both->index, 1u);

  // Blank records (",," as spreadsheets write an emptied row) are no sample:
  // they left three URLs of five rows short of 80 %.
  auto blanks = find_url_column(
      {{"Page", "Clicks"}, {"https://a.test/1", "3"}, {"", ""}, {"https://a.test/2", "4"}, {" ", "\t"}, {}}, {});
  ASSERT_TRUE(blanks) << blanks.error().display();
  // Three of the five data rows are blank and leave the sample, so the share is two of two, not
  // two of five.
  EXPECT_EQ(*blanks, (UrlColumn{0, 1.0, false}));
  EXPECT_EQ(find_url_column({{"Page", "Clicks"}, {"", ""}, {" "}}, std::nullopt).error().display(), no_rows);

  EXPECT_EQ(find_url_column(urls_then(80, 20), {})->share, 0.8);
  EXPECT_EQ(find_url_column(urls_then(79, 21), {}).error().display(), no_column);
  // Only the first 100 rows after the header count.
  EXPECT_TRUE(find_url_column(urls_then(80, 200), {}));

  // Four of the five cells are site paths, since "//cdn.test/x" does not count: a share of 0.8,
  // just enough. Paths need a start URL to become full URLs, so the same rows fail without one,
  // fail with one that lacks its scheme, and pass with a valid one.
  const Rows paths = {{"Path"}, {"/a"}, {"/b"}, {"//cdn.test/x"}, {"/c"}, {"/d"}};
  EXPECT_EQ(find_url_column(paths, std::nullopt).error().display(),
            "parse: column 0 holds site paths but the crawl start URL is unknown: import a file of full URLs or "
            "choose the URL column");
  EXPECT_EQ(find_url_column(paths, std::string_view("shop.test")).error().display(),
            "parse: invalid crawl start URL 'shop.test': expected an absolute http(s) URL");
  EXPECT_EQ(*find_url_column(paths, std::string_view("https://shop.test/")), (UrlColumn{0, 0.8, true}));
  EXPECT_EQ(find_url_column({{"Path"}, {"//a"}, {"//b"}}, std::string_view("https://shop.test/")).error().display(),
            no_column);
}

TEST(ImportUrlColumn, LibreOfficeFilesOfEveryKind) {
  for (const char* ext : {"csv", "tsv", "xlsx", "xls", "ods"}) {
    const Delimiter d = std::string(ext) == "tsv" ? Delimiter::Tab : Delimiter::Comma;
    auto pages = find_url_column(all_rows(fixture(std::string("pages.") + ext), d), {});
    ASSERT_TRUE(pages) << ext << ": " << pages.error().display();
    EXPECT_EQ(*pages, (UrlColumn{0, 0.8, false})) << ext;
    auto pages79 = find_url_column(all_rows(fixture(std::string("pages79.") + ext), d), {});
    ASSERT_FALSE(pages79) << ext;
    EXPECT_TRUE(pages79.error().message.starts_with("no URL column found: ")) << ext;
    auto header = find_url_column(all_rows(fixture(std::string("header-only.") + ext), d), {});
    ASSERT_FALSE(header) << ext;
    EXPECT_EQ(header.error().message, "the file has no data rows: add one row per URL") << ext;
  }
}

TEST(ImportNumbers, ReadAndWrite) {
  // The flag says that the file writes decimals with a comma; an empty expected value means the
  // cell is not a number.
  struct Case {
    const char* cell;
    bool comma;
    std::optional<double> want;
  };
  // With a decimal comma, "1.234" is 1234 because its full stop sets off three digits, while "3.2"
  // and "1.2345" keep theirs as a decimal point, and so does "0.125", which starts with a zero.
  // "12.34.5" fits neither reading and is refused, but once a comma marks the decimals the full
  // stops go wherever they stand, so "1.234.5,6" is 12345.6. A percent sign is dropped without
  // dividing: " 45% " is 45. "1e999" is too large for a double and gives no value.
  for (const Case& c : std::vector<Case>{{"12,5 %", true, 12.5},
                                         {"12,5", false, std::nullopt},
                                         {"1.234,5", true, 1234.5},
                                         // A decimal comma's file may still write "3.2": only
                                         // full stops that group thousands are dropped.
                                         {"3.2", true, 3.2},
                                         {"12.5%", true, 12.5},
                                         {"0.125", true, 0.125},
                                         {"1.234", true, 1234},
                                         {"-12.345.678", true, -12345678},
                                         {"1.2345", true, 1.2345},
                                         {"12.34.5", true, std::nullopt},
                                         {"1.234.5,6", true, 12345.6},
                                         {" 45% ", false, 45},
                                         {"1e3", false, 1000},
                                         {"+2.5", false, 2.5},
                                         {"-3", false, -3},
                                         {"inf", false, std::nullopt},
                                         {"NaN", false, std::nullopt},
                                         {"1e999", false, std::nullopt},
                                         {"", false, std::nullopt},
                                         {"%", false, std::nullopt},
                                         {"1,234", false, std::nullopt},
                                         {"twelve", false, std::nullopt},
                                         {"0x10", false, std::nullopt}})
    EXPECT_EQ(parse_number_cell(c.cell, c.comma), c.want) << c.cell;

  // At most four decimals are written, without trailing zeros: 2.71828 becomes "2.7183" and 12.5
  // stays "12.5". A tiny negative value rounds to "0", with no minus sign left over, and infinity
  // and NaN become empty text.
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {12.5, "12.5"}, {3, "3"}, {2.71828, "2.7183"}, {100, "100"}, {0.00004, "0"}, {-0.00001, "0"},
           {-1.5, "-1.5"}, {0, "0"}, {std::numeric_limits<double>::infinity(), ""}, {std::nan(""), ""}})
    EXPECT_EQ(exports::float_text(value), text) << value;
}
