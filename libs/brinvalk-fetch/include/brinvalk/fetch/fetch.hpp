#pragma once
// One exchange (send_and_read), the page fetch with redirects, retries and
// throttling (fetch_with_retries), and the credential helpers they use.
// Calls block the calling thread (pacing, back-off and the network); run them
// on worker or blocking-pool threads.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/fetch/errors.hpp"
#include "brinvalk/fetch/url.hpp"

namespace brinvalk::fetch {

struct Exchange {
  std::uint16_t status = 0;
  std::string status_text;
  core::HeaderList headers;  // lower-case names, grouped by first appearance
  core::HeaderList request_headers;
  std::vector<std::string> cookies;
  std::optional<std::string> content_type;
  std::string body;
  std::uint64_t size_bytes = 0;
  std::uint64_t response_ms = 0;
  std::optional<std::pair<core::FetchErrorKind, std::string>> error;
};

using ExchangeOutcome = std::variant<Exchange, ClassifiedError>;

// What an exchange keeps of a body. Without one, the configuration's
// max_page_bytes, a body announced longer being refused unread. A file read
// only for its first part (robots.txt) keeps that part, whatever length the
// body announces.
struct BodyLimit {
  std::uint64_t bytes = 0;  // 0: the whole body
  bool keep_first_part = false;
};

// Waits for the host's pacing and the rate limit, then exchange().
ExchangeOutcome send_and_read(FetchClient& client, const Url& url, const std::optional<std::string>& authorization,
                              const std::optional<BodyLimit>& limit = std::nullopt);
// One request and its response; the host's name is looked up first.
ExchangeOutcome exchange(FetchClient& client, const Url& url, const std::optional<std::string>& authorization,
                         const std::optional<BodyLimit>& limit = std::nullopt);
// The request headers as recorded with the result; configured secrets redacted.
core::HeaderList record_request_headers(FetchClient& client, const Url& url,
                                        const std::optional<std::string>& authorization);

// Never fails: problems end up in the result's error. Under a
// TransferCancelScope whose flag is set it sends nothing more and ends its
// waits at once (a back-off lasts up to a minute), with an error saying so.
core::FetchResult fetch_with_retries(FetchClient& client, std::string_view url,
                                     const std::optional<BodyLimit>& limit = std::nullopt);

// Name lookups the client makes at once. A query the name server drops
// costs its time-out (a second, then two, then four) while costing the
// server nothing, so a slow one should not hold up the rest: many go at
// once, on no thread of the crawl's. Their starts are spaced besides, so
// that they never go out as a burst.
inline constexpr std::size_t kLookupsAtOnce = 64;

// A name lookup that failed, while it stands.
struct LookupFailure {
  ClassifiedError error;
  // When a later lookup may succeed (no answer came, or the name resolved
  // earlier in this crawl): how long until it is asked again.
  std::optional<Duration> retry_in;
};

// New lookups one page fetch waits for, each after the name's back-off,
// before its page is given up as not resolving: with the back-off of 0.5,
// 1, 2 and 4 s, a name server silent for half a minute costs no page.
inline constexpr std::uint32_t kLookupRounds = 4;

// fetch_with_retries taken apart at its waits (pacing, back-off, retry
// delays), for callers that wait without holding a thread.
class PageFetch {
 public:
  PageFetch(FetchClient& client, std::string_view url, std::optional<BodyLimit> limit = std::nullopt);
  // Works (blocking) up to the next wait or the end: the instant to wait for
  // on the client's clock, or nothing once the result is complete.
  std::optional<TimePoint> advance();
  core::FetchResult take_result() { return std::move(result_); }
  // The result of a fetch its caller gave up on: no response, and why.
  core::FetchResult take_dropped();
  // Whether the next request's host name has no answer yet; start_lookup()
  // asks for it without waiting, and the client's lookup_ended() tells when
  // a lookup has ended, so that the caller can wait for it elsewhere.
  // Names of the crawl's own hosts are looked up before any other.
  bool needs_lookup() const;
  void start_lookup();
  // The caller held the request back (a paused crawl) past the turn it was
  // given: the next advance takes a new turn, so that the requests held
  // back do not all go at once.
  void pace_again();
  // Whether the wait advance() gave is for the client's rate limit, shared
  // by every host (the request goes at its end).
  bool waits_for_limiter() const { return phase_ == Phase::Send; }
  // A redirect is followed only to a URL this allows: the fetch ends at the
  // redirect response otherwise, as a crawl that respects robots.txt must
  // not request a disallowed target on its way to it.
  void follow_redirects_only_to(std::function<bool(std::string_view)> allowed) { follow_ = std::move(allowed); }

 private:
  enum class Phase { Hop, Attempt, Pace, Limit, Send, Done };
  std::optional<TimePoint> decide(ExchangeOutcome outcome);
  // The next attempt's time when the host's failed lookup may yet succeed.
  std::optional<TimePoint> lookup_retry(const LookupFailure& failure);
  void accept(Exchange ex);

  FetchClient& client_;
  std::optional<BodyLimit> limit_;
  core::FetchResult result_;
  Phase phase_ = Phase::Done;
  Url current_;
  std::set<std::string> requested_;
  std::string key_;
  std::uint32_t server_retries_ = 0, throttle_rounds_ = 0, failure_retries_ = 0;
  // Waits for a new lookup of a name that stopped resolving or got no answer.
  std::uint32_t lookup_rounds_ = 0;
  std::optional<std::string> authorization_;
  bool basic_sent_ = false;
  std::optional<std::string> answer_;  // to an authentication challenge, sent in the same attempt
  std::uint64_t challenge_ms_ = 0;
  std::function<bool(std::string_view)> follow_;
};

// The stored result of a URL whose host did not resolve earlier in the crawl
// and is not waited for again, given at once without a request; nothing for
// any other URL.
std::optional<core::FetchResult> known_unresolvable(FetchClient& client, std::string_view url);

// The standard reason phrase of a status, or empty.
std::string_view status_reason(std::uint16_t status);

// Credentials: only for URLs inside the crawl (never when there are no start
// URLs, never over http when the matching start URL is https).
bool may_receive_credentials(const FetchClient& client, const Url& url);
std::string auth_origin_key(const Url& url);
std::string digest_request_uri(const Url& url);
std::optional<std::string> cached_authorization(FetchClient& client, const Url& url);
std::optional<std::string> answer_auth_challenge(FetchClient& client, const Url& url,
                                                 const std::vector<std::string>& www_authenticate, bool basic_sent);
void seed_auth_cookies(FetchClient& client, const Url& url);

}  // namespace brinvalk::fetch
