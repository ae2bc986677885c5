#pragma once
// The outcome of one fetch, as the fetch client fills it and the parser and
// crawl engine read it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brinvalk::core {

enum class FetchErrorKind : std::uint8_t {
  Dns,
  ConnectionRefused,
  Timeout,
  Tls,
  TooLarge,
  BlockedByRobots,
  Other,
};

struct RedirectHop {
  std::string url;       // the URL that answered with a redirect
  std::uint16_t status = 0;
  std::string location;  // the Location header exactly as received
  bool operator==(const RedirectHop&) const = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchResult {
  std::string url;        // as requested
  std::string final_url;  // URL of the last request; may be empty
  std::uint16_t status = 0;  // 0 when no response was received
  std::string status_text;
  HeaderList headers;          // in received order
  HeaderList request_headers;
  std::vector<std::string> cookies;  // Set-Cookie values received
  std::optional<std::string> content_type;
  std::string body;  // bytes as received
  std::uint64_t size_bytes = 0;
  std::vector<RedirectHop> redirect_chain;
  std::uint64_t response_ms = 0;
  std::optional<std::pair<FetchErrorKind, std::string>> error;
  std::optional<std::string> rendered_html;  // present when rendered in the browser
  std::optional<std::string> screenshot_png;
  std::vector<std::string> console_log;
  // perf, axe_violations and script_results join when the renderer lands.

  bool operator==(const FetchResult&) const = default;
};

}  // namespace brinvalk::core
