// A long text (an imported cell, a stored page's text) is written without
// being copied whole: the writers stream it in pieces. The heap the write
// takes beyond the table it is given is measured by counting operator new
// in this test binary.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/export/writers.hpp"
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

}  // namespace
