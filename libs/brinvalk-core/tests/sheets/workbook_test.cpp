#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <iterator>

#include "brinvalk/core/sheets/ooxml_text.hpp"
#include "brinvalk/core/sheets/workbook.hpp"

using namespace brinvalk::core::sheets;
namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::vector<std::string>>> sheets_of(const fs::path& path) {
  auto book = open_workbook_auto(path);
  EXPECT_TRUE(book) << path << ": " << (book ? "" : book.error());
  std::vector<std::vector<std::vector<std::string>>> out;
  if (!book) return out;
  for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i) {
    auto cells = (*book)->read_cells(i);
    EXPECT_TRUE(cells) << path << " sheet " << i;
    if (cells) out.push_back(used_range_rows(*cells));
  }
  return out;
}

}  // namespace

TEST(Workbooks, EveryFormatGivesTheSameCells) {
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile";
  const auto xlsx = sheets_of(dir / "book.xlsx");
  ASSERT_FALSE(xlsx.empty());
  for (const char* name : {"book.xls", "book.xlsb"}) EXPECT_EQ(sheets_of(dir / name), xlsx) << name;
  // A number, a date kept as its serial number, text as stored; the hidden
  // second sheet too.
  using Rows = std::vector<std::vector<std::string>>;
  ASSERT_EQ(xlsx.size(), 2u);
  EXPECT_EQ(xlsx[0], (Rows{{"URL", "Note", ""},
                           {"https://site.test/a", "42", ""},
                           {"  https://site.test/b  ", "45352", ""},
                           {"1", "http://site.test/c?x=1,2", "HTTPS://site.test/D"},
                           {"ftp://site.test/no", "https://site.test/a", ""}}));
  EXPECT_EQ(xlsx[1], (Rows{{"https://site.test/a", "https://site.test/hidden"}}));
}

// The XLS reader works on a copy in the temporary folder: a TMPDIR naming a
// file is an error of the import, not an exception.
TEST(Workbooks, XlsWithoutATemporaryFolderFailsWithAReason) {
  const fs::path file = fs::path(testing::TempDir()) / "tmpdir-is-a-file";
  { std::ofstream(file) << "x"; }
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", file.c_str(), 1);
  const fs::path book = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile/book.xls";
  auto opened = open_workbook_auto(book);
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot create a temporary file");
}

TEST(Workbooks, FormulaCellsGiveTheResultsTheFileKeeps) {
  // FreeXL passes formula cells over; the XLS reader takes their kept
  // results from the file, as the XLSX reader does.
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-export/tests/data/import";
  const auto xlsx = sheets_of(dir / "formulas.xlsx");
  using Rows = std::vector<std::vector<std::string>>;
  ASSERT_EQ(xlsx.size(), 1u);
  EXPECT_EQ(xlsx[0], (Rows{{"Page", "Clicks", "Doubled", "Many", "Ratio"},
                           {"https://shop.test/p/1", "5", "10", "1", "#DIV/0!"},
                           {"https://shop.test/p/2", "7", "14", "0", "3.5"}}));
  EXPECT_EQ(sheets_of(dir / "formulas.xls"), xlsx);
}

// A shared string longer than two BIFF records hold: FreeXL cannot read it,
// so the whole workbook was refused as a corrupted file.
TEST(Workbooks, XlsTextsLongerThanARecordReadWhole) {
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-export/tests/data/import";
  const auto xls = sheets_of(dir / "long-text.xls");
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "\u03A9";
  long_text += std::string(5000, 'a');
  for (int i = 0; i < 10; ++i) long_text += "\U0001F600";
  long_text += "end";
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(xls, (std::vector<Rows>{{{"Page", "Note"},
                                     {"https://shop.test/p/1", "before"},
                                     {"https://shop.test/p/2", long_text},
                                     {"https://shop.test/p/3", "after"}}}));
  EXPECT_EQ(sheets_of(dir / "long-text.xlsx"), xls);
}

// FreeXL gives date and time cells as texts of whole seconds, and a
// duration without its days: the serials come from the file (1.5, not 0.5).
TEST(Workbooks, XlsDatesAndTimesKeepTheirSerials) {
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-export/tests/data/import";
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(sheets_of(dir / "dates.xls"),
            (std::vector<Rows>{{{"Page", "Duration", "Time", "Updated", "Day"},
                                {"https://shop.test/p/1", "1.5", "0.1234", "45306.25000578703", "45306"}}}));
}

