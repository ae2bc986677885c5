/*
 * Fetches pages over HTTP, with pacing, retries, redirects, cookies and login. PageFetch is a
 * state machine that returns the time to wait until instead of blocking; fetch_with_retries drives
 * it on the calling thread. Each attempt takes a turn from the host pacing and the rate limiter,
 * then exchange() sends one request and turns the reply into an Exchange or a classified error.
 * decide() retries or accepts that outcome, and accept() ends the fetch or moves on to a redirect
 * target. The client holds what fetches share: the jar, cached challenges, pacing and resolver.
 * Credentials are withheld unless may_receive_credentials() allows the URL.
 */
#include "brinvalk/fetch/fetch.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include <spdlog/spdlog.h>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/http_token.hpp"
#include "brinvalk/core/records/header_groups.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/fetch/content_length.hpp"
#include "brinvalk/fetch/transfer_cancel.hpp"
#include "redact.hpp"
#include "resolver.hpp"
#include "transport.hpp"

namespace brinvalk::fetch {

using core::FetchErrorKind;
using namespace std::chrono_literals;

namespace {

bool valid_header_value(std::string_view v) { return core::is_http_field_value(v); }

CookieTarget cookie_target(const Url& url) { return {url.scheme == "https", url.host, url.path}; }

// Points into the client's configuration; null when no login is configured or it is of the other
// kind. cookie_auth() works alike.
const core::HttpAuth* http_auth(const FetchClient& c) {
  return c.config().auth ? std::get_if<core::HttpAuth>(&*c.config().auth) : nullptr;
}
const core::CookieAuth* cookie_auth(const FetchClient& c) {
  return c.config().auth ? std::get_if<core::CookieAuth>(&*c.config().auth) : nullptr;
}

// A proxy setting of nothing but white space counts as none.
bool through_proxy(const FetchClient& client) {
  return client.config().proxy && !core::trim_unicode_ws(*client.config().proxy).empty();
}

bool sends_credential_cookie(const FetchClient& client, const Url& url) {
  return client.credential_cookie_header().has_value() && may_receive_credentials(client, url);
}

// The credential cookies as recorded: values hidden.
std::string redacted_cookie_pairs(const core::CookieAuth& auth) {
  std::string out;
  for (const auto& [n, v] : auth.cookies) {
    if (!out.empty()) out += "; ";
    out += n + "=[redacted]";
  }
  return out;
}

// A login cookie of the configuration, as the jar holds it until the site
// replaces it.
bool is_credential_cookie(const FetchClient& client, const std::pair<std::string, std::string>& cookie) {
  const auto* auth = cookie_auth(client);
  return auth != nullptr && std::find(auth->cookies.begin(), auth->cookies.end(), cookie) != auth->cookies.end();
}

std::vector<std::pair<std::string, std::string>> jar_cookies(FetchClient& client, const Url& url) {
  if (!client.has_jar()) return {};
  auto cookies = client.with_jar([&](CookieJar& jar) { return jar.cookies_for(cookie_target(url)); });
  // The jar keeps cookies by host alone: the login cookies would go to the
  // host's other ports, which are other sites, outside the crawl.
  if (!may_receive_credentials(client, url))
    std::erase_if(cookies, [&](const auto& cookie) { return is_credential_cookie(client, cookie); });
  return cookies;
}

// A URL in a legacy encoding names its target by its bytes: made U+FFFD,
// they would name another URL.
std::string header_value_text(std::string_view name, const std::string& value) {
  for (std::string_view carries_url : {"location", "content-location", "link", "refresh"})
    if (core::iequals_ascii(name, carries_url)) return core::escape_legacy_url_bytes(value);
  return core::lossy_utf8(value);
}

// Names in order of first appearance, each with all its values in order.
// Names and values as UTF-8 text: a server's raw bytes in either would make
// the stored record unreadable.
core::HeaderList group_headers(const std::vector<std::pair<std::string, std::string>>& raw) {
  core::HeaderList text;
  text.reserve(raw.size());
  for (const auto& [n, v] : raw) text.emplace_back(core::lossy_utf8(n), header_value_text(n, v));
  return core::grouped_by_name(std::move(text));
}

std::string header_line(std::string_view name, std::string_view value) {
  // libcurl drops "Name:" with no value; "Name;" sends it empty.
  if (value.empty()) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point t0) {
  auto d = std::chrono::steady_clock::now() - t0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The scheme of the first start URL on the URL's site; else, for internal
// URLs off every start site (CDN domains), https when any start URL is https.
std::string start_scheme_for(const FetchClient& client, const Url& url) {
  // The port is part of the site text when the URL has one: "example.com:8080" is compared, not
  // "example.com".
  std::string site = url.host + (url.port ? ":" + std::to_string(*url.port) : "");
  bool any_https = false;
  for (const auto& [start_site, scheme] : client.start_sites()) {
    if (core::url_utils::same_site(start_site, site, client.config().crawl_subdomains)) return scheme;
    any_https = any_https || scheme == "https";
  }
  return any_https ? "https" : "http";
}

}  // namespace

// The phrase comes from the code alone, so records read the same whatever the server wrote. A code
// not listed, such as 299, gives an empty text.
std::string_view status_reason(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// --- credentials ------------------------------------------------------------

bool may_receive_credentials(const FetchClient& client, const Url& url) {
  // No start URLs: nothing tells inside from outside, so nobody gets them.
  if (client.config().start_urls.empty() || url.host.empty()) return false;
  // A page may link anywhere; only URLs inside the crawl's scope go on to the scheme test.
  if (!client.scope().is_internal_url(url.text)) return false;
  // Refuses the step down from https to http, which would show the credentials in the clear. A
  // site that the crawl itself starts on http still gets them.
  return !(url.scheme == "http" && start_scheme_for(client, url) == "https");
}

// The scheme is part of the key, so a challenge answered on https is not reused for the same host
// on http.
std::string auth_origin_key(const Url& url) { return url.scheme + "://" + host_key(url.scheme, url.host, url.port); }

// The digest is computed over this text, so it has to equal the target of the request: path "/a"
// with query "x=1" gives "/a?x=1".
std::string digest_request_uri(const Url& url) { return url.path + (url.query ? "?" + *url.query : ""); }

// Lets later requests to an origin log in at once, without another 401 first. Nothing is returned
// until answer_auth_challenge() has stored a challenge for that origin.
std::optional<std::string> cached_authorization(FetchClient& client, const Url& url) {
  const auto* auth = http_auth(client);
  if (auth == nullptr || !may_receive_credentials(client, url)) return std::nullopt;
  // Held until the answer is built, so two threads cannot use the same count with one nonce.
  std::lock_guard lock(client.auth_mu);
  auto it = client.auth_challenges.find(auth_origin_key(url));
  if (it == client.auth_challenges.end()) return std::nullopt;
  if (std::holds_alternative<BasicChallenge>(it->second)) return basic_authorization(auth->username, auth->password);
  auto& digest = std::get<DigestState>(it->second);
  // Raised before use: the first answer was stored as 1, so the next request sends 2. A repeated
  // count looks like a replay to the server.
  ++digest.answers;
  return digest_authorization(digest.challenge, auth->username, auth->password, "GET", digest_request_uri(url),
                              digest.answers, make_cnonce());
}

// Looks through all values for Digest before it considers Basic, whatever order the server lists
// them in. The challenge is cached for cached_authorization(). Nothing returned means that the 401
// stands as the answer.
std::optional<std::string> answer_auth_challenge(FetchClient& client, const Url& url,
                                                 const std::vector<std::string>& values, bool basic_sent) {
  const auto* auth = http_auth(client);
  if (auth == nullptr || !may_receive_credentials(client, url)) return std::nullopt;
  for (const auto& v : values) {
    if (v.size() < 6 || !core::istarts_with_ascii(v, "digest")) continue;
    auto ch = parse_digest_challenge(std::string_view(v).substr(6));
    // A Digest challenge that cannot be read or answered ends the attempt; falling back to Basic
    // would send the password itself.
    if (!ch) return std::nullopt;
    auto answer = digest_authorization(*ch, auth->username, auth->password, "GET", digest_request_uri(url), 1,
                                       make_cnonce());
    if (!answer) return std::nullopt;
    std::lock_guard lock(client.auth_mu);
    // Replaces an older state: a new nonce starts its count again, and the answer just made used
    // number 1.
    client.auth_challenges[auth_origin_key(url)] = DigestState{std::move(*ch), 1};
    return answer;
  }
  for (const auto& v : values) {
    if (v.size() < 5 || !core::istarts_with_ascii(v, "basic")) continue;
    // The same name and password were just refused, and Basic would repeat them unchanged.
    if (basic_sent) return std::nullopt;
    std::lock_guard lock(client.auth_mu);
    client.auth_challenges[auth_origin_key(url)] = BasicChallenge{};
    return basic_authorization(auth->username, auth->password);
  }
  return std::nullopt;
}

// Puts the configured login cookies into the jar, once a host. Cookies the site sets afterwards
// replace them there, and a second seeding would bring the old values back.
void seed_auth_cookies(FetchClient& client, const Url& url) {
  const auto* auth = cookie_auth(client);
  if (!client.has_jar() || auth == nullptr || url.host.empty()) return;
  // Must come before the host is marked as seeded: a plain http URL refused here leaves the host
  // open for a later https URL.
  if (!may_receive_credentials(client, url)) return;
  {
    std::lock_guard lock(client.auth_cookie_mu);
    if (!client.auth_cookie_hosts.insert(url.host).second) return;
  }
  // Given on https, they stay on https: the jar would hand a cookie without
  // Secure to the host's plain http pages, or another port's, in the clear.
  const std::string attributes = url.scheme == "https" ? "; Path=/; Secure" : "; Path=/";
  client.with_jar([&](CookieJar& jar) {
    for (const auto& [n, v] : auth->cookies) jar.store(n + "=" + v + attributes, cookie_target(url));
  });
}

// --- one exchange -------------------------------------------------------------

namespace {

// A configured credential header (Authorization, Cookie, an API key or
// token) goes where the crawl's credentials go: a page's links to other
// sites must not hand it to them. The other configured headers go everywhere.
bool sends_configured_header(std::string_view name, bool credentials_allowed) {
  return credentials_allowed || !core::is_secret_header(name);
}

// Builds the header list kept with the result, with secrets hidden. It merges cookies in the same
// order as exchange(), so a change to one needs the same change in the other. The cookies come by
// value because their values are overwritten here.
core::HeaderList recorded_headers(FetchClient& client, const Url& url, const std::optional<std::string>& authorization,
                                  std::vector<std::pair<std::string, std::string>> cookies) {
  core::HeaderList out;
  out.emplace_back("Host", url.host.empty() ? "" : url.host + (url.port ? ":" + std::to_string(*url.port) : ""));
  const bool credentials = may_receive_credentials(client, url);
  for (const auto& [n, v] : client.default_headers())
    if (sends_configured_header(n, credentials)) out.emplace_back(n, redact_configured_header(n, v));
  if (sends_credential_cookie(client, url)) {
    std::string shown = redacted_cookie_pairs(*cookie_auth(client));
    auto it = std::find_if(out.begin(), out.end(), [](const auto& p) { return p.first == "cookie"; });
    if (it != out.end()) {
      // Takes the place of a configured Cookie header, as the credential cookies do on the wire.
      it->second = shown;
    } else {
      out.emplace_back("cookie", shown);
    }
  }
  out.emplace_back("Accept-Encoding", "gzip, br, deflate");
  // Has to run before the text is joined; afterwards the single values could no longer be told
  // apart.
  for (auto& cookie : cookies)
    if (is_credential_cookie(client, cookie)) cookie.second = "[redacted]";
  if (std::string text = cookie_header_text(cookies); !text.empty()) {
    auto it = std::find_if(out.begin(), out.end(), [](const auto& p) { return core::iequals_ascii(p.first, "cookie"); });
    if (it != out.end()) {
      it->second = it->second + "; " + text;
    } else {
      out.emplace_back("Cookie", text);
    }
  }
  if (authorization) out.emplace_back("Authorization", redact_authorization(*authorization));
  return out;
}

}  // namespace

// Describes a request without sending it, from the jar as it is at this moment.
core::HeaderList record_request_headers(FetchClient& client, const Url& url,
                                        const std::optional<std::string>& authorization) {
  return recorded_headers(client, url, authorization, jar_cookies(client, url));
}

namespace {

// Waits on the client's clock; false when the caller dropped the fetch
// first. A dropped caller (a crawl's stop) must not sit out a back-off.
bool wait_unless_dropped(Clock& clock, TimePoint until) {
  // Nobody can cancel without a scope, so one unbroken sleep will do.
  if (TransferCancelScope::current() == nullptr) {
    clock.sleep_until(until);
    return true;
  }
  for (;;) {
    if (TransferCancelScope::cancelled()) return false;
    const TimePoint now = clock.now();
    if (now >= until) return true;
    // Sleeps in slices of at most 100 ms to notice a cancellation: a wait of 250 ms wakes at about
    // 100, 200 and 250.
    clock.sleep_until(std::min<TimePoint>(until, now + 100ms));
  }
}

// The host's spacing, then the crawl's rate limit, waited for here.
void wait_for_turn(FetchClient& client, const Url& url) {
  if (auto start = client.hosts.reserve(host_key(url.scheme, url.host, url.port))) {
    // A dropped wait returns before the rate limiter is asked, so it uses up no turn there.
    if (!wait_unless_dropped(client.clock(), *start)) return;
  }
  if (client.mutable_limiter()) {
    if (auto start = client.mutable_limiter()->reserve()) wait_unless_dropped(client.clock(), *start);
  }
}

}  // namespace

// One paced request that blocks the calling thread. PageFetch takes the same steps as separate
// phases and calls exchange() directly. The cookies are seeded first because exchange() reads the
// jar when it builds the headers.
ExchangeOutcome send_and_read(FetchClient& client, const Url& url, const std::optional<std::string>& authorization,
                              const std::optional<BodyLimit>& limit) {
  seed_auth_cookies(client, url);
  wait_for_turn(client, url);
  return exchange(client, url, authorization, limit);
}

// Sends one request and reads the reply, without waiting for a turn first: callers must have taken
// it. An error means that no usable response came. A body over the limit is still an Exchange,
// with its status and headers and with error set.
ExchangeOutcome exchange(FetchClient& client, const Url& url, const std::optional<std::string>& authorization,
                         const std::optional<BodyLimit>& body_limit) {
  if (authorization && !valid_header_value(*authorization)) {
    return ClassifiedError{"bad authorization header: failed to parse header value", false, FetchErrorKind::Other};
  }

  // What goes on the wire: the default headers, one Cookie header merging the
  // configured (or credential) cookies with the jar's, and the authorization.
  std::vector<std::string> lines;
  std::optional<std::string> cookie;
  const bool credentials = may_receive_credentials(client, url);
  for (const auto& [n, v] : client.default_headers()) {
    if (!sends_configured_header(n, credentials)) continue;
    if (n == "cookie") {
      // Held back rather than added to the lines, since the jar's cookies must join it in a single
      // header.
      cookie = v;
    } else if (!(authorization && n == "authorization")) {
      lines.push_back(header_line(n, v));
    }
  }
  // Replaces a configured Cookie header instead of adding to it.
  if (sends_credential_cookie(client, url)) cookie = *client.credential_cookie_header();
  // Read once and used both for the wire and for the record, so another thread changing the jar in
  // between cannot make them differ.
  auto from_jar = jar_cookies(client, url);
  if (std::string jar_text = cookie_header_text(from_jar); !jar_text.empty()) {
    cookie = cookie ? *cookie + "; " + jar_text : jar_text;
  }
  if (cookie) lines.push_back(header_line("Cookie", *cookie));
  if (authorization) lines.push_back(header_line("Authorization", *authorization));

  Exchange ex;
  ex.request_headers = recorded_headers(client, url, authorization, std::move(from_jar));
  // Taken before the lookup, so response_ms covers name resolution as well as the transfer.
  auto t0 = std::chrono::steady_clock::now();
  HostResolver& names = client.resolver();
  // Has to be asked before resolve(), which may itself give the name its answer.
  const bool first = !names.answered(url.scheme, url.host, url.port) && client.scope().is_internal_url(url.text);
  HostResolver::Answer lookup = names.resolve(url.scheme, url.host, url.port, first);
  // Without an address there is nothing to connect to; the resolver's error is passed on as
  // already classified.
  if (lookup.failure) return std::move(lookup.failure->error);
  // A limit given for this request goes before the configured page limit.
  const std::uint64_t limit = body_limit ? body_limit->bytes : client.config().max_page_bytes;
  Transport::Reply reply = client.transport().perform(url.text, lines, limit, lookup.pin,
                                                      client.starts_at_host(core::ascii_lowercase(url.host)),
                                                      [&] { wait_for_turn(client, url); },
                                                      body_limit && body_limit->keep_first_part);
  if (!reply.head_done && !reply.blocked_address.empty())
    return ClassifiedError{blocked_address_message(reply.blocked_address), false, FetchErrorKind::Other};
  // Through a proxy the only connection made is the proxy's: its failure is
  // not the site's.
  if (!reply.head_done && reply.curl_code == CURLE_COULDNT_CONNECT && through_proxy(client))
    return classify_curl_error(reply.curl_code, reply.os_errno, "cannot connect to the proxy: " + reply.message);
  // No complete head means no status to report, so every case left over is classified as a
  // failure.
  if (!reply.head_done) return classify_curl_error(reply.curl_code, reply.os_errno, reply.message);
  if (auto conflict = conflicting_lengths_error(reply.headers))
    return ClassifiedError{std::move(*conflict), false, FetchErrorKind::Other};
  // A transfer that failed after its head (cut short, reset, timed out) is no
  // response: nothing may be judged on the part of the body that came.
  if (reply.curl_code != CURLE_OK && !reply.too_large && !reply.refused_by_length)
    return classify_curl_error(reply.curl_code, reply.os_errno, reply.message);
  // Through a proxy a 407 is the proxy's answer, not the site's: the site was
  // not reached, as when an https tunnel is refused the same way.
  if (reply.status == 407 && through_proxy(client))
    return ClassifiedError{"the proxy refused the request: 407 Proxy Authentication Required", false,
                           FetchErrorKind::Other};

  ex.status = reply.status;
  ex.status_text = std::string(status_reason(reply.status));
  ex.headers = group_headers(reply.headers);
  // All Set-Cookie values are kept, but only the first Content-Type counts.
  for (const auto& [n, v] : ex.headers) {
    if (n == "set-cookie") ex.cookies.push_back(v);
    if (n == "content-type" && !ex.content_type) ex.content_type = v;
  }
  // Stored before the caller sees the outcome, so a redirect or retry that follows already sends
  // them. This covers replies refused for their length too.
  if (client.has_jar() && !ex.cookies.empty()) {
    client.with_jar([&](CookieJar& jar) {
      for (const auto& c : ex.cookies) jar.store(c, cookie_target(url));
    });
  }
  if (reply.refused_by_length) {
    // No body was kept, so the size is the one the server announced.
    ex.size_bytes = reply.announced_length;
    ex.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::TooLarge, "content-length " + std::to_string(reply.announced_length) +
                                                              " exceeds limit " + std::to_string(limit)};
    ex.response_ms = elapsed_ms(t0);
    return ex;
  }
  ex.body = std::move(reply.body);
  // The status, headers and the part of the body handed over stay in the result beside the error.
  if (reply.too_large) {
    ex.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::TooLarge, "body exceeds limit of " + std::to_string(limit) + " bytes"};
  }
  // Counts the bytes held in body, which for an oversized reply is not the full size.
  ex.size_bytes = ex.body.size();
  ex.response_ms = elapsed_ms(t0);
  return ex;
}

// --- the page fetch -------------------------------------------------------------

namespace {

// Doubles with each try up to a minute: from a base of 1 s the waits are 1, 2, 4, 8, 16, 32 and
// then 60 s. The exponent stops at 8, which keeps the shift in range however many retries are
// configured.
Duration retry_delay(const FetchClient& client, std::uint32_t n) {
  return std::min<Duration>(client.retry_base_delay() * (1LL << std::min<std::uint32_t>(n, 8)), 60s);
}

bool is_http(const Url& url) { return (url.scheme == "http" || url.scheme == "https") && !url.host.empty(); }

}  // namespace

// Drives a PageFetch to its end on this thread: advance() does the work, and the waits it asks for
// are slept here. Cancellation is checked before each step and during each wait.
core::FetchResult fetch_with_retries(FetchClient& client, std::string_view url,
                                     const std::optional<BodyLimit>& limit) {
  PageFetch fetch(client, url, limit);
  for (;;) {
    if (TransferCancelScope::cancelled()) return fetch.take_dropped();
    auto until = fetch.advance();
    if (!until) return fetch.take_result();
    if (!wait_unless_dropped(client.clock(), *until)) return fetch.take_dropped();
  }
}

// Ends the fetch as an error with status 0. The redirect chain and cookies gathered on earlier
// hops stay in the result, which is moved out, so it can be taken only once.
core::FetchResult PageFetch::take_dropped() {
  phase_ = Phase::Done;
  result_.status = 0;
  result_.status_text.clear();
  result_.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::Other, "the fetch was dropped"};
  return std::move(result_);
}

