/*
 * Hides passwords, tokens and cookies in settings, and can put them back into an edited crawl
 * config. mask_secrets works in place: it replaces secret values with kSecretMask and removes
 * logins from URLs. When an edited CrawlConfig returns, keep_masked_secrets replaces each mask
 * with the stored value it stands for, and masked_secret_left then names the first mask that found
 * no match. Run them in that order, or masks that could still be resolved are reported as left
 * over.
 */
#include "brinvalk/core/config/secrets.hpp"

#include <algorithm>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

namespace {

// An empty value stays empty, so a mask always means that something was there.
void mask(std::string& value) {
  if (!value.empty()) value = kSecretMask;
}

// The stored value of the same name in `pairs`, by position first.
const std::string* stored_value(const std::vector<StringPair>& pairs, std::size_t i, const std::string& name) {
  // Position decides first because names may repeat: with two headers of the same name, each gets
  // its own old value back. If rows have moved, the first stored entry of that name is used.
  if (i < pairs.size() && pairs[i].first == name) return &pairs[i].second;
  for (const auto& [k, v] : pairs)
    if (k == name) return &v;
  return nullptr;
}

// A mask without a stored counterpart stays in place, for masked_secret_left to find.
void keep_masked(std::vector<StringPair>& pairs, const std::vector<StringPair>& stored) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    auto& [name, value] = pairs[i];
    if (value == kSecretMask)
      if (const auto* old = stored_value(stored, i, name)) value = *old;
  }
}

}  // namespace

bool is_secret_header(std::string_view name) {
  // The name is trimmed and lowercased first, so " X-Api-Key " counts as secret because it
  // contains "key".
  std::string n = ascii_lowercase(trim_ascii_ws(name));
  return n == "authorization" || n == "cookie" || n == "proxy-authorization" || n.find("token") != std::string::npos ||
         n.find("key") != std::string::npos || n.find("secret") != std::string::npos;
}

std::optional<UserinfoRange> url_userinfo(std::string_view url) {
  auto scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The last "@" of the authority ends the login, as URL parsers read it: a
  // password may hold an "@" of its own.
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return UserinfoRange{start, start + at};
}

std::string url_without_credentials(std::string_view url) {
  std::string out(url);
  if (auto login = url_userinfo(url)) out.erase(login->begin, login->at - login->begin + 1);
  return out;
}

// The any_of test means edit() is called only when at least one start URL really holds a login.
void mask_secrets(CrawlConfig& config) {
  for (auto& [name, value] : config.headers)
    if (is_secret_header(name)) mask(value);
  if (config.auth) {
    if (auto* http = std::get_if<HttpAuth>(&*config.auth)) mask(http->password);
    if (auto* cookies = std::get_if<CookieAuth>(&*config.auth))
      for (auto& [name, value] : cookies->cookies) mask(value);
  }
  if (config.proxy) config.proxy = url_without_credentials(*config.proxy);
  // A login written into a start URL (a profile's or a schedule's).
  if (std::any_of(config.start_urls.begin(), config.start_urls.end(),
                  [](const std::string& url) { return url_without_credentials(url) != url; }))
    for (auto& url : config.start_urls.edit()) url = url_without_credentials(url);
}

void mask_secrets(MirrorOptions& options) {
  for (auto& header : options.headers) {
    auto colon = header.find(':');
    if (colon == std::string::npos || !is_secret_header(std::string_view(header).substr(0, colon))) continue;
    // A header without a value is left alone, for the same reason that mask() skips empty text.
    if (trim_ascii_ws(std::string_view(header).substr(colon + 1)).empty()) continue;
    header = header.substr(0, colon + 1) + " " + std::string(kSecretMask);
  }
  if (options.http_password) mask(*options.http_password);
  if (options.proxy) options.proxy = url_without_credentials(*options.proxy);
  // A login written into a start URL is sent as Basic credentials.
  for (auto& url : options.urls) url = url_without_credentials(url);
}

void mask_secrets(MirrorReport& report) {
  // Links resolved against a start URL with a login carry it.
  for (auto& failure : report.failures) failure.url = url_without_credentials(failure.url);
}

void mask_secrets(Schedule& schedule) {
  // A crawl action may have no config of its own, and then there is nothing to mask in it.
  if (auto* crawl = std::get_if<CrawlAction>(&schedule.action); crawl && crawl->config) mask_secrets(*crawl->config);
  if (auto* mirror = std::get_if<MirrorOptions>(&schedule.action)) mask_secrets(*mirror);
  if (schedule.alert_webhook) schedule.alert_webhook = url_without_credentials(*schedule.alert_webhook);
}

void keep_masked_secrets(CrawlConfig& config, const CrawlConfig& stored) {
  keep_masked(config.headers, stored.headers);
  // A password or cookie is restored only if both configs hold the same kind of login; after a
  // switch from one kind to the other the masks remain.
  if (config.auth && stored.auth) {
    auto* http = std::get_if<HttpAuth>(&*config.auth);
    const auto* old_http = std::get_if<HttpAuth>(&*stored.auth);
    if (http && old_http && http->password == kSecretMask) http->password = old_http->password;
    auto* cookies = std::get_if<CookieAuth>(&*config.auth);
    const auto* old_cookies = std::get_if<CookieAuth>(&*stored.auth);
    if (cookies && old_cookies) keep_masked(cookies->cookies, old_cookies->cookies);
  }
  // URLs carry no mask, so they are matched by position, which only makes sense while the lists
  // have equal length.
  if (config.start_urls.size() == stored.start_urls.size()) {
    for (std::size_t i = 0; i < config.start_urls.size(); ++i) {
      const auto& kept = stored.start_urls[i];
      if (kept != config.start_urls[i] && url_without_credentials(kept) == config.start_urls[i])
        config.start_urls.edit()[i] = kept;
    }
  }
  if (config.proxy && stored.proxy && *stored.proxy != *config.proxy &&
      url_without_credentials(*stored.proxy) == *config.proxy)
    config.proxy = stored.proxy;
}

// Returns a phrase that fits into a message, or nullopt if no mask is left. A header counts only
// if its name is secret, as other headers are never masked.
std::optional<std::string> masked_secret_left(const CrawlConfig& config) {
  for (const auto& [name, value] : config.headers)
    if (value == kSecretMask && is_secret_header(name)) return "the header '" + name + "'";
  if (config.auth) {
    if (const auto* http = std::get_if<HttpAuth>(&*config.auth); http && http->password == kSecretMask)
      return std::string("the HTTP password");
    if (const auto* cookies = std::get_if<CookieAuth>(&*config.auth))
      for (const auto& [name, value] : cookies->cookies)
        if (value == kSecretMask) return "the cookie '" + name + "'";
  }
  return std::nullopt;
}

std::optional<std::string> masked_secret_left(const MirrorOptions& options) {
  for (const auto& header : options.headers) {
    const auto colon = header.find(':');
    if (colon == std::string::npos) continue;
    const std::string name(trim_ascii_ws(std::string_view(header).substr(0, colon)));
    // The value is trimmed before the comparison because mask_secrets writes a space between the
    // colon and the mask.
    if (is_secret_header(name) && trim_ascii_ws(std::string_view(header).substr(colon + 1)) == kSecretMask)
      return "the header '" + name + "'";
  }
  // An absent password compares unequal to the mask, so no separate test is needed.
  if (options.http_password == kSecretMask) return std::string("the HTTP password");
  return std::nullopt;
}

}  // namespace brinvalk::core
