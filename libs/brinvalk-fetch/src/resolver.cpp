/*
 * Keeps one entry per lower-case host name, with its last addresses or failure, and turns the
 * addresses into the pin text libcurl is given. resolve() and start() both go through
 * known_or_started(), which under mu_ either accepts the entry or submits a lookup to the loop.
 * finish() runs on the thread that ended the lookup, records the result and wakes the callers
 * waiting in resolve(). Names that asks_system() turns down get no entry and an empty pin.
 */
#include "resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include <curl/curl.h>

#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/host_backoff.hpp"
#include "lookup_loop.hpp"

namespace brinvalk::fetch {

namespace {

bool is_address_literal(const std::string& host) {
  if (host.starts_with('[')) return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// libcurl answers these itself, without a resolver.
bool is_localhost(const std::string& host) { return host == "localhost" || host.ends_with(".localhost"); }

// Lookups in a row that fail before pages stop waiting for the name: with
// the back-off, about two minutes. A name gone for longer costs its pages
// at once (the crawl's answer counts them), not minutes each.
constexpr std::uint32_t kLookupFailuresWaited = 8;

}  // namespace

std::vector<std::string> system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> out;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    std::string address = address_text(a->ai_addr);
    if (!address.empty() && std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
  }
  ::freeaddrinfo(found);
  return out;
}

ClassifiedError lookup_failure(const std::string& host, bool silent) {
  std::string message = std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) + ": Could not resolve host: " + host;
  if (silent) message += ": no answer from the name server";
  return ClassifiedError{std::move(message), false, core::FetchErrorKind::Dns};
}

HostResolver::HostResolver(Settings settings) : settings_(std::move(settings)) {
  if (settings_.parallel == 0) settings_.parallel = 1;
  if (!settings_.clock) settings_.clock = system_clock();
}

HostResolver::~HostResolver() = default;

bool HostResolver::asks_system(const std::string& host, std::string_view key) const {
  if (!settings_.enabled || host.empty() || is_address_literal(host) || is_localhost(host)) return false;
  for (const auto& entry : settings_.pinned) {
    // The colon check keeps a key ending in ":80" from matching an entry for port 8080, which
    // starts with the same text.
    if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == ':') return false;
  }
  return true;
}

bool HostResolver::fresh(const Entry& e, Time now) const {
  return !e.addresses.empty() && now - e.found_at < settings_.address_life;
}

// Addresses serve until the name is said to have none; a failure until its
// retry time.
bool HostResolver::stands(const Entry& e, Time now) const {
  // After a silent failure, addresses past their life stand until retry_at, so that the back-off
  // holds for them too.
  if (!e.addresses.empty()) return fresh(e, now) || now < e.retry_at;
  return e.failure && now < e.retry_at;
}

std::optional<HostResolver::Failure> HostResolver::failure_of(const Entry& e, Time now) {
  if (!e.failure || !e.addresses.empty() || now >= e.retry_at) return std::nullopt;
  Failure f{*e.failure, std::nullopt};
  // A retry time is given only where waiting may help: the name server was silent, or the name
  // resolved before. A name never resolved and firmly denied gets none, nor does the ninth failure
  // in a row.
  if ((e.silent || e.resolved) && e.failures <= kLookupFailuresWaited)
    f.retry_in = std::chrono::duration_cast<Duration>(e.retry_at - now);
  return f;
}

bool HostResolver::known_or_started(const std::string& host, Entry& e, bool first) {
  const Time now = settings_.clock->now();
  const bool usable = !e.addresses.empty();
  if (e.pending) return usable;
  if (stands(e, now)) return true;
  // Set under mu_ before the submit, so that a second caller joins this lookup instead of starting
  // another.
  e.pending = true;
  if (!loop_) loop_ = std::make_unique<LookupLoop>(LookupLoop::Settings{settings_.lookup, settings_.name_servers, settings_.parallel, settings_.spacing});
  // The caller holds mu_ and finish() locks it, so the callback must run on another thread, as
  // LookupLoop does.
  loop_->submit(host, first, [this, host](LookupLoop::Found found) { finish(host, std::move(found)); });
  return usable;
}

