#include "tools/config_secrets.hpp"

#include <algorithm>
#include <cctype>

namespace brinvalk::mcp::tools {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

bool credential_header(std::string_view name) {
  std::string n = lower(name);
  return n == "authorization" || n == "cookie" || n == "proxy-authorization" || n.find("token") != std::string::npos ||
         n.find("key") != std::string::npos || n.find("secret") != std::string::npos;
}

// "scheme://user:pass@host" → the user part's end, or npos.
std::size_t userinfo_end(const std::string& url, std::size_t& start) {
  auto scheme = url.find("://");
  start = scheme == std::string::npos ? 0 : scheme + 3;
  auto at = url.find('@', start);
  auto slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return std::string::npos;
  return at;
}

// The stored value of the same name in `pairs`, by position first.
const std::string* stored_value(const std::vector<core::StringPair>& pairs, std::size_t i, const std::string& name) {
  if (i < pairs.size() && pairs[i].first == name) return &pairs[i].second;
  for (const auto& [k, v] : pairs)
    if (k == name) return &v;
  return nullptr;
}

}  // namespace

void mask_secrets(core::CrawlConfig& config) {
  for (auto& [name, value] : config.headers)
    if (credential_header(name)) value = kMasked;
  if (config.auth) {
    if (auto* http = std::get_if<core::HttpAuth>(&*config.auth)) http->password = kMasked;
    if (auto* cookies = std::get_if<core::CookieAuth>(&*config.auth))
      for (auto& [name, value] : cookies->cookies) value = kMasked;
  }
  if (config.proxy) {
    std::size_t start = 0;
    if (auto end = userinfo_end(*config.proxy, start); end != std::string::npos)
      config.proxy->erase(start, end - start + 1);
  }
}

void keep_masked_secrets(core::CrawlConfig& config, const core::CrawlConfig& stored) {
  for (std::size_t i = 0; i < config.headers.size(); ++i) {
    auto& [name, value] = config.headers[i];
    if (value == kMasked)
      if (const auto* old = stored_value(stored.headers, i, name)) value = *old;
  }
  if (config.auth && stored.auth) {
    auto* http = std::get_if<core::HttpAuth>(&*config.auth);
    const auto* old_http = std::get_if<core::HttpAuth>(&*stored.auth);
    if (http && old_http && http->password == kMasked) http->password = old_http->password;
    auto* cookies = std::get_if<core::CookieAuth>(&*config.auth);
    const auto* old_cookies = std::get_if<core::CookieAuth>(&*stored.auth);
    if (cookies && old_cookies)
      for (std::size_t i = 0; i < cookies->cookies.size(); ++i) {
        auto& [name, value] = cookies->cookies[i];
        if (value == kMasked)
          if (const auto* old = stored_value(old_cookies->cookies, i, name)) value = *old;
      }
  }
  if (config.proxy && stored.proxy) {
    std::size_t start = 0, old_start = 0;
    auto old_end = userinfo_end(*stored.proxy, old_start);
    if (userinfo_end(*config.proxy, start) == std::string::npos && old_end != std::string::npos) {
      std::string bare = *stored.proxy;
      bare.erase(old_start, old_end - old_start + 1);
      if (bare == *config.proxy) config.proxy = stored.proxy;
    }
  }
}

}  // namespace brinvalk::mcp::tools