// FreeXL makes booleans and error codes integers: #N/A came in as 1.
TEST(Workbooks, XlsBooleansAndErrorsAreNoNumbers) {
  const fs::path dir = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-export/tests/data/import";
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(sheets_of(dir / "booleans.xls"),
            (std::vector<Rows>{{{"Page", "Yes", "No", "Error"}, {"https://shop.test/p/1", "true", "false", "#N/A"}}}));
}

TEST(Workbooks, UsedRangeRows) {
  using Rows = std::vector<std::vector<std::string>>;
  const std::vector<SheetCell> cells = {{2, 1, std::string("a")}, {2, 3, std::int64_t{-4}}, {4, 2, 2.5},
                                        {4, 3, true}, {5, 1, DateSerial{45414.5}}, {5, 2, CellError{"#N/A"}}};
  EXPECT_EQ(used_range_rows(cells),
            (Rows{{"a", "", "-4"}, {"", "", ""}, {"", "2.5", "true"}, {"45414.5", "#N/A", ""}}));
  // Past the padding limit, rows stop at their last cell.
  EXPECT_EQ(used_range_rows(cells, 2), (Rows{{"a", "", "-4"}, {}, {"", "2.5", "true"}, {"45414.5", "#N/A"}}));
  EXPECT_EQ(used_range_rows({{7, 16383, std::string("far")}, {1048575, 0, 3.0}}).size(), 1048569u);
  // Three cells spanning the whole grid's height and the padding width: no
  // padding (a padded grid would be a billion texts).
  const auto sparse = used_range_rows({{0, 0, std::string("a")}, {0, 1023, std::string("b")}, {1048575, 0, 1.0}});
  ASSERT_EQ(sparse.size(), 1048576u);
  EXPECT_EQ(sparse.front().size(), 1024u);
  EXPECT_TRUE(sparse[1].empty());
  EXPECT_EQ(sparse.back(), std::vector<std::string>{"1"});
  EXPECT_TRUE(used_range_rows({}).empty());
}

// FreeXL reads a directory entry's name, and a record's string, with the
// length they state, past their field: such files are refused before it
// reads them.
TEST(Workbooks, XlsWithAnUnsoundDirectoryOrStringIsRefused) {
  const fs::path source = fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile/book.xls";
  std::ifstream in(source, std::ios::binary);
  const std::string book((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(book.size(), 1024u);
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(book[at])) | std::uint32_t(std::uint8_t(book[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(book[at + 2])) << 16 | std::uint32_t(std::uint8_t(book[at + 3])) << 24;
  };
  const std::size_t sector = std::size_t(1) << std::uint8_t(book[0x1E]);
  const std::size_t directory = (u32(0x30) + 1) * sector;  // the first directory sector
  // Records of the workbook stream (a small one, in the mini stream).
  const std::size_t format = book.find(std::string("\x1E\x04\x0C\x00", 4));
  const std::size_t sheet = book.find(std::string("\x85\x00\x0D\x00", 4));
  ASSERT_NE(format, std::string::npos);
  ASSERT_NE(sheet, std::string::npos);
  const std::size_t dimension = book.find(std::string("\x00\x02\x0E\x00", 4));
  ASSERT_NE(dimension, std::string::npos);
  const std::size_t shared = book.find(std::string("\xFC\x00\xA6\x00", 4));  // the shared strings
  const std::size_t index = book.find(std::string("\xFF\x00\x0A\x00", 4));   // their index, right after
  ASSERT_NE(shared, std::string::npos);
  ASSERT_EQ(index, shared + 4 + 0xA6);
  // The first sheet's EOF, right before the second sheet's BOF.
  const std::size_t sheet_end = book.find(std::string("\x09\x08\x10\x00", 4), dimension) - 4;
  ASSERT_EQ(book.substr(sheet_end, 4), std::string("\x0A\x00\x00\x00", 4));
  struct Case {
    std::size_t at;
    std::string bytes;
    const char* error;
  } cases[] = {
      {directory + 128 + 0x40, std::string("\xFF\xFF", 2), "corrupted file"},  // name length 65535
      {directory + 0x40, std::string("\x42\x00", 2), "corrupted file"},        // 66: one past the field
      {0x30, std::string("\x00\x00\x00\x7F", 4), "corrupted file"},            // directory past the FAT
      {0x2C, std::string("\x00\x00\x01\x00", 4), "corrupted file"},            // more FAT sectors than the file
      {0x1E, std::string("\x0A\x00", 2), "invalid compound file sector size"},
      // Strings that state more characters than their record holds, which
      // FreeXL copies past the record.
      {format + 6, std::string("\xFF\xFF", 2), "corrupted file"},  // number format of 65535
      {format + 8, std::string("\x01", 1), "corrupted file"},       // 7 wide characters in 8 bytes
      {sheet + 10, std::string("\x40", 1), "corrupted file"},       // a sheet name of 64
      {dimension + 2, std::string("\xFD", 1), "corrupted file"},    // a sheet size record of 253 bytes
      {index, std::string("\xFC", 1), "corrupted file"},            // a second shared string table
      // Without its EOF the first sheet runs on: FreeXL sizes it again by
      // the second sheet's DIMENSION.
      {sheet_end, std::string("\x01", 1), "corrupted file"},
  };
  const fs::path path = fs::path(testing::TempDir()) / "unsound.xls";
  for (const auto& c : cases) {
    std::string bytes = book;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    auto opened = open_workbook_as(path, WorkbookFormat::Xls);
    ASSERT_FALSE(opened) << c.at;
    EXPECT_EQ(opened.error(), c.error) << c.at;
  }
  fs::remove(path);
}

// Cells a file places beyond the largest sheet (1,048,576 rows, 16,384
// columns) are left out; the rest of the sheet reads as stored.
TEST(Workbooks, CellsOutsideTheGridAreLeftOut) {
  const fs::path path = fs::path(testing::TempDir()) / "far.xlsx";
  fs::copy_file(fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile/book.xlsx", path,
                fs::copy_options::overwrite_existing);
  static const std::string sheet =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>in</t></is></c><c r="XFE1"><v>9</v></c></row>)"
      R"(<row r="1048576"><c r="B1048576"><v>2</v></c></row>)"
      R"(<row r="4000000000"><c r="A4000000000"><v>1</v></c></row></sheetData></worksheet>)";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), 0, &err);
  ASSERT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, sheet.data(), sheet.size(), 0);
  ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);

  auto book = open_workbook_as(path, WorkbookFormat::Xlsx);
  ASSERT_TRUE(book) << book.error();
  auto cells = (*book)->read_cells(0);
  ASSERT_TRUE(cells) << cells.error();
  EXPECT_EQ(*cells, (std::vector<SheetCell>{{0, 0, std::string("in")}, {1048575, 1, std::int64_t{2}}}));
  fs::remove(path);
}