// Answers a URL from a lookup that has already failed for good, without a fetch. Nothing returned
// means "fetch it", which includes URLs that do not parse or are not http, as the fetch reports
// those itself.
std::optional<core::FetchResult> known_unresolvable(FetchClient& client, std::string_view input) {
  auto parsed = parse_url(core::trim_unicode_ws(input));
  if (!parsed || !is_http(*parsed)) return std::nullopt;
  auto failure = client.resolver().known_failure(parsed->host);
  // A name that may yet resolve (its server did not answer, or it resolved
  // earlier) is waited for by a fetch: answered here, its pages would be
  // dead links while the name's next lookup finds it.
  if (!failure || failure->retry_in) return std::nullopt;
  core::FetchResult result;
  result.url = std::string(input);
  result.final_url = parsed->text;
  result.error = std::pair<core::FetchErrorKind, std::string>{failure->error.kind, std::move(failure->error.message)};
  return result;
}

// Checks the URL and sets the first phase. A URL that cannot be fetched leaves its error in
// result_ and never enters Hop.
PageFetch::PageFetch(FetchClient& client, std::string_view input, std::optional<BodyLimit> limit)
    : client_(client), limit_(limit) {
  result_.url = std::string(input);
  result_.final_url = std::string(input);
  auto parsed = parse_url(core::trim_unicode_ws(input));
  if (!parsed) {
    result_.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::Other, "invalid url: " + parsed.error().message};
    return;
  }
  if (!is_http(*parsed)) {
    result_.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::Other, "unsupported url scheme " + parsed->scheme};
    return;
  }
  current_ = std::move(*parsed);
  // The start URL counts as requested, so a redirect back to it is found to be a loop.
  requested_.insert(current_.text);
  phase_ = Phase::Hop;
}

