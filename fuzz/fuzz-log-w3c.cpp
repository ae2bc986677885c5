// brinvalk::analysis brinvalk::core
// Any bytes as a W3C extended log (IIS, CloudFront): the first line is the
// "#Fields:" header text, each further line a record read with it.
#include <cstdint>
#include <string_view>

#include "brinvalk/analysis/log_formats.hpp"

namespace logs = brinvalk::analysis::logs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto header_end = text.find('\n');
  const auto fields = logs::parse_w3c_fields_header(text.substr(0, header_end));
  if (header_end == std::string_view::npos) return 0;
  text.remove_prefix(header_end + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (fields) (void)logs::parse_w3c_log_line(line, *fields);
    (void)logs::decode_w3c_field(line);
    (void)logs::parse_count(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return 0;
}
