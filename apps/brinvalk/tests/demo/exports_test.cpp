/*
 * Exports the demo backend's internal view to a temporary folder as CSV and as XLSX, then has
 * Python parse each file, so the check rests on an independent reader and not on the exporter's
 * own code. The expected text is built from the exporter's column list and the backend's page
 * count. The test needs /usr/bin/python3, with openpyxl for the XLSX case.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/demo/demo_backend.hpp"
#include "brinvalk/export/tabs.hpp"

namespace demo = brinvalk::backend::demo;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "demo-export-XXXXXX").string();
    // mkdtemp fills in the X characters in the buffer it is given, so it needs this writable
    // string.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Header cells joined by "|", then the number of data rows.
std::string read_back(const fs::path& file, bool xlsx) {
  // The shell gets the script in double quotes, so the Python inside uses single quotes. The
  // utf-8-sig codec drops a leading byte order mark, which would otherwise stick to the first
  // header.
  const std::string script =
      xlsx ? "import openpyxl,sys; rows=list(openpyxl.load_workbook(sys.argv[1], read_only=True).active.iter_rows(values_only=True)); "
             "print('|'.join(str(c) for c in rows[0])); print(len(rows)-1)"
           : "import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'))); "
             "print('|'.join(rows[0])); print(len(rows)-1)";
  return run("/usr/bin/python3 -c \"" + script + "\" " + file.string());
}

}  // namespace

TEST(DemoExports, ViewExportWritesTheInternalColumnsAndOneRowPerPage) {
  demo::DemoBackend b;
  TempDir dir;
  const std::uint64_t internal = b.page_count({"internal.all", "", std::nullopt});
  std::string headers;
  for (const auto& c : brinvalk::exports::columns::base_columns(brinvalk::core::TabId::Internal)) {
    if (!headers.empty()) headers += "|";
    headers += c.header;
  }
  const std::string expected = headers + "\n" + std::to_string(internal) + "\n";
  for (const char* name : {"view.csv", "view.XLSX"}) {
    const auto file = dir.path / name;
    ASSERT_EQ(b.export_view({"internal.all"}, file.string()).value(), internal) << name;
    // Character 5 is the first of the extension, so the upper-case name picks the openpyxl script.
    EXPECT_EQ(read_back(file, name[5] == 'X'), expected) << name;
  }
  EXPECT_EQ(b.export_view({"page_titles.nope"}, (dir.path / "x.csv").string()).error(), "Unknown filter");
}
