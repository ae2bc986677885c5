#!/usr/bin/env bash
# Regenerates the workbook fixtures from book.fods (a flat OpenDocument
# spreadsheet written by hand): LibreOffice headless writes XLSX, XLS and
# ODS; SheetJS (npm xlsx) writes the XLSB files, which LibreOffice cannot.
# Tests use the committed files and need neither tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/book.fods" "$work/"
cd "$work"
for fmt in xlsx xls ods; do
  soffice --headless --convert-to "$fmt" book.fods >/dev/null
done
npm install --silent --no-audit --no-fund --prefix "$work/sheetjs" xlsx@0.18.5 >/dev/null
node "$here/to_xlsb.js" "$work/sheetjs" book.xlsx book.xlsb
node "$here/to_xlsb.js" "$work/sheetjs" book.xlsx book-inline.xlsb inline
cp book.xlsx book.xls book.ods book.xlsb book-inline.xlsb "$here/"
