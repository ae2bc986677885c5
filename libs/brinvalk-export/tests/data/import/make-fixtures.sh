#!/bin/sh
# Rebuilds the data-import fixtures of this folder with LibreOffice headless:
# one source table, written as CSV (comma and semicolon), TSV, XLSX, XLS and
# ODS. Run it from anywhere; it writes next to itself.
#
#   pages.*         header and 100 rows, 80 of them with a full URL
#   pages79.*       the same with 79 URLs (no column reaches 80 %)
#   header-only.*   the header row alone
#   pages-semicolon.csv  pages with ";" between fields and decimal commas
#                        (Position "1,25"; "12,5 %" reads 12.5)
#   formulas.xls, formulas.xlsx  cells computed by formulas, saved with
#                        their results (a number, a comparison, 1/0)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Page, Clicks (whole numbers), Position (decimals), CTR (text with a decimal
# comma), Updated (a date the workbooks keep as a serial number).
table() {
  urls=$1 rows=$2 point=${3:-.}
  echo 'Page,Clicks,Position,CTR,Updated'
  i=1
  while [ "$i" -le "$rows" ]; do
    if [ "$i" -le "$urls" ]; then page="https://shop.test/p/$i"; else page='(not set)'; fi
    echo "$page,$((i * 10)),\"$i${point}25\",\"12,5 %\",2024-05-$(printf %02d $(( (i % 28) + 1 )))"
    i=$((i + 1))
  done
}

table 80 100 > "$work/pages.src"
table 79 100 > "$work/pages79.src"
table 0 0 > "$work/header-only.src"

# Column 4 stays text; column 5 is read as a year-month-day date; English numbers.
infilter='CSV:44,34,76,1,1/1/2/1/3/1/4/2/5/5,1033'
run() {
  soffice -env:UserInstallation="file://$work/profile" --headless --infilter="$infilter" "$@" >/dev/null 2>&1
}

for stem in pages pages79 header-only; do
  mkdir -p "$work/$stem"
  cp "$work/$stem.src" "$work/$stem/$stem.csv"
  for format in xlsx 'xls:MS Excel 97' ods 'csv:Text - txt - csv (StarCalc):44,34,76,1'; do
    run --convert-to "$format" --outdir "$work/out" "$work/$stem/$stem.csv"
  done
  run --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76,1' --outdir "$work/tsv" "$work/$stem/$stem.csv"
  cp "$work/out/$stem.xlsx" "$work/out/$stem.xls" "$work/out/$stem.ods" "$work/out/$stem.csv" "$here/"
  cp "$work/tsv/$stem.csv" "$here/$stem.tsv"
done

mkdir -p "$work/semi"
table 80 100 , > "$work/semi/pages-semicolon.csv"
infilter='CSV:44,34,76,1,1/1/2/1/3/2/4/2/5/5,1033'
run --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1' --outdir "$work/semi-out" "$work/semi/pages-semicolon.csv"
cp "$work/semi-out/pages-semicolon.csv" "$here/"

mkdir -p "$work/formulas"
printf 'Page,Clicks,Doubled,Many,Ratio\nhttps://shop.test/p/1,5,=B2*2,=B2>1,=1/0\nhttps://shop.test/p/2,7,=B3*2,=B3>9,=B3/2\n' \
  > "$work/formulas/formulas.csv"
# The default CSV import, which evaluates the formulas.
for format in xlsx 'xls:MS Excel 97'; do
  soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$format" \
    --outdir "$work/formulas-out" "$work/formulas/formulas.csv" >/dev/null 2>&1
done
cp "$work/formulas-out/formulas.xlsx" "$work/formulas-out/formulas.xls" "$here/"

# long-text.xls, long-text.xlsx: a text of 10,033 UTF-16 units (more than
# two BIFF records hold) between short ones, so the shared strings after it
# must keep their places.
mkdir -p "$work/long"
long=$(python3 -c 'print("Ω" * 5000 + "a" * 5000 + "😀" * 10 + "end")')
printf 'Page,Note\nhttps://shop.test/p/1,before\nhttps://shop.test/p/2,%s\nhttps://shop.test/p/3,after\n' "$long" \
  > "$work/long/long-text.csv"
for format in xlsx 'xls:MS Excel 97'; do
  run --convert-to "$format" --outdir "$work/long-out" "$work/long/long-text.csv"
done
cp "$work/long-out/long-text.xlsx" "$work/long-out/long-text.xls" "$here/"

# dates.xls: date, time and duration cells (a duration of a day and a half,
# a time and a date-time with fractions of a second) as serial numbers, in
# RK and NUMBER records. Needs Debian's python3-openpyxl.
mkdir -p "$work/dates"
/usr/bin/python3 - "$work/dates/dates.xlsx" <<'PY'
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Page", "Duration", "Time", "Updated", "Day"])
ws.append(["https://shop.test/p/1", 1.5, 0.1234, datetime.datetime(2024, 1, 15, 6, 0, 0, 500000), datetime.date(2024, 1, 15)])
for cell, fmt in (("B2", "[h]:mm:ss"), ("C2", "hh:mm:ss"), ("D2", "yyyy-mm-dd hh:mm:ss"), ("E2", "yyyy-mm-dd")):
    ws[cell].number_format = fmt
wb.save(sys.argv[1])
PY
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to 'xls:MS Excel 97' \
  --outdir "$work/dates-out" "$work/dates/dates.xlsx" >/dev/null 2>&1
cp "$work/dates-out/dates.xls" "$here/"

# booleans.xls: a true, a false and an error value kept as constants
# (BOOLERR records), which LibreOffice does not write; SheetJS (npm xlsx)
# does.
npm install --silent --no-audit --no-fund --prefix "$work/sheetjs" xlsx@0.18.5 >/dev/null
(cd "$work/sheetjs" && node -e '
const XLSX = require("./node_modules/xlsx");
const ws = XLSX.utils.aoa_to_sheet([["Page", "Yes", "No", "Error"], ["https://shop.test/p/1", true, false, null]]);
ws["D2"] = {t: "e", v: 0x2A};
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, ws, "Sheet1");
XLSX.writeFile(wb, "booleans.xls", {bookType: "biff8"});
')
cp "$work/sheetjs/booleans.xls" "$here/"