void HostResolver::finish(const std::string& host, LookupLoop::Found found) {
  {
    std::lock_guard lock(mu_);
    Entry& e = hosts_[host];
    const Time now = settings_.clock->now();
    e.pending = false;
    if (!found.addresses.empty()) {
      e.addresses = std::move(found.addresses);
      e.found_at = now;
      e.failure.reset();
      e.silent = false;
      e.resolved = true;
      e.failures = 0;
    } else {
      if (e.failures < UINT32_MAX) ++e.failures;
      // The failure is counted first, so the first one asks for the back-off of 1, not 0.
      e.retry_at = now + failure_backoff(e.failures);
      // Stored even when old addresses go on serving; failure_of() hides it as long as there are
      // any.
      e.failure = lookup_failure(host, found.silent);
      e.silent = found.silent;
      // Silence says nothing about the name: the last addresses go on
      // serving. "No such name" ends them.
      if (!found.silent) e.addresses.clear();
    }
  }
  // All hosts share this condition, so every waiter wakes and looks at its own entry again. mu_ is
  // released by now, so on_end may call back into the resolver.
  changed_.notify_all();
  if (settings_.on_end) settings_.on_end();
}

HostResolver::Answer HostResolver::resolve(std::string_view scheme, const std::string& raw_host,
                                           std::optional<std::uint16_t> port, bool first) {
  const std::string key = host_key(scheme, raw_host, port);
  const std::string host = core::ascii_lowercase(raw_host);
  if (!asks_system(host, key)) return {};
  std::unique_lock lock(mu_);
  for (;;) {
    Entry& e = hosts_[host];
    if (known_or_started(host, e, first)) {
      if (e.addresses.empty()) {
        auto failure = failure_of(e, settings_.clock->now());
        // The retry time can pass between the clock reading in known_or_started() and this one.
        // failure_of() then returns nothing, and the stored failure is given without a retry time.
        return Answer{failure ? std::move(failure) : Failure{*e.failure, std::nullopt}, {}};
      }
      std::string text = key + ":";
      for (std::size_t i = 0; i < e.addresses.size(); ++i) {
        if (i > 0) text += ',';
        const bool v6 = e.addresses[i].find(':') != std::string::npos;
        // An IPv6 address needs brackets, since its own colons would mix with those that separate
        // the pin's fields.
        text += v6 ? "[" + e.addresses[i] + "]" : e.addresses[i];
      }
      return Answer{std::nullopt, std::move(text)};
    }
    // A caller that dropped its request (a crawl's stop) does not wait out
    // the lookup: one the name server leaves unanswered takes seconds.
    if (!core::CancelScope::current()) {
      changed_.wait(lock);
      continue;
    }
    if (core::CancelScope::cancelled())
      return Answer{Failure{ClassifiedError{"the fetch was dropped", false, core::FetchErrorKind::Other}, std::nullopt},
                    {}};
    // A cancel does not signal changed_, so the wait is cut into steps of 100 ms to notice one.
    // The lookup itself goes on, and finish() still records its result for later callers.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void HostResolver::start(std::string_view scheme, const std::string& raw_host, std::optional<std::uint16_t> port,
                         bool first) {
  const std::string host = core::ascii_lowercase(raw_host);
  if (!asks_system(host, host_key(scheme, raw_host, port))) return;
  std::lock_guard lock(mu_);
  (void)known_or_started(host, hosts_[host], first);
}

bool HostResolver::answered(std::string_view scheme, const std::string& raw_host,
                            std::optional<std::uint16_t> port) const {
  const std::string host = core::ascii_lowercase(raw_host);
  if (!asks_system(host, host_key(scheme, raw_host, port))) return true;
  std::lock_guard lock(mu_);
  auto it = hosts_.find(host);
  if (it == hosts_.end()) return false;
  const Entry& e = it->second;
  if (!e.addresses.empty()) return true;  // used while asked again
  // A failure past its retry time does not count: resolve() would start a new lookup and wait.
  return !e.pending && stands(e, settings_.clock->now());
}

bool HostResolver::looking_up(const std::string& raw_host) const {
  std::lock_guard lock(mu_);
  auto it = hosts_.find(core::ascii_lowercase(raw_host));
  return it != hosts_.end() && it->second.pending;
}

std::optional<HostResolver::Failure> HostResolver::known_failure(const std::string& raw_host) const {
  const std::string host = core::ascii_lowercase(raw_host);
  std::lock_guard lock(mu_);
  auto it = hosts_.find(host);
  // While the name is being asked again, its old failure is no longer reported.
  if (it == hosts_.end() || it->second.pending) return std::nullopt;
  return failure_of(it->second, settings_.clock->now());
}

}  // namespace brinvalk::fetch
