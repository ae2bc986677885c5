#pragma once
// Byte sizes, durations and CSV lines as the commands print them.
#include <cstdint>
#include <string>
#include <vector>

namespace brinvalk::cli {

// "1023 B", "1.5 KB", … up to TB, one decimal.
std::string format_size(std::uint64_t bytes);
// "42.5s", "5m07s", "1h02m03s".
std::string format_duration(double secs);

namespace util {
// Fields joined with ","; a field with a comma, quote, CR or LF quoted with
// inner quotes doubled; ends with "\n".
std::string csv_line(const std::vector<std::string>& fields);
}  // namespace util

}  // namespace brinvalk::cli
