// A job's set-up from its options: start URLs, header map, HTTP client and
// cookie jar, URL filter, naming settings and tag filter.
#include <cmath>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"
#include "brinvalk/core/url/url_error.hpp"
#include "brinvalk/mirror/cookies.hpp"
#include "brinvalk/mirror/util.hpp"
#include "job.hpp"

namespace brinvalk::mirror::engine {
namespace {

// Setting bit 0x20 folds upper case to lower without letting other characters in: '@' becomes
// 0x60, just below 'a', and '[' becomes 0x7b, just above 'z'.
bool token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted. CR and LF are refused, so a value cannot
// begin another header line. An empty value is valid.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\t' || (c >= 0x20 && c <= 0x7e) || c >= 0x80) continue;
    return false;
  }
  return true;
}

// 0.3 gives 1 and 2.1 gives 3. Zero, negative, NaN, infinite and values from 1e9 up give 0; the
// range test comes before the cast, which is undefined for a double that does not fit.
std::chrono::seconds whole_seconds(double t) {
  // Below a second rounds up to one; libcurl's stall limit counts seconds.
  if (!(t > 0) || !std::isfinite(t) || t >= 1e9) return std::chrono::seconds(0);
  return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(t)));
}

// A user name and password written in a start URL become the job's
// credentials, unless --http-user gives its own, which take their place;
// either way they leave the URL: every URL the job resolves from it, its
// events and its state file would carry them otherwise, the state file in
// the clear inside the mirror.
core::Result<void> take_seed_credentials(PreparedJob& job) {
  auto& o = job.options;
  // Read before o.http_user can be filled in below; afterwards the user's own name could no longer
  // be told from one taken from a URL.
  const bool given = o.http_user.has_value();
  std::optional<std::pair<std::string, std::string>> taken;
  std::vector<core::Url> carriers;
  for (auto& seed : job.seeds) {
    if (!seed.has_credentials()) continue;
    // The URL holds these percent-encoded, so "p%40ss" becomes the password "p@ss".
    std::pair<std::string, std::string> auth{core::percent_decode(seed.username()),
                                             core::percent_decode(seed.password())};
    // Cleared before the comparison, so that the href in the error message below no longer shows
    // them.
    seed.set_username("");
    seed.set_password("");
    // Several start URLs may repeat the same pair. With a user name given in the options,
    // differing pairs are no error, as none of them is used.
    if (!given && taken && *taken != auth) {
      return tl::unexpected(core::CoreError::config(
          "the start URLs carry different user names or passwords (" + std::string(seed.href()) +
          " among them): a mirror logs in with one set of credentials"));
    }
    taken = std::move(auth);
    // Pushed after the clearing, so the list keeps the site but not the login.
    carriers.push_back(seed);
  }
  if (taken && !given) {
    o.http_user = std::move(taken->first);
    o.http_password = std::move(taken->second);
  }
  // Credentials taken from URLs go only where those URLs lead, not to the
  // sites of the other start URLs.
  if (o.http_user) job.credential_origins = credential_origins(given ? job.seeds : carriers);
  return {};
}

}  // namespace

tl::expected<core::Url, std::string> parse_seed_url(std::string_view entry) {
  auto trimmed = core::trim_ascii_ws(entry);
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto url = core::Url::parse(text);
  if (!url) return tl::unexpected(std::string(trimmed) + ": " + std::string(core::url_error_message(url.error())));
  return std::move(*url);
}

