// brinvalk::analysis brinvalk::core
// Any bytes as lines of the Combined, Common and virtual-host Combined access
// log formats (Apache, nginx), one line per input line.
#include <cstdint>
#include <string_view>

#include "brinvalk/analysis/log_formats.hpp"

namespace logs = brinvalk::analysis::logs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (auto parsed = logs::parse_combined_log_line(line)) (void)logs::split_scheme(parsed->path);
    (void)logs::request_path(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return 0;
}
