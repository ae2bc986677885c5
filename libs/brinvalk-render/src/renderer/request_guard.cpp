/*
 * Decides whether the browser may make a request or open a connection. check judges a URL without
 * waiting and hands back a name it does not know yet in lookup; route then resolves that name,
 * judges its addresses and caches the outcome, which check and known_route read until it expires.
 * mu_ covers cache_ and looking_up_, and is not held while a name resolves.
 */
#include "request_guard.hpp"

#include <arpa/inet.h>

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
  // A bare "[]" stays as it is, since nothing would be left inside it.
  return host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

bool is_numeric(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

GuardVerdict refused_address(std::string_view address) {
  return {true, "AddressUnreachable", fetch::blocked_address_message(unbracketed(address)), std::nullopt};
}

}  // namespace

RequestGuard::RequestGuard(bool enabled, std::unordered_set<std::string> start_hosts, Lookup lookup)
    : enabled_(enabled), start_hosts_(std::move(start_hosts)), lookup_(lookup ? std::move(lookup) : fetch::system_lookup) {}

bool RequestGuard::starts_here(std::string_view host) const {
  std::string bare(unbracketed(host));
  return start_hosts_.contains(bare) || start_hosts_.contains("[" + bare + "]");
}

GuardVerdict RequestGuard::check(std::string_view url) {
  if (!enabled_) return {};
  auto u = core::Url::parse(url);
  if (!u || !u->is_special()) return {};
  std::string host = core::ascii_lowercase(u->hostname());
  if (host.empty() || starts_here(host)) return {};
  switch (u->host_type()) {
    case core::HostType::Ipv4:
    case core::HostType::Ipv6: return fetch::is_link_local(host) ? refused_address(host) : GuardVerdict{};
    case core::HostType::Domain: break;
    default: return {};
  }
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(host); it != cache_.end() && it->second.until > Clock::now())
    return it->second.route.verdict;
  GuardVerdict ask;
  // refused is still false here, so a caller has to look at lookup before taking the verdict as
  // leave to go ahead.
  ask.lookup = std::move(host);
  return ask;
}

std::optional<GuardRoute> RequestGuard::known_route(std::string_view raw) {
  std::string host = core::ascii_lowercase(unbracketed(raw));
  if (is_numeric(host)) {
    if (enabled_ && !starts_here(host) && fetch::is_link_local(host)) return GuardRoute{refused_address(host), {}};
    return GuardRoute{{}, {host}};
  }
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(host); it != cache_.end() && it->second.until > Clock::now()) return it->second.route;
  return std::nullopt;
}

GuardRoute RequestGuard::route(std::string_view raw) {
  if (auto known = known_route(raw)) return std::move(*known);
  std::string host = core::ascii_lowercase(unbracketed(raw));
  bool exempt = !enabled_ || starts_here(host);
  {
    std::unique_lock lock(mu_);
    for (;;) {
      if (auto it = cache_.find(host); it != cache_.end() && it->second.until > Clock::now()) return it->second.route;
      if (looking_up_.insert(host).second) break;
      // A finished lookup of another name wakes this thread too, so the loop checks again. If the
      // awaited lookup threw, nothing was cached and one waiter takes the name over.
      looked_up_.wait(lock);
    }
  }
  // Whatever the lookup does, the next one for the name may go ahead after it.
  struct Done {
    RequestGuard& guard;
    const std::string& host;
    ~Done() {
      {
        std::lock_guard lock(guard.mu_);
        guard.looking_up_.erase(host);
      }
      guard.looked_up_.notify_all();
    }
  } done{*this, host};
  GuardRoute r;
  // Run without mu_, so a slow name holds up only the callers of route that want the same name.
  r.addresses = lookup_(host);
  // Unresolved here is refused: the browser has no other way to a name.
  // It says so itself.
  if (r.addresses.empty()) r.verdict = {true, "NameNotResolved", "", std::nullopt};
  if (!exempt)
    for (const auto& a : r.addresses)
      if (fetch::is_link_local(a)) {
        // One link-local address refuses the whole name, even when the others listed are not
        // link-local.
        r.verdict = refused_address(a);
        r.addresses.clear();
        break;
      }
  // Declared after done, so it is released before the destructor of Done takes mu_; the waiters
  // woken there find the route already cached.
  std::lock_guard lock(mu_);
  if (cache_.size() >= kMaxCachedHosts) cache_.clear();
  // Refusals and names that did not resolve are kept for the 60 seconds too.
  cache_[host] = {r, Clock::now() + kLookupLifetime};
  return r;
}

}  // namespace brinvalk::render
