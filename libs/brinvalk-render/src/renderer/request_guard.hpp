#pragma once
// The fetch client's address guard for the browser's requests: a request
// whose host is, or resolves to, a link-local address is refused unless the
// crawl starts at that host. Through a proxy only the proxy connects, and
// nothing is refused (as in the fetch client).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brinvalk::render {

struct GuardVerdict {
  bool refused = false;
  std::string reason;   // the Fetch.failRequest errorReason of a refusal
  std::string message;  // and its text for the page's console, when it needs one
  // A name whose addresses decide: looked up (blocking) by after_lookup.
  std::optional<std::string> lookup;
};

class RequestGuard {
 public:
  // The numeric addresses of a name; none when it does not resolve.
  using Lookup = std::function<std::vector<std::string>(const std::string& host)>;

  RequestGuard(bool enabled, std::unordered_set<std::string> start_hosts, Lookup lookup = {});

  // From the URL and the cache alone; never blocks.
  GuardVerdict check(std::string_view url);
  // Blocking: the verdict on `host` once its addresses are known.
  GuardVerdict after_lookup(const std::string& host);
  // Chromium's own resolver refuses the link-local literals too: that covers
  // what cannot be intercepted (WebSocket connections). Empty when disabled.
  std::vector<std::string> browser_args() const;

 private:
  bool enabled_;
  std::unordered_set<std::string> start_hosts_;
  Lookup lookup_;
  std::mutex mu_;
  struct Cached {
    GuardVerdict verdict;
    std::chrono::steady_clock::time_point until;
  };
  std::unordered_map<std::string, Cached> cache_;
};

}  // namespace brinvalk::render