// Sends a fetch that already holds its turn back to take a new one. Other phases are left alone,
// as they pass through Pace anyway or are finished.
void PageFetch::pace_again() {
  // Limit and Send are where a turn given by the host pacing or the rate
  // limiter is waited for.
  if (phase_ == Phase::Limit || phase_ == Phase::Send) phase_ = Phase::Pace;
}

// Runs until the fetch must wait or is done. A returned time means "call again then"; nothing
// means that the result is ready. The usual path is Hop, Attempt, Pace, Limit, Send; from there
// decide() leads back to Attempt for a retry, to Hop for a redirect, or to Done.
std::optional<TimePoint> PageFetch::advance() {
  for (;;) {
    switch (phase_) {
      case Phase::Done:
        return std::nullopt;
      case Phase::Hop:
        result_.final_url = current_.text;
        key_ = host_key(current_.scheme, current_.host, current_.port);
        // Each redirect target gets the full number of retries, whatever earlier hops used up.
        server_retries_ = throttle_rounds_ = failure_retries_ = lookup_rounds_ = 0;
        phase_ = Phase::Attempt;
        break;
      case Phase::Attempt:
        // Built anew for each attempt, because a Digest answer carries a count that must not
        // repeat.
        authorization_ = cached_authorization(client_, current_);
        basic_sent_ = authorization_ && authorization_->starts_with("Basic ");
        // Clears the answer of the last attempt, so this one may answer a challenge of its own.
        answer_.reset();
        challenge_ms_ = 0;
        phase_ = Phase::Pace;
        break;
      case Phase::Pace: {
        // A host that did not resolve is not asked again until its back-off
        // ends; only a lookup that may yet succeed is waited for.
        if (auto failure = client_.resolver().known_failure(current_.host)) {
          // Gives a time only while lookup rounds are left, and has then set the phase to Attempt,
          // so the failure is looked at again after the wait.
          if (auto until = lookup_retry(*failure)) return until;
          // No further lookup will be waited for, so the failure is treated like any failed
          // request: retried if marked retriable, else final.
          if (auto until = decide(std::move(failure->error))) return until;
          break;
        }
        seed_auth_cookies(client_, current_);
        // The caller waits without a thread, so the turn is taken only when
        // it has come: a turn reserved ahead would keep the spacing of its
        // time after the host's good answers had eased it.
        if (auto start = client_.hosts.take_turn(key_)) return start;
        phase_ = Phase::Limit;
        break;
      }
      case Phase::Limit:
        // Set before the return: the limiter's turn is already reserved, and asking again after
        // the wait would use up a second one. Pace differs, staying in its phase until its turn
        // has come.
        phase_ = Phase::Send;
        if (client_.mutable_limiter()) {
          if (auto start = client_.mutable_limiter()->reserve()) return start;
        }
        break;
      case Phase::Send: {
        // A fresh answer to a 401 goes before the cached authorization that was refused.
        ExchangeOutcome outcome = exchange(client_, current_, answer_ ? answer_ : authorization_, limit_);
        auto* ex = std::get_if<Exchange>(&outcome);
        if (answer_) {
          // Adds the time of the 401 that led here, so the record shows what the page cost in all.
          if (ex != nullptr) ex->response_ms += challenge_ms_;
        } else if (ex != nullptr && ex->status == 401 && http_auth(client_)) {
          // At most one answer per attempt, paced like any request.
          std::vector<std::string> challenges;
          for (const auto& [n, v] : ex->headers) {
            if (n == "www-authenticate") challenges.push_back(v);
          }
          if (auto answer = answer_auth_challenge(client_, current_, challenges, basic_sent_)) {
            answer_ = std::move(answer);
            challenge_ms_ = ex->response_ms;
            // Back to Pace and not Attempt, which would clear the answer before it is sent.
            phase_ = Phase::Pace;
            break;
          }
        }
        // A name can also fail during the exchange itself. The resolver's own back-off is tried
        // first, so these waits do not count against the ordinary retries.
        if (auto* failure = std::get_if<ClassifiedError>(&outcome); failure && failure->kind == FetchErrorKind::Dns) {
          if (auto known = client_.resolver().known_failure(current_.host)) {
            if (auto until = lookup_retry(*known)) return until;
          }
        }
        // When no time comes back the phase is Done or Hop, and the loop carries on from there.
        if (auto until = decide(std::move(outcome))) return until;
        break;
      }
    }
  }
}

