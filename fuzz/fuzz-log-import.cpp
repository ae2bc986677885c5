// brinvalk::analysis brinvalk::core
// Any bytes as a whole server-log file, plain or gzip (the first byte picks
// the file name and the format asked for): the line reader, the format
// detection and every line's reading, as the log import runs them.
#include <cstdint>
#include <string_view>

#include "brinvalk/analysis/log_import.hpp"
#include "temp_file.hpp"

namespace logs = brinvalk::analysis::logs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto path = fuzz::write_temp(bytes, (mode & 1) ? "gz" : "log");
  const auto format = static_cast<logs::LogFormat>((mode >> 1) % 3);
  static const brinvalk::core::UrlRewrite rewrite{};
  auto r = logs::import_server_logs({path}, "https://www.a.example/", std::nullopt, format, rewrite, nullptr, nullptr);
  (void)r;
  return 0;
}
