// brinvalk::core PkgConfig::LIBZIP
// OpenDocument spreadsheets: a whole file, or the texts of its parts (see
// workbook_input.hpp).
#include "workbook_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::read_workbook_input(data, size, "ods", {"mimetype", "content.xml"});
  return 0;
}
