// The request headers of a job, its cookies, and the small fetches of
// robots.txt and sitemap files with their robots answer.
#include <algorithm>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/auth.hpp"
#include "brinvalk/fetch/content_length.hpp"
#include "brinvalk/mirror/util.hpp"
#include "job.hpp"

namespace brinvalk::mirror::engine {
namespace {

constexpr std::size_t kRobotsCap = 1048576;

fetch::CookieTarget cookie_target(const core::Url& url) {
  std::string path(url.pathname());
  return {url.scheme() == "https", core::ascii_lowercase(url.hostname()), path.empty() ? "/" : path};
}


class Collect final : public fetch::StreamSink {
 public:
  explicit Collect(std::size_t cap) : cap_(cap) {}
  bool on_head(const fetch::StreamHead& head) override {
    ok_ = head.status >= 200 && head.status < 300;
    // A body whose end is unknown is no answer: one cut at the shorter
    // length would be read as the whole file.
    if (ok_ && fetch::conflicting_lengths(head.headers)) {
      ok_ = false;
      bad_length_ = true;
      return false;
    }
    // A redirect's or an error's body is not needed; a short one is read
    // so that the connection stays open.
    if (ok_) return true;
    auto len = head.content_length();
    return len && *len <= 65536;
  }
  bool on_body(std::string_view chunk) override {
    if (!ok_) return true;
    if (body_.size() + chunk.size() > cap_) {
      too_large_ = true;
      return false;
    }
    body_.append(chunk);
    return true;
  }
  std::string body_;
  bool ok_ = false;
  bool too_large_ = false;
  bool bad_length_ = false;

