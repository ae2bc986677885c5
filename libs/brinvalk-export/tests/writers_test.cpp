#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
  EXPECT_EQ(read_file(path), "\xEF\xBB\xBF\"a;b\";c\nx,y;\"p;q\"\n");
}

TEST(TextWriters, CsvEmptyRecordsAreTwoQuotes) {
  TempDir dir;
  auto path = dir.file("t.csv");
  auto table = prepared_table({}, {Row{std::monostate{}}, Row{}});
  ASSERT_TRUE(write_table(std::move(table), Format::Csv, path, writers::default_write_options()));
  EXPECT_EQ(read_file(path), "\"\"\n\"\"\n\"\"\n");
}

TEST(TextWriters, FailingSourceKeepsRowsWrittenBefore) {
  TempDir dir;
  auto path = dir.file("t.ndjson");
  auto source = make_source([](RowSink& sink) -> core::Status {
    if (auto st = sink.write_row(Row{std::int64_t{1}}); !st) return st;
    return core::unexpected(core::CoreError::storage("disk read failed"));
  });
  auto r = write_table(ExportTable{{"n"}, std::move(source)}, Format::Ndjson, path, writers::default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: disk read failed");
  EXPECT_EQ(read_file(path), "{\"n\":1}\n");
}

TEST(TextWriters, UnwritablePathIsAnIoError) {
  TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  auto r = write_table(empty_table(), Format::Csv, dir.file("plain/t.csv"), writers::default_write_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
}

TEST(CellText, RendersEveryKind) {
  struct Case {
    Cell cell;
    std::string text;
  };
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
  EXPECT_EQ(slugify("Crawl summary"), "crawl_summary");
  EXPECT_EQ(slugify("Hreflang: no x-default"), "hreflang_no_x_default");
  EXPECT_EQ(slugify("Über"), "ber");
  EXPECT_EQ(slugify("!!!"), "export");
  EXPECT_EQ(slugify("Link graph (every link)"), "link_graph_every_link");
  EXPECT_EQ(output_path("/out", "Canonicals to non-indexable URLs", Format::Json),
            std::filesystem::path("/out/canonicals_to_non_indexable_urls.json"));

  EXPECT_EQ(xml_name("Status Code"), "Status_Code");
  EXPECT_EQ(xml_name("2xx"), "_2xx");
  EXPECT_EQ(xml_name("Share (%)"), "Share____");
  EXPECT_EQ(xml_name(""), "_");
  EXPECT_EQ(xml_name("1st place"), "_1st_place");
  EXPECT_EQ(xml_name("Größe"), "Größe");
  EXPECT_EQ(xml_escape("<&>\"'\x01"), "&lt;&amp;&gt;&quot;&apos;");

  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"=1+1", "'=1+1"}, {"+1", "'+1"}, {"@x", "'@x"}, {"\tx", "'\tx"}, {"\rx", "'\rx"}, {"-", "'-"},
           {"-x", "'-x"}, {"-12", "-12"}, {"-.5", "-.5"}, {"", ""}, {"a=b", "a=b"}}) {
    EXPECT_EQ(guard_formula(in), out) << in;
  }

  EXPECT_EQ(unique_json_keys({"URL", "Title", "URL", "URL"}),
            (std::vector<std::string>{"URL", "Title", "URL (2)", "URL (3)"}));
  EXPECT_EQ(unique_json_keys({"A (2)", "A", "A"}), (std::vector<std::string>{"A (2)", "A", "A (3)"}));
  EXPECT_EQ(unique_json_keys({"", ""}), (std::vector<std::string>{"", " (2)"}));
  EXPECT_EQ(header_widths({"URL", "", "éé ü"}), (std::vector<double>{6.0, 3.0, 7.0}));

  EXPECT_EQ(parse_export_format("JSONL"), Format::Ndjson);
  EXPECT_EQ(parse_export_format("NdJson"), Format::Ndjson);
  EXPECT_EQ(parse_export_format("Xlsx"), Format::Xlsx);
  EXPECT_EQ(parse_export_format(" csv"), std::nullopt);
  EXPECT_EQ(parse_export_format("tsv"), std::nullopt);
  EXPECT_EQ(parse_export_format(""), std::nullopt);
}
