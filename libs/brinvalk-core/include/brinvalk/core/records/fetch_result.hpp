#pragma once
// The outcome of fetching one URL.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/core/records/perf.hpp"

namespace brinvalk::core {

enum class FetchErrorKind : std::uint8_t { Dns, ConnectionRefused, Timeout, Tls, TooLarge, BlockedByRobots, Other };

struct RedirectHop {
  std::string url;       // the URL that answered with the redirect
  std::uint16_t status = 0;
  std::string location;  // the Location header as given, unresolved

  bool operator==(const RedirectHop&) const = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the first response alone gave, when the fetch followed it to others: a
// redirect's own page keeps only that (the targets are crawled as pages).
struct FirstResponse {
  std::size_t cookies = 0;        // how many of the fetch's `cookies` it set
  std::uint64_t response_ms = 0;  // its own time, without the later hops'
  std::uint64_t size_bytes = 0;   // of its body, which the fetch did not keep

  bool operator==(const FirstResponse&) const = default;
};

struct FetchResult {
  std::string url;
  std::string final_url;
  std::uint16_t status = 0;  // 0: no response
  std::string status_text;
  HeaderList headers;          // in order received, duplicates kept
  HeaderList request_headers;
  std::vector<std::string> cookies;  // one Set-Cookie text per cookie, of every response followed
  std::optional<FirstResponse> first_response;  // not stored
  std::optional<std::string> content_type;
  std::string body;  // bytes
  std::uint64_t size_bytes = 0;
  std::vector<RedirectHop> redirect_chain;
  // The status the followed chain ended on (0: no response there), kept when
  // the crawl rewrites `status` to the first hop's: only so does a chain that
  // ends in an error at a URL the crawl has no page for show it.
  std::optional<std::uint16_t> redirect_end_status;
  std::uint64_t response_ms = 0;
  std::optional<std::pair<FetchErrorKind, std::string>> error;
  std::optional<std::string> rendered_html;
  // The browser rendered the page; stays when its HTML is not kept.
  bool rendered = false;
  std::optional<std::string> screenshot_png;  // bytes
  std::vector<std::string> console_log;
  std::optional<PerfMetrics> perf;
  std::vector<AxeViolation> axe_violations;
  HeaderList script_results;
  // Where the page's script sent the browser while it rendered; the crawl
  // records it as the page's redirect link (it is not stored here).
  std::optional<std::string> js_redirect;
  // The address the rendered document showed when it was read, where it
  // differs from the fetched one (a script's history.pushState moves it):
  // the rendered HTML's relative links are the browser's from there. Not stored.
  std::optional<std::string> rendered_url;

  bool operator==(const FetchResult&) const = default;
};

}  // namespace brinvalk::core