// Gives the time of the next lookup, or nothing when the failure is final or this hop has used its
// kLookupRounds. The rounds are counted apart from failure_retries_.
std::optional<TimePoint> PageFetch::lookup_retry(const LookupFailure& failure) {
  if (!failure.retry_in || lookup_rounds_ >= kLookupRounds) return std::nullopt;
  ++lookup_rounds_;
  phase_ = Phase::Attempt;
  return client_.clock().now() + *failure.retry_in;
}

// True while the fetch is running and its current host has no answer yet. After a redirect this
// asks about the new host.
bool PageFetch::needs_lookup() const {
  return phase_ != Phase::Done && !client_.resolver().answered(current_.scheme, current_.host, current_.port);
}

// Lets a caller begin the lookup before advance() needs its answer; a finished fetch starts none.
void PageFetch::start_lookup() {
  if (phase_ == Phase::Done) return;
  client_.resolver().start(current_.scheme, current_.host, current_.port, client_.scope().is_internal_url(current_.text));
}

// Chooses between retrying and accepting. A time means "try again then", with the phase set to
// Attempt; nothing means that the outcome was final or went to accept(). Throttling, server errors
// and failed transfers each have their own counter, so one kind does not use up the tries of
// another.
std::optional<TimePoint> PageFetch::decide(ExchangeOutcome outcome) {
  const auto& config = client_.config();
  if (auto* failure = std::get_if<ClassifiedError>(&outcome)) {
    if (failure->retriable && failure_retries_ < config.retries_5xx) {
      phase_ = Phase::Attempt;
      // The delay uses the count before it is raised. With two retries and a base of 1 s: request,
      // wait 1 s, request, wait 2 s, request, then the failure stands.
      return client_.clock().now() + retry_delay(client_, failure_retries_++);
    }
    result_.status = 0;
    result_.status_text.clear();
    result_.error = std::pair<core::FetchErrorKind, std::string>{failure->kind, failure->message};
    phase_ = Phase::Done;
    return std::nullopt;
  }
  Exchange& ex = std::get<Exchange>(outcome);
  std::optional<Duration> retry_after;
  if (auto v = find_header(ex.headers, "retry-after")) retry_after = parse_retry_after_secs(*v);

  if (is_throttling(ex.status, ex.headers)) {
    // Called even when this page has no rounds left, because the back-off belongs to the host and
    // slows its other pages too.
    Duration wait = client_.hosts.backoff(key_, retry_after);
    // Four waits at most; the fifth throttled reply in a hop is accepted as the page's result.
    if (throttle_rounds_ < 4) {
      ++throttle_rounds_;
      spdlog::debug("throttled, backing off host={} wait={}ms", key_,
                    std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
      phase_ = Phase::Attempt;
      return client_.clock().now() + wait;
    }
  } else if (ex.status >= 500) {
    // A throttled 5xx does not get here; it was counted as a throttling round above.
    if (server_retries_ < config.retries_5xx) {
      phase_ = Phase::Attempt;
      return client_.clock().now() + retry_delay(client_, server_retries_++);
    }
  } else {
    // Only a reply that is neither throttled nor a server error speeds the host up again.
    client_.hosts.ease(key_);
  }
  accept(std::move(ex));
  return std::nullopt;
}

// Makes a reply the result, then follows it if it is a redirect. Response times and cookies add up
// over the hops, while status, headers and body are those of the last reply.
void PageFetch::accept(Exchange accepted) {
  const auto& config = client_.config();
  // Done from the start, so each early return below ends the fetch; only the last line reopens it
  // for another hop.
  phase_ = Phase::Done;
  // One entry in the chain means that this is the second reply. The first one's figures are saved
  // now, before the lines below add to them or overwrite them.
  if (result_.redirect_chain.size() == 1 && !result_.first_response)
    result_.first_response = core::FirstResponse{result_.cookies.size(), result_.response_ms, result_.size_bytes};
  result_.response_ms += accepted.response_ms;
  result_.cookies.insert(result_.cookies.end(), accepted.cookies.begin(), accepted.cookies.end());
  result_.status = accepted.status;
  result_.status_text = std::move(accepted.status_text);
  result_.headers = std::move(accepted.headers);
  result_.request_headers = std::move(accepted.request_headers);
  result_.content_type = std::move(accepted.content_type);
  result_.size_bytes = accepted.size_bytes;
  result_.body = std::move(accepted.body);
  result_.error = std::move(accepted.error);
  // Looked up in result_, since the headers have been moved out of accepted.
  auto location = find_header(result_.headers, "location");

  bool redirect = result_.status == 301 || result_.status == 302 || result_.status == 303 || result_.status == 307 ||
                  result_.status == 308;
  if (!redirect || !location) return;
  // Recorded before the checks, so a target that is refused below still shows in the chain.
  result_.redirect_chain.push_back({current_.text, result_.status, *location});
  // A redirect whose body was too large keeps that error and is not followed.
  if (result_.error) return;
  // Resolved against the URL that answered, so a relative location works on later hops too.
  auto target = resolve_url(current_, core::trim_unicode_ws(*location));
  if (!target) {
    result_.error = std::pair<core::FetchErrorKind, std::string>{
        FetchErrorKind::Other, "invalid redirect location " + *location + ": " + target.error().message};
    return;
  }
  if (target->scheme != "http" && target->scheme != "https") {
    result_.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::Other,
                                                                 "redirect to unsupported scheme " + target->scheme};
    return;
  }
  // insert() fails for a URL requested before: A to B to A stops here instead of circling until
  // the limit.
  if (!requested_.insert(target->text).second) {
    result_.error = std::pair<core::FetchErrorKind, std::string>{FetchErrorKind::Other,
                                                                 "redirect loop detected at " + target->text};
    return;
  }
  // The chain already includes this redirect: with a limit of 5, five are followed and the sixth
  // is an error.
  if (config.max_redirects < result_.redirect_chain.size()) {
    result_.error = std::pair<core::FetchErrorKind, std::string>{
        FetchErrorKind::Other, "too many redirects (limit " + std::to_string(config.max_redirects) + ")"};
    return;
  }
  // A caller's refusal is no error: the redirect itself stays as the result.
  if (follow_ && !follow_(target->text)) return;
  // Hop then takes up the new URL with its own host key and counters.
  current_ = std::move(*target);
  phase_ = Phase::Hop;
}

}  // namespace brinvalk::fetch
