// brinvalk::core
// Any bytes as an XLS workbook (BIFF in a compound file), read whole.
#include <cstdint>
#include <string_view>

#include "brinvalk/core/sheets/workbook.hpp"
#include "temp_file.hpp"

namespace sheets = brinvalk::core::sheets;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::write_temp(std::string_view(reinterpret_cast<const char*>(data), size), "xls");
  auto book = sheets::open_workbook_as(path, sheets::WorkbookFormat::Xls);
  if (!book) return 0;
  const auto names = (*book)->sheet_names();
  for (std::size_t s = 0; s < names.size() && s < 8; ++s) {
    auto cells = (*book)->read_cells(s);
    if (!cells) continue;
    for (const auto& c : *cells) (void)sheets::cell_text(c.value);
    (void)sheets::used_range_rows(*cells);
  }
  return 0;
}
