// brinvalk::core
// Any bytes as an XLS workbook (BIFF in a compound file), read whole.
#include <cstdint>
#include <string_view>

#include "workbook_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::write_temp(std::string_view(reinterpret_cast<const char*>(data), size), "xls");
  fuzz::read_workbook(path, brinvalk::core::sheets::WorkbookFormat::Xls);
  return 0;
}
