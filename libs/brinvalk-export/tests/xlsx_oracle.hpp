#pragma once
#include <unistd.h>
// Reads XLSX files back with Debian's python3-openpyxl and LibreOffice, the
// two independent readers the workbooks must satisfy.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline std::string run_command(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// One line per sheet: "sheet NAME freeze=CELL filter=RANGE widths=..." and
// then one line per row, cells as repr() joined with "|".
inline std::string openpyxl_dump(const std::filesystem::path& file) {
  static const char* script = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    # The writer stores a width with Excel's cell padding of 5 pixels added.
    widths = ",".join("%s=%g" % (k, round(v.width - 0.7109375, 4))
                      for k, v in sorted(ws.column_dimensions.items()) if v.width)
    print("sheet %s freeze=%s filter=%s widths=%s" % (ws.title, ws.freeze_panes, ws.auto_filter.ref, widths))
    if ws.max_row == 1 and ws.max_column == 1 and ws["A1"].value is None:
        continue
    for row in ws.iter_rows(min_row=1, values_only=True):
        print("|".join(repr(v) for v in row))
)PY";
  // One script per process: test processes run in parallel.
  auto script_path = std::filesystem::temp_directory_path() /
                     ("brinvalk-openpyxl-dump-" + std::to_string(::getpid()) + ".py");
  if (FILE* f = fopen(script_path.c_str(), "w")) {
    fputs(script, f);
    fclose(f);
  }
  auto out = run_command("/usr/bin/python3 " + script_path.string() + " '" + file.string() + "' 2>&1");
  std::error_code ignored;
  std::filesystem::remove(script_path, ignored);  // else each test process leaves one in /tmp
  return out;
}

inline bool have_openpyxl() {
  int status = 0;
  run_command("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null", &status);
  return status == 0;
}

inline bool have_soffice() {
  int status = 0;
  run_command("command -v soffice >/dev/null 2>&1", &status);
  return status == 0;
}

// Converts every sheet of the workbooks to CSV files named "<stem>-<sheet>.csv"
// in `out_dir`, with a private profile so parallel runs do not collide.
// Takes a few seconds: LibreOffice starts once for all files.
inline std::string soffice_to_csv(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& out_dir) {
  std::string cmd = "cd '" + out_dir.string() + "' && soffice -env:UserInstallation=file://" + out_dir.string() +
                    "/profile --headless --convert-to "
                    "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir '" +
                    out_dir.string() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  return run_command(cmd + " 2>&1");
}
