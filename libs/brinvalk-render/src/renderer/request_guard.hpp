#pragma once
// The fetch client's address guard for the browser: a host that is, or
// resolves to, a link-local address is refused unless the crawl starts at
// that host. Names are looked up here, and the addresses found are the ones
// the browser's connections go to (guard_proxy.hpp), so that a name cannot
// answer one address to the guard and another to the browser. Through a
// configured proxy only the proxy connects, and nothing is refused (as in
// the fetch client).
#include <chrono>
#include <condition_variable>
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

// Where a connection to one host may go.
struct GuardRoute {
  GuardVerdict verdict;
  std::vector<std::string> addresses;  // numeric, in the order to try; none when refused
};

class RequestGuard {
 public:
  // The numeric addresses of a name; none when it does not resolve.
  using Lookup = std::function<std::vector<std::string>(const std::string& host)>;

  RequestGuard(bool enabled, std::unordered_set<std::string> start_hosts, Lookup lookup = {});

  // From the URL and the cache alone; never blocks.
  GuardVerdict check(std::string_view url);
  // Blocking: the verdict on `host` once its addresses are known.
  GuardVerdict after_lookup(const std::string& host) { return route(host).verdict; }
  // Blocking: the addresses a connection to `host` (a name or a numeric
  // address, IPv6 with or without brackets) may use, or its refusal. A name
  // is looked up once a minute at most, one lookup at a time (a name that
  // answers differently each time is judged by one answer), and its
  // addresses are kept with it.
  GuardRoute route(std::string_view host);
  // The same without waiting: for a numeric address or a name known already.
  std::optional<GuardRoute> known_route(std::string_view host);

 private:
  bool starts_here(std::string_view host) const;

  bool enabled_;
  std::unordered_set<std::string> start_hosts_;
  Lookup lookup_;
  std::mutex mu_;
  std::condition_variable looked_up_;
  struct Cached {
    GuardRoute route;
    std::chrono::steady_clock::time_point until;
  };
  std::unordered_map<std::string, Cached> cache_;
  std::unordered_set<std::string> looking_up_;
};

}  // namespace brinvalk::render