 private:
  std::size_t cap_;
};

// Whether a header of the user's own (--header) may go into a request for url.
// A credential header (Authorization, Cookie, a token, key or secret) goes only
// to the start URLs' sites, as the --http-user credentials and a crawl's
// credential headers do: a redirect, a link under -H or a sitemap that
// robots.txt names on another server would hand it to that server.
bool own_header_allowed(const JobShared& job, std::string_view name, const core::Url& url) {
  return !core::is_secret_header(name) || job.header_origins.contains(url.origin());
}

// Whether the request for url carries the user's own header of that name.
bool sends_own_header(const JobShared& job, std::string_view name, const core::Url& url) {
  return own_header_allowed(job, name, url) &&
         std::any_of(job.job.headers.begin(), job.job.headers.end(),
                     [&](const auto& h) { return core::iequals_ascii(h.first, name); });
}

// An Authorization header of the user's own (--header) is sent as given and
// takes the place of the --http-user credentials, as wget does: a request
// carries one Authorization header, and a challenge is not answered over it.
bool credential_origin(const JobShared& job, const core::Url& url) {
  if (!job.options().http_user || !job.credential_origins.contains(url.origin())) return false;
  return !sends_own_header(job, "Authorization", url);
}

// The request target as sent: path and query, without the fragment.
std::string request_target(const core::Url& url) {
  const std::string whole = util::url_without_fragment(url);
  return whole.substr(static_cast<std::size_t>(url.pathname().data() - url.href().data()));
}

std::optional<fetch::DigestChallenge> digest_offered(const JobShared& job, const core::Url& url,
                                                     const fetch::StreamHead& head) {
  if (head.status != 401 || !credential_origin(job, url)) return std::nullopt;
  const auto& o = job.options();
  for (const auto& v : head.header_values("www-authenticate")) {
    if (v.size() < 6 || !core::istarts_with_ascii(v, "digest")) continue;
    auto ch = fetch::parse_digest_challenge(std::string_view(v).substr(6));
    if (ch && fetch::digest_authorization(*ch, *o.http_user, o.http_password.value_or(""), "GET",
                                          request_target(url), 1, fetch::make_cnonce()))
      return ch;
  }
  return std::nullopt;
}

}  // namespace

std::unordered_set<std::string> credential_origins(const std::vector<core::Url>& seeds) {
  std::unordered_set<std::string> out;
  for (const auto& seed : seeds) {
    out.insert(seed.origin());
    if (seed.scheme() == "http" && seed.port_text().empty()) out.insert("https://" + std::string(seed.hostname()));
  }
  return out;
}

bool offers_digest(const JobShared& job, const core::Url& url, const fetch::StreamHead& head) {
  return digest_offered(job, url, head).has_value();
}

bool take_digest_challenge(JobShared& job, const core::Url& url, const fetch::StreamHead& head) {
  auto ch = digest_offered(job, url, head);
  if (!ch) return false;
  std::lock_guard lock(job.auth_mu);
  job.digest.insert_or_assign(url.origin(), fetch::DigestState{std::move(*ch), 0});
  return true;
}

std::vector<std::pair<std::string, std::string>> request_headers(JobShared& job, const core::Url& url,
                                                                 const Item& item) {
  const auto& o = job.options();
  std::vector<std::pair<std::string, std::string>> headers{{"Accept-Encoding", "identity"}, {"Accept", "*/*"}};
  if (o.referer) {
    headers.emplace_back("Referer", *o.referer);
  } else if (item.referer) {
    headers.emplace_back("Referer", *item.referer);
  }
  for (const auto& header : job.job.headers) {
    if (!own_header_allowed(job, header.first, url)) continue;
    std::erase_if(headers, [&](const auto& h) { return core::iequals_ascii(h.first, header.first); });
    headers.emplace_back(header.first, header.second);
  }
  if (credential_origin(job, url)) {
    std::optional<std::string> digest;
    {
      std::lock_guard lock(job.auth_mu);
      if (auto it = job.digest.find(url.origin()); it != job.digest.end()) {
        auto& state = it->second;
        digest = fetch::digest_authorization(state.challenge, *o.http_user, o.http_password.value_or(""), "GET",
                                             request_target(url), ++state.answers, fetch::make_cnonce());
      }
    }
    headers.emplace_back("Authorization",
                         digest ? *digest : fetch::basic_authorization(*o.http_user, o.http_password.value_or("")));
  }
  // A Cookie header of the user's own (--header) is sent as given in place of
  // the jar's, as wget does: a request carries one Cookie header.
  if (job.job.cookies && !sends_own_header(job, "Cookie", url)) {
    std::vector<std::pair<std::string, std::string>> cookies;
    {
      std::lock_guard lock(job.job.cookies->mu);
      cookies = job.job.cookies->jar.cookies_for(cookie_target(url));
    }
    if (!cookies.empty()) headers.emplace_back("Cookie", fetch::cookie_header_text(cookies));
  }
  return headers;
}

void store_cookies(JobShared& job, const core::Url& url, const fetch::StreamHead& head) {
  if (!job.job.cookies) return;
  auto values = head.header_values("set-cookie");
  if (values.empty()) return;
  auto target = cookie_target(url);
  std::lock_guard lock(job.job.cookies->mu);
  for (const auto& v : values) job.job.cookies->jar.store(v, target);
}

std::string origin_key(const core::Url& url) {
  std::string key(url.scheme());
  key += "://";
  key += core::ascii_lowercase(url.hostname());
  if (auto port = url.port_text(); !port.empty()) key += ":" + port;
  return key;
}

std::optional<std::string> fetch_small_resource(JobShared& job, const core::Url& start, std::uint32_t redirect_limit,
                                                std::size_t cap) {
  core::Url current = start;
  Item item;
  bool answered = false;  // a Digest challenge of this hop, once
  for (std::uint32_t hops = 0;; ++hops) {
    if (hops > redirect_limit || job.stop->stopped()) return std::nullopt;
    fetch::StreamRequest req;
    req.url = std::string(current.href());
    req.headers = request_headers(job, current, item);
    Collect sink(cap);
    auto r = job.job.client->get(req, sink, &job.stop->cancel());
    if (!r.head_done) return std::nullopt;
    store_cookies(job, current, r.head);
    auto status = r.head.status;
    if (!answered && take_digest_challenge(job, current, r.head)) {
      answered = true;
      --hops;
      continue;
    }
    answered = false;
    if (status >= 300 && status < 400) {
      auto loc = r.head.header("location");
      if (!loc || !visible_header_text(*loc)) return std::nullopt;
      auto next = core::Url::parse(*loc, &current);
      if (!next) return std::nullopt;
      current = std::move(*next);
      continue;
    }
    if (status < 200 || status >= 300 || sink.too_large_ || sink.bad_length_ || r.end != fetch::StreamEnd::Complete) return std::nullopt;
    return std::move(sink.body_);
  }
}

void ensure_robots_entry(JobShared& job, const core::Url& url) {
  // Held across the fetch: one request per origin, and other checks wait.
  std::lock_guard lock(job.robots_mu);
  const auto key = origin_key(url);
  if (job.robots.contains(key)) return;
  auto robots_url = core::Url::parse("/robots.txt", &url);
  if (!robots_url) return;
  std::shared_ptr<const core::robots::RobotsRules> rules;
  if (auto body = fetch_small_resource(job, *robots_url, 5, kRobotsCap)) {
    auto parsed = core::robots::RobotsTxt::parse(*body);
    rules = std::make_shared<const core::robots::RobotsRules>(parsed.rules_for(job.options().user_agent));
    std::lock_guard sl(job.sitemap_mu);
    for (const auto& s : parsed.sitemaps()) job.sitemap_list.push_back(s);
  }
  job.robots.emplace(key, std::move(rules));
}

bool robots_allowed(JobShared& job, const core::Url& url) {
  ensure_robots_entry(job, url);
  std::shared_ptr<const core::robots::RobotsRules> rules;
  {
    std::lock_guard lock(job.robots_mu);
    if (auto it = job.robots.find(origin_key(url)); it != job.robots.end()) rules = it->second;
  }
  return !rules || rules->allowed(url.href());
}

}  // namespace brinvalk::mirror::engine