// Builds the job step by step and returns the first error, so no half-built job reaches the
// caller. The order matters: start URLs are parsed, then stripped of their logins, and only then
// handed to the URL filter.
core::Result<PreparedJob> prepare_job(const core::MirrorOptions& options, const PrepareHooks& hooks) {
  PreparedJob job;
  job.options = options;
  if (job.options.no_clobber) job.options.timestamping = false;
  // Refers to the job's own copy, not to the parameter, so the code below sees the timestamping
  // change and any login taken from a start URL.
  const auto& o = job.options;

  for (const auto& entry : o.urls) {
    auto url = parse_seed_url(entry);
    if (!url) return tl::unexpected(core::CoreError::invalid_url(url.error()));
    job.seeds.push_back(std::move(*url));
  }
  if (job.seeds.empty()) return tl::unexpected(core::CoreError::config("no URL given"));
  if (auto taken = take_seed_credentials(job); !taken) return tl::unexpected(taken.error());

  for (const auto& line : o.headers) {
    // Splits at the first colon, so a value may hold more of them: "X-A: b:c" gives the name "X-A"
    // and the value "b:c".
    auto colon = line.find(':');
    if (colon == std::string::npos) {
      return tl::unexpected(
          core::CoreError::config("invalid header " + util::quoted_literal(line) + " (expected \"Name: value\")"));
    }
    std::string_view raw_name = std::string_view(line).substr(0, colon);
    auto name = core::trim_ascii_ws(raw_name);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return token_char(c); })) {
      return tl::unexpected(core::CoreError::config("invalid header name " + util::quoted_literal(raw_name) +
                                                    ": invalid HTTP header name"));
    }
    auto value = core::trim_ascii_ws(std::string_view(line).substr(colon + 1));
    if (!valid_header_value(value)) {
      return tl::unexpected(core::CoreError::config("invalid header value for " + util::quoted_literal(raw_name) +
                                                    ": failed to parse header value"));
    }
    // The last header of a name wins, whatever its case: "Accept: a" followed by "accept: b"
    // leaves only the second. The name is a view into `line`, so erasing from the map does not
    // disturb it.
    std::erase_if(job.headers, [&](const auto& h) { return core::iequals_ascii(h.first, name); });
    job.headers.emplace_back(std::string(name), std::string(value));
  }

  fetch::StreamSettings s;
  s.user_agent = o.user_agent;
  // Tab is allowed, other control characters and DEL are not. The result is reported only after
  // the proxy and cookie steps, so their errors come first.
  bool bad_agent = std::any_of(o.user_agent.begin(), o.user_agent.end(),
                               [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; });
  s.verify_tls = !o.no_check_certificate;
  s.connect_timeout = whole_seconds(o.timeout);
  s.stall_timeout = whole_seconds(o.timeout);
  if (o.proxy) {
    std::string proxy = *o.proxy;
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    // Parsed only as a check: the settings receive the text with its added scheme, not the parsed
    // form.
    auto parsed = core::Url::parse(proxy);
    if (!parsed || parsed->hostname().empty()) {
      return tl::unexpected(core::CoreError::config("invalid proxy " + util::quoted_literal(core::url_without_credentials(*o.proxy)) +
                                                        ": builder error"));
    }
    s.proxy = proxy;
  }
  s.max_connects = 4;
  s.resolve = hooks.resolve;
  s.extra_ca_pem = hooks.extra_ca_pem;
  s.open_socket = hooks.open_socket;

  if (!o.no_cookies) {
    // Without cookies the pointer keeps its default, so code that uses the jar has to test for it.
    job.cookies = std::make_shared<CookieCell>();
    if (o.load_cookies) {
      auto loaded = load_cookies_txt(job.cookies->jar, *o.load_cookies);
      if (!loaded) return tl::unexpected(loaded.error());
    }
  }
  if (bad_agent) return tl::unexpected(core::CoreError::network("cannot build HTTP client: builder error"));
  // The settings are moved away here, so each of them must be set before this line.
  auto client = fetch::StreamClient::create(std::move(s));
  if (!client) return tl::unexpected(core::CoreError::network("cannot build HTTP client: " + client.error().message));
  job.client = std::move(*client);
  job.clock = hooks.clock;

  auto filter = filter::UrlFilter::build(o);
  if (!filter) return tl::unexpected(filter.error());
  job.filter = std::move(*filter);
  // The local variable `filter` does not hide the namespace here, because name lookup before "::"
  // ignores variables.
  for (const auto& seed : job.seeds) filter::add_seed(*job.filter, seed);

  job.naming = paths::naming_config_from_options(o);
  for (const auto& t : o.follow_tags) {
    auto v = core::trim_ascii_ws(t);
    // Lower-cased so that "IMG" and "img" become one entry; blank names are dropped.
    if (!v.empty()) job.tags.follow.insert(core::ascii_lowercase(v));
  }
  for (const auto& t : o.ignore_tags) {
    auto v = core::trim_ascii_ws(t);
    if (!v.empty()) job.tags.ignore.insert(core::ascii_lowercase(v));
  }
  return job;
}

}  // namespace brinvalk::mirror::engine
