#pragma once
// What one fetch learned: the final response, the redirects followed, the
// timing and the failure class, plus what rendering adds later. Plain data:
// the store gives it its written form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::core {

enum class FetchErrorKind : std::uint8_t { Dns, ConnectionRefused, Timeout, Tls, TooLarge, BlockedByRobots, Other };

// "dns", "connection_refused", "timeout", "tls", "too_large", "blocked_by_robots", "other".
std::string_view fetch_error_kind_word(FetchErrorKind kind);
std::optional<FetchErrorKind> fetch_error_kind_from_word(std::string_view word);

struct RedirectHop {
  std::string url;       // the URL that answered with the redirect
  std::uint16_t status = 0;
  std::string location;  // the Location header exactly as received
  bool operator==(const RedirectHop&) const = default;
};

struct PerfMetrics {
  std::optional<std::uint64_t> lcp_ms;
  std::optional<std::string> lcp_element;
  std::optional<double> cls;
  std::optional<std::uint64_t> tbt_ms;
  std::optional<std::uint64_t> fcp_ms;
  std::optional<std::uint64_t> ttfb_ms;
  std::optional<std::uint64_t> dcl_ms;
  std::optional<std::uint64_t> load_ms;
  std::uint64_t transfer_bytes = 0;
  std::uint32_t request_count = 0;
  std::uint64_t js_bytes = 0;
  std::uint64_t css_bytes = 0;
  std::uint64_t img_bytes = 0;
  bool throttled = false;
  bool operator==(const PerfMetrics&) const = default;
};

struct AxeViolation {
  std::string id;
  std::string impact;
  std::string help;
  std::string help_url;
  std::vector<std::string> tags;
  std::uint32_t nodes = 0;
  bool operator==(const AxeViolation&) const = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchError {
  FetchErrorKind kind = FetchErrorKind::Other;
  std::string message;
  bool operator==(const FetchError&) const = default;
};

struct FetchResult {
  std::string url;        // as requested
  std::string final_url;  // the URL of the last request
  std::uint16_t status = 0;  // 0: no response
  std::string status_text;
  HeaderList headers;
  HeaderList request_headers;
  std::vector<std::string> cookies;  // Set-Cookie values along the chain
  std::optional<std::string> content_type;
  std::string body;  // bytes
  std::uint64_t size_bytes = 0;
  std::vector<RedirectHop> redirect_chain;
  std::uint64_t response_ms = 0;
  std::optional<FetchError> error;
  std::optional<std::string> rendered_html;
  std::optional<std::string> screenshot_png;  // bytes
  std::vector<std::string> console_log;
  std::optional<PerfMetrics> perf;
  std::vector<AxeViolation> axe_violations;
  HeaderList script_results;
  bool operator==(const FetchResult&) const = default;
};

}  // namespace brinvalk::core
