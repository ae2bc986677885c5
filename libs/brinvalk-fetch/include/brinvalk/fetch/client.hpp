#pragma once
// The HTTP client of one crawl: configuration copy, default headers, pacing
// limiter, cookie jar, per-host back-off and the authentication and
// robots.txt tables. Shared by all tasks of a crawl (hold it in a shared_ptr);
// every table has its own short lock.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/fetch/address_guard.hpp"
#include "brinvalk/fetch/auth.hpp"
#include "brinvalk/fetch/clock.hpp"
#include "brinvalk/fetch/cookie_jar.hpp"
#include "brinvalk/fetch/host_backoff.hpp"

namespace brinvalk::core::async {
class Notify;
}

namespace brinvalk::fetch {

struct RobotsEntry;
struct RobotsCell;
class Transport;
class HostResolver;

// A name lookup: the host's addresses as numeric texts, none when the name
// has no address; it throws when no answer came (a time-out, a server
// failure), which is asked again later. Called on threads of its own, a
// bounded number at a time.
using NameLookup = std::function<std::vector<std::string>(const std::string& host)>;

// Test-only settings, never part of the crawl configuration.
struct ClientTestHooks {
  std::vector<std::string> resolve;         // libcurl RESOLVE entries, "host:port:127.0.0.1"
  std::optional<std::string> extra_ca_pem;  // trusted besides the system's CAs
  std::shared_ptr<Clock> clock;             // the steady clock when absent
  NameLookup lookup;                        // asked instead of the system's resolver
  std::string name_servers;                 // "127.0.0.1:5353,…": asked instead of resolv.conf's
  std::optional<std::chrono::milliseconds> address_life;  // a found address's use before it is asked again
  SocketOpener open_socket;                 // asked instead of socket() for every connection
};

// One request per period, burst of one, for all hosts.
class RateLimiter {
 public:
  RateLimiter(Duration period, std::shared_ptr<Clock> clock) : period_(period), clock_(std::move(clock)) {}
  void acquire();
  // Takes the next start; the instant to wait for when it lies ahead.
  std::optional<TimePoint> reserve();
  Duration period() const { return period_; }

 private:
  Duration period_;
  std::shared_ptr<Clock> clock_;
  std::mutex mu_;
  std::optional<TimePoint> next_;
};

class FetchClient {
 public:
  ~FetchClient();  // saves the jar when it has a path
  FetchClient(const FetchClient&) = delete;
  FetchClient& operator=(const FetchClient&) = delete;

  const core::CrawlConfig& config() const { return config_; }
  const core::HeaderList& default_headers() const { return default_headers_; }
  const std::optional<std::string>& credential_cookie_header() const { return credential_cookie_header_; }
  const std::optional<std::filesystem::path>& cookie_jar_path() const { return cookie_jar_path_; }
  const std::optional<RateLimiter>& limiter() const { return limiter_; }
  Duration retry_base_delay() const { return std::chrono::milliseconds(250); }
  Clock& clock() const { return *clock_; }
  // The crawl's scope (which URLs are internal) and each start URL's
  // "host[:port]" with its scheme.
  const core::url_utils::UrlScope& scope() const { return *scope_; }
  const std::vector<std::pair<std::string, std::string>>& start_sites() const { return start_sites_; }
  // Whether a start URL has this (lower-case) host, so that it may be link-local.
  bool starts_at_host(const std::string& host) const { return start_hosts_.contains(host); }
  bool has_jar() const { return jar_.has_value(); }

  // The jar under its lock.
  template <class F>
  auto with_jar(F&& f) -> decltype(f(std::declval<CookieJar&>())) {
    std::lock_guard lock(jar_mu_);
    return f(*jar_);
  }

  HostBackoff hosts;

  std::mutex auth_mu;
  std::unordered_map<std::string, AuthChallenge> auth_challenges;
  std::mutex auth_cookie_mu;
  std::unordered_set<std::string> auth_cookie_hosts;
  std::mutex robots_mu;
  std::unordered_map<std::string, std::shared_ptr<RobotsCell>> robots_cache;
  std::mutex robots_blocked_mu;
  std::set<std::string> robots_blocked;

  Transport& transport() { return *transport_; }
  HostResolver& resolver() { return *resolver_; }
  // Notified whenever one of the client's name lookups ends.
  core::async::Notify& lookup_ended() { return *lookup_ended_; }
  std::optional<RateLimiter>& mutable_limiter() { return limiter_; }

 private:
  friend core::Result<std::shared_ptr<FetchClient>> build_http_client(
      const core::CrawlConfig&, std::optional<std::filesystem::path>, ClientTestHooks);
  explicit FetchClient(std::shared_ptr<Clock> clock);

  core::CrawlConfig config_;
  core::HeaderList default_headers_;
  std::optional<std::string> credential_cookie_header_;
  std::optional<std::filesystem::path> cookie_jar_path_;
  std::shared_ptr<Clock> clock_;
  std::optional<RateLimiter> limiter_;
  std::optional<core::url_utils::UrlScope> scope_;
  std::vector<std::pair<std::string, std::string>> start_sites_;
  std::unordered_set<std::string> start_hosts_;
  std::mutex jar_mu_;
  std::optional<CookieJar> jar_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<core::async::Notify> lookup_ended_;  // outlives the resolver, which notifies it
  std::unique_ptr<HostResolver> resolver_;
};

// The Accept-Language the rendering browser sends (it runs with
// --lang=en-US); a rendered crawl's fetch sends it too.
inline constexpr std::string_view kBrowserAcceptLanguage = "en-US,en;q=0.9";

// The proxy as the client uses it: trimmed, empty for none; a text libcurl
// cannot read as a URL is a Config error naming it without its password.
core::Result<std::string> parse_proxy(std::string_view proxy);

// Works out the jar path (persistent mode only) and builds the client.
core::Result<std::shared_ptr<FetchClient>> open_http_client(const core::CrawlConfig& config,
                                                            ClientTestHooks hooks = {});
core::Result<std::shared_ptr<FetchClient>> build_http_client(const core::CrawlConfig& config,
                                                             std::optional<std::filesystem::path> jar_path,
                                                             ClientTestHooks hooks = {});
// Writes the jar to its path: a 0600 temporary file in a 0700 folder,
// synced and renamed over cookies.json; symlinks are refused.
core::Status save_cookie_jar(FetchClient& client);

// <the user's data directory>/Brinvalk/cookies.json (core::user_data_dir).
std::filesystem::path default_cookie_jar_path();

}  // namespace brinvalk::fetch
