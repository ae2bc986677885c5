#pragma once
// A page's robots directives and what it carries of structured data.
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::core {

struct Directives {
  std::vector<std::string> meta_robots;  // directive texts of robots meta tags
  std::vector<std::string> x_robots;     // of X-Robots-Tag headers
  bool noindex = false;
  bool nofollow = false;
  bool none = false;
  bool noarchive = false;
  bool nosnippet = false;
  bool noimageindex = false;
  // Values after the colon, kept as text ("-1" or a date stay text).
  std::optional<std::string> max_snippet;
  std::optional<std::string> max_image_preview;
  std::optional<std::string> max_video_preview;
  std::optional<std::string> unavailable_after;
  bool outside_head = false;  // a robots meta tag outside the head

  bool operator==(const Directives&) const = default;
};

struct StructuredData {
  std::vector<std::string> json_ld;  // each block's text, trimmed, unparsable ones included
  std::vector<std::string> microdata_types;
  std::vector<std::string> rdfa_types;
  std::vector<std::string> types;
  std::vector<std::string> parse_errors;

  bool operator==(const StructuredData&) const = default;
};

}  // namespace brinvalk::core
