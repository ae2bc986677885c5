// A long text (an imported cell, a stored page's text) is written without
// being copied whole: the writers stream it in pieces. The heap the write
// takes beyond the table it is given is measured by counting operator new
// in this test binary.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/export/bulk.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/writers.hpp"
#include "crawl_fixture.hpp"
#include "temp_dir.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
             static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void* p) {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

// SQLite's own allocations, counted apart: it allocates through malloc.
std::atomic<std::int64_t> g_sqlite_live{0};
std::atomic<std::int64_t> g_sqlite_peak{0};

void note_sqlite(std::int64_t delta) {
  auto now = g_sqlite_live.fetch_add(delta) + delta;
  auto peak = g_sqlite_peak.load();
  while (now > peak && !g_sqlite_peak.compare_exchange_weak(peak, now)) {
  }
}

void* sqlite_malloc(int n) {
  void* p = std::malloc(static_cast<std::size_t>(n));
  if (p) note_sqlite(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}
void sqlite_free(void* p) {
  if (p) note_sqlite(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void* sqlite_realloc(void* p, int n) {
  std::int64_t old = p ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0;
  void* q = std::realloc(p, static_cast<std::size_t>(n));
  if (q) note_sqlite(static_cast<std::int64_t>(malloc_usable_size(q)) - old);
  return q;
}
int sqlite_size(void* p) { return static_cast<int>(malloc_usable_size(p)); }
int sqlite_roundup(int n) { return n; }
int sqlite_init(void*) { return SQLITE_OK; }
void sqlite_shutdown(void*) {}

// Before main: SQLite takes its allocator only before its first use.
const int kSqliteCounted = [] {
  static const sqlite3_mem_methods methods{sqlite_malloc,  sqlite_free, sqlite_realloc, sqlite_size,
                                           sqlite_roundup, sqlite_init, sqlite_shutdown, nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}();

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  note_free(p);
  std::free(p);
}

using namespace brinvalk;
using namespace brinvalk::exports;

namespace {

constexpr std::size_t kCellBytes = std::size_t{32} << 20;

// Starts as a formula, holds quotes, markup, a character XML forbids and
// characters of two, three and four bytes, so that pieces end inside them.
std::string long_text() {
  std::string text = "=\x01";
  const std::string unit = "a\"<&\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80,\n";
  while (text.size() < kCellBytes) text += unit;
  return text;
}

// Heap bytes the write took at its peak beyond what was live before it.
std::int64_t write_peak(const std::string& text, Format format, const std::filesystem::path& path) {
  std::vector<Row> rows;
  rows.push_back(make_row(std::string(text), std::int64_t{7}));
  auto table = prepared_table({"Value", "Number"}, std::move(rows));
  const auto before = g_live.load();
  g_peak = before;
  auto summary = writers::write_table(std::move(table), format, path, writers::default_write_options());
  EXPECT_TRUE(summary) << summary.error().display();
  return g_peak.load() - before;
}

TEST(LongCell, EveryFormatWritesItWithoutCopyingItWhole) {
  TempDir dir;
  const std::string text = long_text();
  for (auto [format, ext] : {std::pair{Format::Csv, "csv"}, {Format::Json, "json"}, {Format::Ndjson, "ndjson"},
                             {Format::Xml, "xml"}, {Format::Xlsx, "xlsx"}}) {
    auto peak = write_peak(text, format, dir.file(std::string("t.") + ext));
    EXPECT_LT(peak, static_cast<std::int64_t>(kCellBytes / 4)) << ext;
  }

  // Written piece by piece, each text is the one a whole-cell write gives.
  std::string csv = "Value,Number\n\"'";
  for (char c : text) {
    if (c == '"') csv += '"';
    csv += c;
  }
  csv += "\",7\n";
  EXPECT_TRUE(read_file(dir.file("t.csv")) == csv);

  std::string ndjson = "{\"Value\":";
  core::json::append_escaped(ndjson, text);
  ndjson += ",\"Number\":7}\n";
  EXPECT_TRUE(read_file(dir.file("t.ndjson")) == ndjson);
  EXPECT_TRUE(read_file(dir.file("t.json")) == "[\n" + ndjson.substr(0, ndjson.size() - 1) + "\n]\n");

  auto xml = read_file(dir.file("t.xml"));
  EXPECT_TRUE(xml.find("<Value>" + writers::xml_escape(text) + "</Value>") != std::string::npos);
}

// An imported value as long as the cell: the tab showing its column and the
// imported data table each hold it no more often than the store's read of it
// and the row's cell, and SQLite's read of it needs it once.
TEST(LongCell, ImportedValueIsReadIntoTheRowOnce) {
  fixture::Crawl crawl;
  crawl.add(fixture::page("https://s.test/"));
  store::ImportSource source;
  source.name = "notes";
  std::string text(kCellBytes, 'x');
  ASSERT_TRUE(crawl.store().write_import_values(source, {{"note", false}},
                                                {{"notes", "https://s.test/", 0, text, std::nullopt}}));
  text = std::string();
  auto& reader = crawl.read();
  TempDir dir;
  auto peak_of = [&](core::Result<ExportTable> table) {
    EXPECT_TRUE(table);
    const auto before = g_live.load();
    g_peak = before;
    const auto sqlite_before = g_sqlite_live.load();
    g_sqlite_peak = sqlite_before;
    auto summary = writers::write_table(std::move(*table), Format::Csv, dir.file("t.csv"),
                                        writers::default_write_options());
    EXPECT_TRUE(summary);
    EXPECT_GT(std::filesystem::file_size(dir.file("t.csv")), kCellBytes);
    EXPECT_EQ(kSqliteCounted, SQLITE_OK);
    EXPECT_LT(g_sqlite_peak.load() - sqlite_before, static_cast<std::int64_t>(kCellBytes + kCellBytes / 2));
    return g_peak.load() - before;
  };
  const auto bound = static_cast<std::int64_t>(2 * kCellBytes + kCellBytes / 4);
  EXPECT_LT(peak_of(tab_export_rows(reader, TabId::Internal, std::nullopt)), bound);
  EXPECT_LT(peak_of(util::build_bulk_table(reader, core::BulkExport{core::BulkExportKind::ImportedData, {}})),
            bound);
}

}  // namespace
