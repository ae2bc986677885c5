// brinvalk::core PkgConfig::LIBZIP
// XLSX workbooks: a whole file, or the texts of its parts (see workbook_input.hpp).
#include "workbook_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_workbook_input(data, size, "xlsx",
                            {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                             "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"});
  return 0;
}
