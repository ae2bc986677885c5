/*
 * Writes tables with write_table or an XlsxBook and reads the saved files back through other
 * readers: openpyxl, LibreOffice, the project's own workbook reader, or check_saved_package for
 * raw packages. Tests on the Xlsx fixture need openpyxl and are skipped without it; the plain TEST
 * cases make their own TempDir and do without it. Expected values are mostly whole dumps, so a
 * change in sheet names, freeze, filter, widths or cell types shows up as a text difference. Tests
 * that change process-wide state (locale, file size limit, signal action) put it back before their
 * first ASSERT, which would leave the function early.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <zip.h>

#include <clocale>
#include <limits>

#include "brinvalk/core/sheets/workbook.hpp"
#include "brinvalk/export/xlsx.hpp"
#include "golden_table.hpp"
#include "temp_dir.hpp"
#include "writers/xlsx_check.hpp"
#include "xlsx_oracle.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace brinvalk::exports::writers;

namespace {

std::vector<Row> numbered_rows(int n) {
  std::vector<Row> rows;
  // Row i carries i both in the URL and as the number, so a lost, repeated or misplaced row is
  // visible in a dump.
  for (int i = 1; i <= n; ++i) rows.push_back(Row{std::string("https://a.test/" + std::to_string(i)), std::int64_t{i}});
  return rows;
}

class Xlsx : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the tests need no check of
  // their own.
  void SetUp() override {
    if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  }
  TempDir dir;
};

}  // namespace

TEST_F(Xlsx, FullSheetsContinueUnderNumberedNames) {
  auto options = default_write_options();
  // The limit counts the header row: with 3, each sheet takes the header and two data rows, so
  // five rows spread as 2, 2 and 1.
  options.rows_per_sheet = 3;
  auto path = dir.file("t.xlsx");
  auto summary = write_table(prepared_table({"URL", "N"}, numbered_rows(5)), Format::Xlsx, path, options);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, (WriteSummary{5, 3}));
  EXPECT_EQ(openpyxl_dump(path),
            "sheet Export freeze=A2 filter=A1:B3 widths=A=18,B=8\n"
            "'URL'|'N'\n'https://a.test/1'|1\n'https://a.test/2'|2\n"
            "sheet Export (2) freeze=A2 filter=A1:B3 widths=A=18,B=8\n"
            "'URL'|'N'\n'https://a.test/3'|3\n'https://a.test/4'|4\n"
            "sheet Export (3) freeze=A2 filter=A1:B2 widths=A=18,B=8\n"
            "'URL'|'N'\n'https://a.test/5'|5\n");
}

TEST_F(Xlsx, CellsKeepTheirTypesAndLimits) {
  auto path = dir.file("cells.xlsx");
  std::vector<Row> rows;
  // 2^53 + 1 has no exact double, so 9007199254740993 reads back as 9007199254740992. NaN becomes
  // an empty cell, the control character is dropped, and "=1+1" keeps its text.
  rows.push_back(Row{true, std::int64_t{(1LL << 53) + 1}, 2.0, std::numeric_limits<double>::quiet_NaN(),
                     std::string("a\x01z"), std::monostate{}, std::string("=1+1")});
  // 40000 characters pass the limit of 32767 for one cell, so the text is cut there and the write
  // still succeeds. The row is shorter than the header, hence the None cells that follow it in the
  // dump.
  rows.push_back(Row{std::string(40000, 'x')});
  auto summary =
      write_table(prepared_table({"B", "I", "F", "NaN", "T", "E", "Formula"}, std::move(rows)), Format::Xlsx, path,
                  default_write_options());
  ASSERT_TRUE(summary) << summary.error().display();
  std::string dump = openpyxl_dump(path);
  EXPECT_NE(dump.find("True|9007199254740992|2|None|'az'|None|'=1+1'\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("'" + std::string(32767, 'x') + "'|None"), std::string::npos);
}

// The workbook library prints numbers with 16 significant digits: the largest
// floats would round past the largest double and read back as infinities.
TEST_F(Xlsx, ExtremeFiniteNumbersStayFinite) {
  auto path = dir.file("extremes.xlsx");
  const double max = std::numeric_limits<double>::max();
  // The largest double is 1.7976931348623157e308; 16 digits would round it up to
  // 1.797693134862316e308, which is past the range. The expected ...315e+308 is the value cut
  // toward zero instead.
  std::vector<Row> rows{Row{max, -max, std::numeric_limits<double>::denorm_min(), 1e308}};
  ASSERT_TRUE(write_table(prepared_table({"Max", "Lowest", "Tiny", "Big"}, std::move(rows)), Format::Xlsx, path,
                          default_write_options()));
  EXPECT_NE(openpyxl_dump(path).find("1.797693134862315e+308|-1.797693134862315e+308|5e-324|1e+308\n"),
            std::string::npos)
      << openpyxl_dump(path);
}

TEST_F(Xlsx, TablesShareABookWithUniqueNames) {
  // As with rows_per_sheet, the 3 includes the header: the first table's three rows need a second
  // sheet, "Report (2)".
  XlsxBook book(3);
  ASSERT_TRUE(add_table_to_book(book, "Report", prepared_table({"A"}, {Row{std::int64_t{1}}, Row{std::int64_t{2}},
                                                                        Row{std::int64_t{3}}})));
  // Sheet names are compared without case, so "report" clashes with "Report" and, as (2) is taken
  // too, becomes "report (3)".
  ASSERT_TRUE(add_table_to_book(book, "report", prepared_table({"A"}, {})));
  // Without headers the first row stays empty, which the dump shows as None, and the data starts
  // in row 2.
  ASSERT_TRUE(add_table_to_book(book, std::string(31, 'L'), prepared_table({}, {Row{std::string("x")}})));
  // A name may have 31 characters. The suffix " (2)" takes four of them, so the repeated name is
  // shortened to 27 letters before it is added.
  ASSERT_TRUE(add_table_to_book(book, std::string(31, 'L'), prepared_table({"A"}, {})));
  auto path = dir.file("book.xlsx");
  ASSERT_TRUE(save_book(std::move(book), path));
  EXPECT_EQ(openpyxl_dump(path),
            "sheet Report freeze=A2 filter=A1:A3 widths=A=8\n'A'\n1\n2\n"
            "sheet Report (2) freeze=A2 filter=A1:A2 widths=A=8\n'A'\n3\n"
            // no rows: a header and no filter
            "sheet report (3) freeze=A2 filter=None widths=A=8\n'A'\n"
            // no headers: no header row, no freeze, no filter
            "sheet " + std::string(31, 'L') + " freeze=None filter=None widths=\nNone\n'x'\n"
            "sheet " + std::string(27, 'L') + " (2) freeze=A2 filter=None widths=A=8\n'A'\n");
}

TEST_F(Xlsx, EmptyBookSavesOneSheetAndFailedBookLeavesNoFile) {
  auto path = dir.file("empty.xlsx");
  ASSERT_TRUE(save_book(XlsxBook(0), path));
  EXPECT_EQ(openpyxl_dump(path), "sheet Sheet1 freeze=None filter=None widths=\n");

  auto failing = dir.file("failing.xlsx");
  // The source fails after it has delivered a row, so the error arrives when the export is already
  // under way.
  auto source = make_source([](RowSink& sink) -> core::Status {
    if (auto st = sink.write_row(Row{std::int64_t{1}}); !st) return st;
    return core::unexpected(core::CoreError::storage("gone"));
  });
  auto r = write_table(ExportTable{{"n"}, std::move(source)}, Format::Xlsx, failing, default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: gone");
  // Looks at the whole folder and not just at failing.xlsx, so a partial file left under another
  // name is caught too.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "empty.xlsx") << "left behind: " << e.path();
}

TEST_F(Xlsx, ColumnWidthsComeFromHeadersAndFirstRows) {
  std::vector<Row> rows;
  for (int i = 0; i < 600; ++i) {
    // Row 0 holds a 100-character text, which is capped at width 60. The 70-character text in row
    // 550 lies beyond the rows that are measured, so its column keeps the minimum of 8.
    rows.push_back(Row{std::string("a"), std::string(i == 0 ? 100 : 1, 'y'), false,
                       std::string(i == 550 ? 70 : 1, 'z')});
  }
  auto path = dir.file("w.xlsx");
  ASSERT_TRUE(write_table(prepared_table({"ID", "Long", "Ten chars!", "Late"}, std::move(rows)), Format::Xlsx, path,
                          default_write_options()));
  std::string dump = openpyxl_dump(path);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "sheet Export freeze=A2 filter=A1:D601 widths=A=8,B=60,C=13,D=8");
}

TEST_F(Xlsx, ColumnLimits) {
  // Too many headers make the export fail, whereas the data row further down, just as wide, is cut
  // at the sheet's 16384 columns and saved.
  std::vector<std::string> headers(20000, "h");
  auto r = write_table(prepared_table(headers, {}), Format::Xlsx, dir.file("wide.xlsx"), default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().substr(0, 6), "xlsx: ");

  Row wide(20000, Cell{std::int64_t{7}});
  auto path = dir.file("cells.xlsx");
  ASSERT_TRUE(write_table(prepared_table({"h"}, {wide}), Format::Xlsx, path, default_write_options()));
  std::string dump = openpyxl_dump(path);
  // The search starts before the final line feed, so it finds the one that ends the previous line
  // and leaves just the last row.
  std::string last = dump.substr(dump.rfind('\n', dump.size() - 2) + 1);
  std::size_t sevens = 0;
  for (std::size_t at = 0; (at = last.find('7', at)) != std::string::npos; ++at) ++sevens;
  EXPECT_EQ(sevens, 16384u);
  EXPECT_EQ(last.find("None"), std::string::npos);
}

// Spreadsheets read "_xHHHH_" as the character U+HHHH: a text's own such
// sequences come back as written, and a carriage return as itself.
TEST(XlsxText, EscapeSequencesReadBackAsWritten) {
  TempDir dir;
  // The second-to-last text has lower-case hex digits, and the third already looks like an escaped
  // escape. The last would come to 32773 characters, over the limit of 32767.
  const std::vector<std::string> texts = {"_x0041_", "a\rb", "_x005F_x0041_", "x_x000d_y",
                                          std::string(32766, 'a') + "_x0041_"};
  std::vector<Row> rows;
  for (const auto& t : texts) rows.push_back(Row{t});
  auto path = dir.file("escapes.xlsx");
  ASSERT_TRUE(write_table(prepared_table({"_x0042_"}, std::move(rows)), Format::Xlsx, path, default_write_options()));
  auto book = core::sheets::open_workbook_as(path, core::sheets::WorkbookFormat::Xlsx);
  ASSERT_TRUE(book) << book.error();
  auto cells = (*book)->read_cells(0);
  ASSERT_TRUE(cells) << cells.error();
  std::vector<std::string> read;
  // std::get throws if a cell came back as anything but text, which fails the test.
  for (const auto& c : *cells) read.push_back(std::get<std::string>(c.value));
  // The last text is cut before the escape that would pass the cell's limit.
  EXPECT_EQ(read, (std::vector<std::string>{"_x0042_", texts[0], texts[1], texts[2], texts[3], std::string(32766, 'a')}));
}

TEST(SheetName, MakesValidNames) {
  EXPECT_EQ(sheet_name("Crawl summary"), "Crawl summary");
  // Characters a sheet name may not hold each become an underscore; quotes and spaces at either
  // end are removed instead.
  EXPECT_EQ(sheet_name("Redirects: 3xx/4xx"), "Redirects_ 3xx_4xx");
  EXPECT_EQ(sheet_name(" 'Links' "), "Links");
  // Excel reserves the name "History" in any case, so it gets an underscore.
  EXPECT_EQ(sheet_name("History"), "History_");
  EXPECT_EQ(sheet_name("hIsToRy"), "History_");
  EXPECT_EQ(sheet_name("'''"), "Sheet");
  // The 32 characters are cut to 31 first, which leaves the quote at the end; it is then trimmed,
  // giving 30. Trimming before the cut would leave a name ending in a quote.
  EXPECT_EQ(sheet_name(std::string(30, 'a') + "'b"), std::string(30, 'a'));
}

// LibreOffice as a second reader; slow to start (a few seconds), so one test.
TEST(LibreOffice, OpensSplitWorkbookWithTypedCells) {
  if (!have_soffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  TempDir dir;
  auto options = default_write_options();
  options.rows_per_sheet = 3;
  std::vector<Row> rows = numbered_rows(4);
  // As the fifth row it lands alone on the third sheet, whose header is padded with empty fields
  // to its five columns. A formula would show in the CSV as 2, so "=1+1" proves that the cell is
  // text; openpyxl prints both alike.
  rows.push_back(Row{std::string("=1+1"), 2.5, true, std::numeric_limits<double>::quiet_NaN(),
                     std::string("x_x000D_y")});
  auto path = dir.file("t.xlsx");
  ASSERT_TRUE(write_table(prepared_table({"URL", "N"}, std::move(rows)), Format::Xlsx, path, options));
  std::string log = soffice_to_csv({path}, dir.path());
  EXPECT_EQ(read_file(dir.file("t-Export.csv")), "URL,N\nhttps://a.test/1,1\nhttps://a.test/2,2\n") << log;
  EXPECT_EQ(read_file(dir.file("t-Export (2).csv")), "URL,N\nhttps://a.test/3,3\nhttps://a.test/4,4\n");
  EXPECT_EQ(read_file(dir.file("t-Export (3).csv")), "URL,N,,,\n=1+1,2.5,TRUE,,x_x000D_y\n");
}

TEST_F(Xlsx, GoldenTableReadsBack) {
  auto path = dir.file("table.xlsx");
  auto summary = write_table(golden::golden_table(), Format::Xlsx, path, default_write_options());
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, (WriteSummary{5, 1}));
  EXPECT_EQ(openpyxl_dump(path), read_file(golden::kDir + "table.xlsx.txt"));
}

// The library's temporary files fail to grow (a full temporary folder; here
// the file size limit): the export fails and leaves no workbook, where it
// used to save one with its sheet cut short and report every row written.
TEST(XlsxTemporaryData, FailedWritesFailTheExport) {
  TempDir dir;
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i)
    rows.push_back(Row{std::string("https://a.test/section/page-" + std::to_string(i)), std::int64_t{i}});
  struct sigaction ignore {}, old_action {};
  // By default SIGXFSZ ends the process when a file passes the limit. Ignored, it lets the write
  // fail with an error that the export can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Lowers only the soft limit, which an unprivileged process may raise again afterwards. The size
  // lies between the two amounts, so the temporary data hits it and not the workbook.
  small.rlim_cur = 1 << 20;  // the rows' sheet data is about 3 MB, the saved workbook well below 1 MB
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = write_table(prepared_table({"URL", "N"}, std::move(rows)), Format::Xlsx, dir.file("big.xlsx"),
                       default_write_options());
  // Restored before the assertions, since the limit holds for every file the process writes, those
  // of later tests included.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  ASSERT_FALSE(r) << "saved as complete";
  EXPECT_NE(r.error().display().find("temporary data in"), std::string::npos) << r.error().display();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A device is written in place, with nothing to read back.
  EXPECT_TRUE(write_table(prepared_table({"URL"}, {}), Format::Xlsx, "/dev/null", default_write_options()));
}

TEST(XlsxTemporaryData, PackageWithAPartCutShortIsRefused) {
  TempDir dir;
  // Builds a package whose a.xml is whole and whose b.xml holds the given text. ZIP_TRUNCATE lets
  // a later call reuse a file name.
  auto make = [&](const std::string& name, const std::string& second) {
    auto path = dir.file(name);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (auto [member, text] : {std::pair<std::string, std::string>{"a.xml", "<a/>\n"}, {"b.xml", second}}) {
      // The last argument hands the buffer to libzip, which releases it with free, so it must come
      // from malloc. The copy is also needed because the data is read at zip_close, after the
      // loop's strings are gone.
      zip_source_t* src = zip_source_buffer(z, strdup(text.c_str()), text.size(), 1);
      zip_file_add(z, member.c_str(), src, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return path;
  };
  // Line ends after the closing tag, whether "\n" or "\r\n", do not make a part incomplete.
  EXPECT_TRUE(check_saved_package(make("whole.xlsx", "<b>x</b>\r\n"), "out.xlsx"));
  // One part breaks off inside its closing tag, the other has no content at all.
  for (const std::string cut : {"<b>x</", ""}) {
    auto r = check_saved_package(make("cut.xlsx", cut), "out.xlsx");
    ASSERT_FALSE(r) << "accepted: '" << cut << "'";
    // The message must begin with this text, and it names the part and the path passed as second
    // argument, not the file that was read.
    EXPECT_EQ(r.error().message.rfind("cannot write out.xlsx: its part b.xml came out incomplete", 0), 0u)
        << r.error().display();
  }
}

// The library prints numbers and column widths with printf, which follows the
// process locale: Qt sets it from the environment, and under de_DE the sheet
// held "2,5", which readers take for no number (openpyxl fails on the width).
TEST_F(Xlsx, NumbersAreWrittenTheSameUnderAnyProcessLocale) {
  // Copied into a string because the next setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  auto path = dir.file("de.xlsx");
  auto summary = write_table(prepared_table({"Ratio"}, {Row{2.5}, Row{-0.125}}), Format::Xlsx, path,
                             default_write_options());
  // Set back before the checks, so that neither a failed assertion nor a later test runs on with
  // the German locale.
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(openpyxl_dump(path), "sheet Export freeze=A2 filter=A1:A3 widths=A=10\n'Ratio'\n2.5\n-0.125\n");
}