TEST(Workbooks, TextEscapesOfSpreadsheetMl) {
  for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
           {"a_x000D_b", "a\rb"},
           {"_x005F_x0041_", "_x0041_"},
           {"_x00e9__x0041_", "\xC3\xA9" "A"},
           {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair
           {"_xD83D_x", "\xEF\xBF\xBD" "x"},
           {"_xDE00_", "\xEF\xBF\xBD"},
           {"_x12G4_ _x123_ x0041_", "_x12G4_ _x123_ x0041_"},
       }) {
    EXPECT_EQ(decode_ooxml_escapes(stored), shown) << stored;
    if (shown.find("\xEF\xBF\xBD") == std::string::npos && shown.find('\r') == std::string::npos)
      EXPECT_EQ(decode_ooxml_escapes(escape_ooxml_text(shown, 100)), shown) << shown;
  }
  // An escape takes its seven characters of the limit, and is never cut.
  EXPECT_EQ(escape_ooxml_text("_x0041_", 7), "_x005F_");
  EXPECT_EQ(escape_ooxml_text("ab_x0041_", 8), "ab");
  EXPECT_EQ(escape_ooxml_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

namespace {

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string ods_content(const std::string& tables) {
  return R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
         R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
         R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
         tables + "</office:spreadsheet></office:body></office:document-content>";
}

std::string ods_cell(const std::string& attrs, const std::string& text) {
  return "<table:table-cell office:value-type=\"string\" " + attrs + "><text:p>" + text +
         "</text:p></table:table-cell>";
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// Every cell is a copy of its value, so a few bytes asking for the whole grid,
// a long text named by many cells, or many sheets of such cells, fail instead
// of taking all memory. The bounds hold for the sheets together; a sheet that
// fails gives back what it took, so the sheets after it still read.
TEST(Workbooks, SheetsPastTheCellOrTextBoundFail) {
  const fs::path dir = testing::TempDir();
  const std::string where_cells =
      ": the workbook holds more than 10000000 cells: save the sheet as CSV, or split it, and import that";
  const std::string where_text =
      ": the workbook holds more than 512 MiB of text: save the sheet as CSV, or split it, and import that";
  const std::string spaces = repeated(R"(<text:s text:c="65536"/>)", 1 << 14);  // 1 GiB of spaces

  const fs::path ods = dir / "repeats.ods";
  write_zip(ods, {{"content.xml",
                   ods_content(R"(<table:table table:name="Grid"><table:table-row table:number-rows-repeated="1048576">)" +
                               ods_cell(R"(table:number-columns-repeated="16384")", "x") +
                               R"(</table:table-row></table:table><table:table table:name="Wide">)"
                               R"(<table:table-row table:number-rows-repeated="1000">)" +
                               ods_cell(R"(table:number-columns-repeated="1000")", repeated("<text:s text:c=\"65536\"/>", 32)) +
                               R"(</table:table-row></table:table><table:table table:name="Spaces"><table:table-row>)" +
                               ods_cell("", spaces) +
                               R"(</table:table-row></table:table><table:table table:name="Fine">)"
                               R"(<table:table-row table:number-rows-repeated="2">)" +
                               ods_cell(R"(table:number-columns-repeated="2")", "y") +
                               R"(</table:table-row><table:table-row table:number-rows-repeated="18446744073709551615">)" +
                               ods_cell("", "z") + R"(</table:table-row></table:table>)")}});
  auto book = open_workbook_as(ods, WorkbookFormat::Ods);
  ASSERT_TRUE(book) << book.error();
  ASSERT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Grid", "Wide", "Spaces", "Fine"}));
  for (std::size_t i : {0, 1, 2}) {
    auto cells = (*book)->read_cells(i);
    ASSERT_FALSE(cells) << i;
    EXPECT_EQ(cells.error(), "content.xml" + (i == 0 ? where_cells : where_text));
  }
  auto fine = (*book)->read_cells(3);
  ASSERT_TRUE(fine) << fine.error();
  const auto rows = used_range_rows(*fine);
  ASSERT_EQ(rows.size(), 1048576u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"y", "y"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"z", ""}));

  // One shared string of 1 MiB named by 300 cells on each of two sheets: the
  // first sheet reads, the second takes the workbook past the text bound.
  const fs::path xlsx = dir / "shared.xlsx";
  fs::copy_file(fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile/book.xlsx", xlsx,
                fs::copy_options::overwrite_existing);
  int err = 0;
  zip_t* z = zip_open(xlsx.c_str(), 0, &err);
  ASSERT_NE(z, nullptr);
  const std::string strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
                              std::string(1 << 20, 'x') + "</t></si></sst>";
  const std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                            R"(<sheetData><row r="1">)" +
                            repeated(R"(<c t="s"><v>0</v></c>)", 300) + "</row></sheetData></worksheet>";
  for (const char* name : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
    const std::string& data = std::string_view(name).ends_with("sharedStrings.xml") ? strings : sheet;
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
  auto shared = open_workbook_as(xlsx, WorkbookFormat::Xlsx);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ((*shared)->read_cells(0).value_or(std::vector<SheetCell>{}).size(), 300u);
  auto cells = (*shared)->read_cells(1);
  ASSERT_FALSE(cells);
  EXPECT_EQ(cells.error(), "xl/worksheets/sheet2.xml" + where_text);
  fs::remove(ods);
  fs::remove(xlsx);
}

// Sheets that name the member of an earlier sheet keep their names but hold
// no cells: a few bytes per entry would otherwise read that member again and
// again (3000 entries naming one 100,000-row sheet were 300 million rows).
TEST(Workbooks, SheetsSharingAMemberAreReadOnce) {
  const fs::path path = fs::path(testing::TempDir()) / "shared-member.xlsx";
  fs::copy_file(fs::path(BRINVALK_SOURCE_ROOT) / "libs/brinvalk-crawler/tests/data/listfile/book.xlsx", path,
                fs::copy_options::overwrite_existing);
  const std::string workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
      R"(<sheet name="Pages" sheetId="1" r:id="rId2"/><sheet name="Again" sheetId="2" r:id="rId2"/>)"
      R"(<sheet name="Hidden" sheetId="3" r:id="rId3"/><sheet name="Once more" sheetId="4" r:id="rId2"/>)"
      R"(</sheets></workbook>)";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), 0, &err);
  ASSERT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, workbook.data(), workbook.size(), 0);
  ASSERT_GE(zip_file_add(z, "xl/workbook.xml", src, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);

  auto book = open_workbook_as(path, WorkbookFormat::Xlsx);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Pages", "Again", "Hidden", "Once more"}));
  std::vector<std::size_t> counts;
  for (std::size_t i = 0; i < 4; ++i) {
    auto cells = (*book)->read_cells(i);
    ASSERT_TRUE(cells) << cells.error();
    counts.push_back(cells->size());
  }
  EXPECT_GT(counts[0], 0u);
  EXPECT_GT(counts[2], 0u);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_EQ(counts[3], 0u);
  fs::remove(path);
}
