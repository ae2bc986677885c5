#pragma once
// The one list of what in a stored configuration is a secret: an HTTP
// password, credential cookie values, the values of credential headers and
// the user part of a proxy, start or webhook URL. Every surface that shows a configuration,
// schedule or mirror job masks these through here; the stored records keep
// the real values.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/config/schedule.hpp"

namespace brinvalk::core {

inline constexpr std::string_view kSecretMask = "********";

// Authorization, Proxy-Authorization, Cookie, and any name holding "token",
// "key" or "secret" (ASCII case-insensitive).
bool is_secret_header(std::string_view name);
// Where "user:password@" lies in a URL: from `begin` to the '@' at `at`.
struct UserinfoRange {
  std::size_t begin;
  std::size_t at;
};
std::optional<UserinfoRange> url_userinfo(std::string_view url);
// The URL (a proxy, a start URL) without "user:password@"; other text unchanged.
std::string url_without_credentials(std::string_view url);

// Each non-empty secret becomes kSecretMask; the proxy, the start URLs and
// a schedule's webhook lose their user part.
void mask_secrets(CrawlConfig& config);
void mask_secrets(MirrorOptions& options);
void mask_secrets(Schedule& schedule);
// The failed downloads' URLs lose their user part.
void mask_secrets(MirrorReport& report);

// For a configuration edited from its masked form: each secret that still
// reads kSecretMask takes the value of `stored`, and a proxy or start URL
// without credentials keeps the stored ones when it is otherwise the same.
void keep_masked_secrets(CrawlConfig& config, const CrawlConfig& stored);

// The first secret that still reads kSecretMask ("the HTTP password", "the
// header 'Authorization'", "the cookie 'sid'"), or none: a masked form used
// as it stands would log in with the mask.
std::optional<std::string> masked_secret_left(const CrawlConfig& config);
std::optional<std::string> masked_secret_left(const MirrorOptions& options);

}  // namespace brinvalk::core
