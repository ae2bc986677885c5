#pragma once
// Access-log lines: the Combined and Common Log Formats (Apache, nginx) and
// the W3C Extended Log File Format (IIS, CloudFront). Pure functions; a line
// that cannot be read gives none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brinvalk/core/time.hpp"

namespace brinvalk::analysis::logs {

enum class LogFormat : std::uint8_t { Auto = 0, Combined = 1, W3c = 2 };
std::string_view format_name(LogFormat format);  // "auto", "combined", "w3c"

struct LogLine {
  std::string path;  // with its query; a whole URL when the log holds one
  std::optional<std::string> host;
  std::optional<std::string> user_agent;
  std::uint64_t bytes = 0;
  core::DateTime time;  // UTC, whole seconds
  std::uint16_t status = 0;

  bool operator==(const LogLine&) const = default;
};

// Field positions of the W3C lines that follow a "#Fields:" header.
struct W3cFields {
  std::size_t date = 0, time = 0, uri_stem = 0, status = 0;
  std::optional<std::size_t> uri_query, bytes, user_agent, host;

  bool operator==(const W3cFields&) const = default;
};

// The text after "#Fields:"; none without date, time, cs-uri-stem (or
// cs-uri) and sc-status.
std::optional<W3cFields> parse_w3c_fields_header(std::string_view names);
std::optional<LogLine> parse_combined_log_line(std::string_view line);
std::optional<LogLine> parse_w3c_log_line(std::string_view line, const W3cFields& fields);
// The target of a request field ("GET /a HTTP/1.1" gives "/a"): a path
// beginning with "/" or an absolute URL; none for "-" and anything else.
std::optional<std::string> request_path(std::string_view request);
// "+" as a space and "%XX" escapes decoded; invalid UTF-8 becomes U+FFFD.
std::string decode_w3c_field(std::string_view field);

// Text before and after the first "://".
std::optional<std::pair<std::string_view, std::string_view>> split_scheme(std::string_view text);
std::string after_scheme_or(const std::optional<std::pair<std::string_view, std::string_view>>& split,
                            std::string fallback);
// An unsigned 64-bit decimal with an optional "+"; 0 for anything else.
std::uint64_t parse_count(std::optional<std::string_view> text);

}  // namespace brinvalk::analysis::logs
