// brinvalk::core PkgConfig::LIBZIP
// XLSB workbooks: a whole file, or the bytes of its parts (see workbook_input.hpp).
#include "workbook_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_workbook_input(data, size, "xlsb",
                            {"_rels/.rels", "xl/workbook.bin", "xl/_rels/workbook.bin.rels", "xl/sharedStrings.bin",
                             "xl/worksheets/sheet1.bin", "xl/worksheets/sheet2.bin"});
  return 0;
}
