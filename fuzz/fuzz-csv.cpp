// brinvalk::core
// Any bytes as delimited text; the first byte picks the delimiter.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "brinvalk/core/sheets/csv_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char delimiters[] = {',', ';', '\t', '|'};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  brinvalk::core::sheets::CsvReader reader(in, delimiters[data[0] % 4]);
  std::vector<std::string> fields;
  while (true) {
    auto more = reader.next(fields);
    if (!more || !*more) break;
  }
  return 0;
}
