/*
 * Runs write_table from start to finish and looks at what ends up on disk, then checks the helpers
 * that format cells, names and keys. Output is compared byte for byte with stored golden files or
 * short literals. The middle tests stop an export in different ways (a failing source, a cancel
 * flag, a killed process, a full device) and, where a previous file exists, require it to be
 * unchanged. Sources push rows into a sink, so both sides can end an export: the source by
 * returning an error, the sink by refusing a row.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include "brinvalk/export/writers.hpp"
#include "golden_table.hpp"
#include "temp_dir.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using exports::writers::write_table;

namespace {

using golden::golden_table;
const std::string kGolden = golden::kDir;

ExportTable empty_table() { return prepared_table({"URL", "Status Code"}, {}); }

// Writes the golden table and then a table with headers but no rows, which still has to produce a
// file. Any intended change to a writer's output needs both golden files for that extension,
// "table" and "empty", brought up to date. The first number of the summary is the row count, 5 and
// then 0.
void expect_golden(Format format, const std::string& ext) {
  TempDir dir;
  auto path = dir.file("t." + ext);
  auto summary = write_table(golden_table(), format, path, writers::default_write_options());
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, (WriteSummary{5, 1}));
  EXPECT_EQ(read_file(path), read_file(kGolden + "table." + ext)) << ext;

  auto empty = dir.file("empty." + ext);
  summary = write_table(empty_table(), format, empty, writers::default_write_options());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (WriteSummary{0, 1}));
  EXPECT_EQ(read_file(empty), read_file(kGolden + "empty." + ext)) << ext;
}

}  // namespace

TEST(TextWriters, CsvMatchesGoldenFiles) { expect_golden(Format::Csv, "csv"); }
TEST(TextWriters, JsonMatchesGoldenFiles) { expect_golden(Format::Json, "json"); }
TEST(TextWriters, NdjsonMatchesGoldenFiles) { expect_golden(Format::Ndjson, "ndjson"); }
TEST(TextWriters, XmlMatchesGoldenFiles) { expect_golden(Format::Xml, "xml"); }

TEST(TextWriters, CsvOptionsBomAndDelimiter) {
  TempDir dir;
  auto options = writers::default_write_options();
  options.csv_bom = true;
  options.delimiter = ';';
  auto path = dir.file("sub/dir/t.csv");  // missing folders are created
  auto table = prepared_table({"a;b", "c"}, {Row{std::string("x,y"), std::string("p;q")}});
  ASSERT_TRUE(write_table(std::move(table), Format::Csv, path, options));
  // A field is quoted when it holds the delimiter in use: with ";" set, "a;b" and "p;q" get quotes
  // while "x,y" stays bare, as its comma is ordinary text here.
  EXPECT_EQ(read_file(path), "\xEF\xBB\xBF\"a;b\";c\nx,y;\"p;q\"\n");
}

TEST(TextWriters, CsvEmptyRecordsAreTwoQuotes) {
  TempDir dir;
  auto path = dir.file("t.csv");
  // Three records come out: the header without columns, a row with one empty cell and a row with
  // no cells. Each is written as two quotes, because a blank line would be lost on many CSV
  // readers.
  auto table = prepared_table({}, {Row{std::monostate{}}, Row{}});
  ASSERT_TRUE(write_table(std::move(table), Format::Csv, path, writers::default_write_options()));
  EXPECT_EQ(read_file(path), "\"\"\n\"\"\n\"\"\n");
}

// An export is written whole or not at all: a failing source leaves the
// previous file as it was, and no temporary file beside it.
TEST(TextWriters, FailingSourceLeavesThePreviousFile) {
  TempDir dir;
  auto path = dir.file("t.ndjson");
  std::ofstream(path) << "previous\n";
  // One row gets through before the error, so the failure comes when output has already begun.
  auto source = make_source([](RowSink& sink) -> core::Status {
    if (auto st = sink.write_row(Row{std::int64_t{1}}); !st) return st;
    return core::unexpected(core::CoreError::storage("disk read failed"));
  });
  auto r = write_table(ExportTable{{"n"}, std::move(source)}, Format::Ndjson, path, writers::default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: disk read failed");
  EXPECT_EQ(read_file(path), "previous\n");
  // One entry in the folder means the old file alone; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// An export given up half way (the flag set while rows flow) fails with
// "cancelled" and keeps the previous file, in every format; so does a source
// that walks on past the sink's refusal and reports success.
TEST(TextWriters, ACancelledExportKeepsThePreviousFile) {
  for (Format format : {Format::Csv, Format::Xlsx, Format::Json, Format::Ndjson, Format::Xml}) {
    for (bool swallows : {false, true}) {
      TempDir dir;
      auto path = dir.file("t." + std::string(writers::format_extension(format)));
      std::ofstream(path) << "previous\n";
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      std::uint64_t offered = 0;
      // The flag goes up just before the fourth row is offered. A source that obeys the refusal
      // stops there, hence the count of 4 further down. One that swallows it offers all 1000 rows
      // and returns success, so write_table has to notice the cancellation by itself.
      auto source = make_source([&](RowSink& sink) -> core::Status {
        for (int i = 0; i < 1000; ++i) {
          if (i == 3) cancel->store(true);
          ++offered;
          if (auto st = sink.write_row(Row{std::int64_t{i}}); !st && !swallows) return st;
        }
        return {};
      });
      auto options = writers::default_write_options();
      options.cancel = cancel;
      auto r = write_table(ExportTable{{"n"}, std::move(source)}, format, path, options);
      ASSERT_FALSE(r) << writers::format_extension(format);
      EXPECT_EQ(r.error().display(), "cancelled");
      EXPECT_EQ(read_file(path), "previous\n") << writers::format_extension(format);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
      if (!swallows) {
        EXPECT_EQ(offered, 4u);
      }
    }
  }
}

// kill -9 in the middle of a re-export: the previous file stays whole.
TEST(TextWriters, AKilledReExportLeavesThePreviousFileWhole) {
  TempDir dir;
  auto path = dir.file("pages.csv");
  ASSERT_TRUE(write_table(prepared_table({"URL"}, {Row{std::string("https://a.test/")}}), Format::Csv, path,
                          writers::default_write_options()));
  const std::string previous = read_file(path);
  // The child uses this pipe to say that its export is well under way; without it the kill could
  // arrive before any output.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Rows without end; once some megabytes are out, the parent is told.
    std::uint64_t n = 0;
    auto source = make_source([&](RowSink& sink) -> core::Status {
      for (;; ++n) {
        if (auto st = sink.write_row(Row{std::string("https://a.test/page/") + std::to_string(n)}); !st) return st;
        // Reached once, as n only grows. By then about 5 MB have been offered: each row is the
        // 20-character prefix, up to six digits and a line end. The `(void)!` quiets the warning
        // about an unused result of write.
        if (n == 200'000) (void)!::write(ready[1], "x", 1);
      }
    });
    (void)write_table(ExportTable{{"URL"}, std::move(source)}, Format::Csv, path, writers::default_write_options());
    ::_exit(1);
  }
  char c;
  // Blocks until the child reports, so the kill falls in the middle of its endless export. waitpid
  // then makes sure the child is gone before the file is read.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(read_file(path), previous);
}

// The target's own link is replaced, never written through; a target that
// is no regular file (a pipe here) is written in place.
TEST(TextWriters, LinksAreReplacedAndPipesWrittenInPlace) {
  // Two folders, so that anything written through a link would show up outside the export's own
  // folder.
  TempDir dir, outside;
  std::ofstream(outside.file("victim.csv")) << "precious";
  std::filesystem::create_symlink(outside.file("victim.csv"), dir.file("link.csv"));
  std::filesystem::create_symlink(outside.file("missing.csv"), dir.file("dangling.csv"));
  for (const char* name : {"link.csv", "dangling.csv"}) {
    ASSERT_TRUE(write_table(empty_table(), Format::Csv, dir.file(name), writers::default_write_options())) << name;
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file(name))) << name;
    EXPECT_EQ(read_file(dir.file(name)), "URL,Status Code\n") << name;
  }
  EXPECT_EQ(read_file(outside.file("victim.csv")), "precious");
  // Following the dangling link would have created its target, so the file's absence proves the
  // link itself was replaced.
  EXPECT_FALSE(std::filesystem::exists(outside.file("missing.csv")));

  auto fifo = dir.file("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for writing blocks until someone opens it for reading, so the reader needs a
  // thread of its own.
  std::thread reader([&] { got = read_file(fifo); });
  // EXPECT, not ASSERT: returning here with the thread still joinable would end the whole test
  // program through std::terminate. `got` may be read only after the join.
  EXPECT_TRUE(write_table(empty_table(), Format::Csv, fifo, writers::default_write_options()));
  reader.join();
  EXPECT_EQ(got, "URL,Status Code\n");
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST(TextWriters, UnwritablePathIsAnIoError) {
  TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  // "plain" is a regular file, so it cannot serve as the folder that t.csv needs.
  auto r = write_table(empty_table(), Format::Csv, dir.file("plain/t.csv"), writers::default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
}

// A full disk fails every format with the system's words; a CSV record
// that meets it is the record writer's plain message, the others I/O errors.
TEST(TextWriters, AFullDeviceFailsEveryFormat) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // As CSV each row takes 26 bytes, so the table comes to about 520,000 bytes. That is far more
  // than a usual stream buffer holds, which makes the device refuse data while records are still
  // being written.
  std::vector<Row> rows(20000, Row{std::string("http://127.0.0.1/page"), std::int64_t{200}});
  for (Format format : {Format::Csv, Format::Json, Format::Ndjson, Format::Xml, Format::Xlsx}) {
    auto r = write_table(prepared_table({"URL", "Status Code"}, rows), format, "/dev/full",
                         writers::default_write_options());
    ASSERT_FALSE(r) << static_cast<int>(format);
    EXPECT_EQ(r.error().kind, format == Format::Csv ? core::ErrorKind::Other : core::ErrorKind::Io)
        << static_cast<int>(format) << ": " << r.error().display();
    EXPECT_NE(r.error().display().find("No space left on device"), std::string::npos) << r.error().display();
  }
}

TEST(CellText, RendersEveryKind) {
  struct Case {
    Cell cell;
    std::string text;
  };
  // Doubles are rounded to four decimals and lose their trailing zeros: 1.23456 gives "1.2346" and
  // 2.0 gives "2". A tiny negative value rounds to "0" without a minus sign. Infinity and NaN have
  // no text and come out empty, like an empty cell.
  const Case cases[] = {
      {std::monostate{}, ""},
      {true, "True"},
      {false, "False"},
      {std::int64_t{-5}, "-5"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {2.5, "2.5"},
      {2.0, "2"},
      {0.1, "0.1"},
      {-0.00001, "0"},
      {1.23456, "1.2346"},
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::string("text"), "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text);
}

TEST(Naming, SlugsNamesAndGuards) {
  using namespace writers;
  // A run of other characters becomes a single "_", with none kept at either end, and non-ASCII
  // letters are dropped. If nothing is left, the name is "export".
  EXPECT_EQ(slugify("Crawl summary"), "crawl_summary");
  EXPECT_EQ(slugify("Hreflang: no x-default"), "hreflang_no_x_default");
  EXPECT_EQ(slugify("Über"), "ber");
  EXPECT_EQ(slugify("!!!"), "export");
  EXPECT_EQ(slugify("Link graph (every link)"), "link_graph_every_link");
  EXPECT_EQ(output_path("/out", "Canonicals to non-indexable URLs", Format::Json),
            std::filesystem::path("/out/canonicals_to_non_indexable_urls.json"));

  EXPECT_EQ(xml_name("Status Code"), "Status_Code");
  EXPECT_EQ(xml_name("2xx"), "_2xx");
  // Unlike a slug, an XML name gets one "_" for each refused character: the space, "(", "%" and
  // ")" make four. A leading digit is kept behind an added "_".
  EXPECT_EQ(xml_name("Share (%)"), "Share____");
  EXPECT_EQ(xml_name(""), "_");
  EXPECT_EQ(xml_name("1st place"), "_1st_place");
  EXPECT_EQ(xml_name("Größe"), "Größe");
  // Letters and numbers that no XML name may hold become "_"; a combining
  // mark may follow a letter but not start a name.
  EXPECT_EQ(xml_name("Fläche (m²)"), "Fläche__m__");
  EXPECT_EQ(xml_name("µs ½ ª"), "_s____");
  EXPECT_EQ(xml_name("\u24B6 grade"), "__grade");
  EXPECT_EQ(xml_name("\u0345x"), "_\u0345x");
  EXPECT_EQ(xml_name("\u0661\u0662"), "_\u0661\u0662");
  EXPECT_EQ(xml_escape("<&>\"'\x01"), "&lt;&amp;&gt;&quot;&apos;");

  // An apostrophe goes in front of text that a spreadsheet could take for a formula, judged by its
  // first character, so "a=b" is left alone. A leading minus is let through only when the whole
  // text is a number: "-1.5e-3" stays as it is, while "-2+3", "-1e" and the date-like text are
  // guarded.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"=1+1", "'=1+1"}, {"+1", "'+1"}, {"@x", "'@x"}, {"\tx", "'\tx"}, {"\rx", "'\rx"}, {"-", "'-"},
           {"-x", "'-x"}, {"-12", "-12"}, {"-.5", "-.5"}, {"-0.25", "-0.25"}, {"-1.5e-3", "-1.5e-3"},
           {"-2+3", "'-2+3"}, {"-1+cmd|' /C calc'!A0", "'-1+cmd|' /C calc'!A0"}, {"-.", "'-."},
           {"-1e", "'-1e"}, {"-2024-01-02", "'-2024-01-02"}, {"", ""}, {"a=b", "a=b"}}) {
    EXPECT_EQ(guard_formula(in), out) << in;
  }

  EXPECT_EQ(unique_json_keys({"URL", "Title", "URL", "URL"}),
            (std::vector<std::string>{"URL", "Title", "URL (2)", "URL (3)"}));
  // The suffix must avoid names already in the list: the second "A" would become "A (2)", which is
  // taken, so it moves on to "A (3)".
  EXPECT_EQ(unique_json_keys({"A (2)", "A", "A"}), (std::vector<std::string>{"A (2)", "A", "A (3)"}));
  EXPECT_EQ(unique_json_keys({"", ""}), (std::vector<std::string>{"", " (2)"}));
  // A width is the number of characters plus 3: "URL" gives 6 and an empty header 3. The last
  // header has four characters in seven bytes and gives 7, so bytes are not what is counted.
  EXPECT_EQ(header_widths({"URL", "", "éé ü"}), (std::vector<double>{6.0, 3.0, 7.0}));

  // Letter case does not matter and "jsonl" is another name for ndjson, but spaces are not trimmed
  // and an unknown or empty name gives no format.
  EXPECT_EQ(parse_export_format("JSONL"), Format::Ndjson);
  EXPECT_EQ(parse_export_format("NdJson"), Format::Ndjson);
  EXPECT_EQ(parse_export_format("Xlsx"), Format::Xlsx);
  EXPECT_EQ(parse_export_format(" csv"), std::nullopt);
  EXPECT_EQ(parse_export_format("tsv"), std::nullopt);
  EXPECT_EQ(parse_export_format(""), std::nullopt);
}
