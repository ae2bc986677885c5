/*
 * Spaces out requests per host and turns throttling responses into waits. Each key holds a pacing
 * delay, a next allowed start and a block deadline, and the methods read and change them under one
 * mutex. A caller asks for a start time before sending, then reports throttling through backoff,
 * which lengthens the waits, or success through ease, which shrinks them. The free functions build
 * the keys, format them for display and read the Retry-After values that backoff accepts.
 */
#include "brinvalk/fetch/host_backoff.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "brinvalk/core/decimal.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {

using namespace std::chrono_literals;

// Doubles from 500ms: 1 failure gives 500ms, 2 give 1s, 7 give 32s, and 8 would give 64s but stop
// at 60s. Capping the shift at 10 keeps it defined for huge counts.
Duration failure_backoff(std::uint32_t failures) {
  if (failures == 0) return Duration::zero();
  return std::min<Duration>(Duration(500ms) * (std::int64_t{1} << std::min<std::uint32_t>(failures - 1, 10)), 60s);
}

namespace {

// The latest of now, the pacing slot and the block wins, so a result later than now means the
// caller must wait. Call it with mu_ held, since it reads shared state.
TimePoint earliest_start(const HostState& h, TimePoint now) {
  TimePoint start = now;
  if (h.next_allowed && *h.next_allowed > start) start = *h.next_allowed;
  if (h.blocked_until && *h.blocked_until > start) start = *h.blocked_until;
  return start;
}

}  // namespace

// Books the slot even when the caller has to wait, so callers queue up. With a 250ms delay, three
// calls at time t yield no wait, t+250ms and t+500ms.
std::optional<TimePoint> HostBackoff::reserve(const std::string& key) {
  std::lock_guard lock(mu_);
  HostState& h = hosts_[key];
  TimePoint now = clock_->now();
  TimePoint start = earliest_start(h, now);
  h.next_allowed = start + h.delay;
  if (start > now) return start;
  return std::nullopt;
}

// Unlike reserve, a refused call books nothing: the returned time is only a hint, and the caller
// must ask again then.
std::optional<TimePoint> HostBackoff::take_turn(const std::string& key) {
  std::lock_guard lock(mu_);
  HostState& h = hosts_[key];
  TimePoint now = clock_->now();
  TimePoint start = earliest_start(h, now);
  if (start > now) return start;
  h.next_allowed = now + h.delay;
  return std::nullopt;
}

Duration HostBackoff::backoff(const std::string& key, std::optional<Duration> retry_after) {
  std::lock_guard lock(mu_);
  HostState& h = hosts_[key];
  if (h.failures < UINT32_MAX) ++h.failures;
  Duration wait = retry_after ? std::min<Duration>(*retry_after, 60s) : failure_backoff(h.failures);
  TimePoint until = clock_->now() + wait;
  // A shorter new wait never pulls an existing block forward, so the returned wait can be less
  // than the time really left.
  if (!h.blocked_until || until > *h.blocked_until) h.blocked_until = until;
  h.delay = h.delay == Duration::zero() ? Duration(250ms) : std::min<Duration>(h.delay * 2, 5s);
  return wait;
}

// Halves the delay and drops it to zero below 20ms, so 250ms takes four calls to vanish. A running
// block stays in force.
void HostBackoff::ease(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = hosts_.find(key);
  if (it == hosts_.end()) return;
  it->second.failures = 0;
  it->second.delay /= 2;
  if (it->second.delay < 20ms) it->second.delay = Duration::zero();
}

std::optional<HostState> HostBackoff::state(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = hosts_.find(key);
  if (it == hosts_.end()) return std::nullopt;
  return it->second;
}

std::optional<core::HostWait> HostBackoff::longest_wait() const {
  std::lock_guard lock(mu_);
  const TimePoint now = clock_->now();
  const std::string* key = nullptr;
  TimePoint until = now;
  for (const auto& [k, h] : hosts_) {
    // Only blocks count here; pacing delays are not reported.
    if (h.blocked_until && *h.blocked_until > until) {
      until = *h.blocked_until;
      key = &k;
    }
  }
  if (key == nullptr) return std::nullopt;
  return host_wait(*key, until - now);
}

std::string shown_host(std::string_view key) {
  for (std::string_view port : {":80", ":443"})
    if (key.ends_with(port)) return std::string(key.substr(0, key.size() - port.size()));
  return std::string(key);
}

core::HostWait host_wait(std::string_view key, Duration left) {
  // Rounds up so 1.2s shows as 2, and clamps negatives first because the result is cast to
  // unsigned.
  const auto secs = std::chrono::ceil<std::chrono::seconds>(std::max(left, Duration::zero())).count();
  return core::HostWait{shown_host(key), static_cast<std::uint64_t>(secs)};
}

// An explicit default port and an omitted one give the same key. Other schemes without a port get
// ":0".
std::string host_key(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port) {
  unsigned p = 0;
  if (port) {
    p = *port;
  } else if (scheme == "http" || scheme == "ws") {
    p = 80;
  } else if (scheme == "https" || scheme == "wss") {
    p = 443;
  } else if (scheme == "ftp") {
    p = 21;
  }
  return core::ascii_lowercase(host) + ":" + std::to_string(p);
}

// Accepts non-negative seconds, whole or decimal; an HTTP date yields nullopt. Integers too long
// for 64 bits fall through to the decimal path and are capped there.
std::optional<Duration> parse_retry_after_secs(std::string_view value) {
  std::string_view t = core::trim_unicode_ws(value);
  if (t.empty()) return std::nullopt;
  if (t != "+" && t != "-") {
    std::string_view digits = t.starts_with('+') ? t.substr(1) : t;
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
      std::uint64_t secs = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
      if (ec == std::errc()) {
        // Anything beyond what a duration holds is capped later anyway.
        if (secs > 1'000'000'000ULL) secs = 1'000'000'000ULL;
        return std::chrono::seconds(secs);
      }
    }
  }
  // Decimal number with optional sign, fraction and exponent; nothing else.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mant = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++mant;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++mant;
  }
  // Needs a digit on either side of the point: ".5" and "5." pass, "." does not.
  if (mant == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // The shape is checked above; from_chars reads it without the process
  // locale but takes no "+", and reports what overflows instead of infinity.
  std::string_view number = t.starts_with('+') ? t.substr(1) : t;
  double v = 0;
  if (auto ec = std::from_chars(number.data(), number.data() + number.size(), v).ec; ec != std::errc()) {
    // Too small for a double is no wait at all; too large is infinite.
    if (ec == std::errc::result_out_of_range && !core::decimal_exceeds_double(number.substr(number.starts_with('-') ? 1 : 0)))
      return Duration::zero();
    return std::nullopt;
  }
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  // Capping before scaling keeps the nanosecond count near 1e18, within int64 range.
  if (v > 1e9) v = 1e9;
  return Duration(static_cast<std::int64_t>(std::llround(v * 1e9)));
}

std::optional<std::string> find_header(const core::HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (core::iequals_ascii(n, name)) return v;
  }
  return std::nullopt;
}

bool is_throttling(std::uint16_t status, const core::HeaderList& headers) {
  if (status == 429) return true;
  if (status != 503) return false;
  auto v = find_header(headers, "retry-after");
  // Tests that a value parsed, not its size, so a 503 with "0" still counts as throttling.
  return v && parse_retry_after_secs(*v);
}

}  // namespace brinvalk::fetch
