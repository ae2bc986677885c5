#pragma once
// Process-wide log output through spdlog: one line per record on stderr,
// spdlog's standard format, no colour. Libraries log with spdlog::error(),
// spdlog::warn(), … on the default logger that init_logging installs.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brinvalk::core {

// When set to a valid filter, replaces the level the program chose.
// spdlog's own variable, named in the command-line help of -v.
inline constexpr std::string_view kLogFilterEnv = "SPDLOG_LEVEL";

enum class LogLevel : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

// Error when quiet, whatever verbose says; otherwise warn, info, debug and
// trace for a verbose count of 0, 1, 2 and 3 or more.
LogLevel log_level_for_flags(bool quiet, unsigned verbose);

// A filter is one level word: off, error, warn (or warning), info, debug or
// trace, in any case, with optional surrounding white space.
std::optional<LogLevel> parse_log_filter(std::string_view text);

// Installs the stderr logger as the default one, at `level` unless the
// environment variable holds a valid filter. Later calls do nothing.
void init_logging(LogLevel level);

}  // namespace brinvalk::core
