#pragma once
// The crawl's cookie store (RFC 6265 rules: domain, path, secure, expiry) and
// its JSON form in cookies.json.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::fetch {

// Where a request goes, as the jar needs it.
struct CookieTarget {
  bool https = false;
  std::string host;  // lower case
  std::string path;  // "/" when empty
};

struct StoredCookie {
  enum class DomainKind { HostOnly, Suffix, NotPresent, Empty };

  std::string raw_cookie;  // the Set-Cookie text
  std::string name;
  std::string value;
  DomainKind domain_kind = DomainKind::HostOnly;
  std::string domain;  // lower case; empty for NotPresent and Empty
  std::string path;
  bool path_from_attribute = false;
  std::optional<std::chrono::system_clock::time_point> expires;  // none: session cookie
  bool secure = false;
  bool http_only = false;
  std::uint64_t created = 0;  // order of creation
};

class CookieJar {
 public:
  using SysTime = std::chrono::system_clock::time_point;

  // Stores one Set-Cookie value received from target; false when refused
  // (a name and value over 4096 bytes among the reasons). Past 180 cookies of
  // one domain, or 3000 in all, the oldest give way.
  bool store(std::string_view set_cookie, const CookieTarget& target, SysTime now = std::chrono::system_clock::now());
  // The unexpired cookies for target, longest path first, then oldest.
  std::vector<std::pair<std::string, std::string>> cookies_for(const CookieTarget& target,
                                                               SysTime now = std::chrono::system_clock::now()) const;
  const std::vector<StoredCookie>& all() const { return cookies_; }
  bool empty() const { return cookies_.empty(); }

  // One pretty-printed JSON array (two-space indent) with a final line feed.
  std::string to_json() const;
  // Nothing when the text is not that shape.
  static std::optional<CookieJar> from_json(std::string_view text);

 private:
  void evict(SysTime now);

  std::vector<StoredCookie> cookies_;
  std::uint64_t next_ = 0;
};

// "name=value; …" of a cookie list.
std::string cookie_header_text(const std::vector<std::pair<std::string, std::string>>& cookies);

}  // namespace brinvalk::fetch
