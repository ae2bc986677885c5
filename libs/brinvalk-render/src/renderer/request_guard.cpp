#include "request_guard.hpp"

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/address_guard.hpp"

namespace brinvalk::render {

namespace {

using Clock = std::chrono::steady_clock;

// Names change address rarely within a crawl; the cache is emptied when full.
constexpr auto kLookupLifetime = std::chrono::seconds(60);
constexpr std::size_t kMaxCachedHosts = 4096;

// An IPv6 host without its brackets, as addresses are written elsewhere.
std::string_view unbracketed(std::string_view host) {
  return host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

GuardVerdict refused_address(std::string_view address) {
  return {true, "AddressUnreachable", fetch::blocked_address_message(unbracketed(address)), std::nullopt};
}

}  // namespace

RequestGuard::RequestGuard(bool enabled, std::unordered_set<std::string> start_hosts, Lookup lookup)
    : enabled_(enabled), start_hosts_(std::move(start_hosts)), lookup_(lookup ? std::move(lookup) : fetch::system_lookup) {}

GuardVerdict RequestGuard::check(std::string_view url) {
  if (!enabled_) return {};
  auto u = core::Url::parse(url);
  if (!u || !u->is_special()) return {};
  std::string host = core::ascii_lowercase(u->hostname());
  if (host.empty() || start_hosts_.contains(host)) return {};
  switch (u->host_type()) {
    case core::HostType::Ipv4:
    case core::HostType::Ipv6: return fetch::is_link_local(host) ? refused_address(host) : GuardVerdict{};
    case core::HostType::Domain: break;
    default: return {};
  }
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(host); it != cache_.end() && it->second.until > Clock::now()) return it->second.verdict;
  GuardVerdict ask;
  ask.lookup = std::move(host);
  return ask;
}

GuardVerdict RequestGuard::after_lookup(const std::string& host) {
  GuardVerdict v;
  auto addresses = lookup_(host);
  // Unresolved here is refused: the browser's own resolver must not find an
  // address this guard has not seen. The browser says so itself.
  if (addresses.empty()) v = {true, "NameNotResolved", "", std::nullopt};
  for (const auto& a : addresses)
    if (fetch::is_link_local(a)) {
      v = refused_address(a);
      break;
    }
  std::lock_guard lock(mu_);
  if (cache_.size() >= kMaxCachedHosts) cache_.clear();
  cache_[host] = {v, Clock::now() + kLookupLifetime};
  return v;
}

std::vector<std::string> RequestGuard::browser_args() const {
  if (!enabled_) return {};
  // Host patterns of 169.254.0.0/16, fe80::/10 and the IPv4-mapped form of
  // the first (hosts as Chromium writes them, IPv6 without brackets).
  std::string rules = "MAP 169.254.* ~NOTFOUND, MAP fe8*:* ~NOTFOUND, MAP fe9*:* ~NOTFOUND, MAP fea*:* ~NOTFOUND, "
                      "MAP feb*:* ~NOTFOUND, MAP ::ffff:a9fe:* ~NOTFOUND";
  for (const auto& host : start_hosts_)
    if (fetch::is_link_local(host)) rules += ", EXCLUDE " + std::string(unbracketed(host));
  return {"--host-resolver-rules=" + rules};
}

}  // namespace brinvalk::render
