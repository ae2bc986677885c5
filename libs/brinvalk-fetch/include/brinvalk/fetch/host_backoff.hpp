#pragma once
// Per-host spacing of requests and back-off after throttling answers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/host_wait.hpp"
#include "brinvalk/fetch/clock.hpp"

namespace brinvalk::fetch {

struct HostState {
  Duration delay{0};                     // minimum spacing of request starts
  std::optional<TimePoint> next_allowed;
  std::optional<TimePoint> blocked_until;  // only ever moves later
  std::uint32_t failures = 0;            // throttling answers since the last good one
};

class HostBackoff {
 public:
  explicit HostBackoff(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // Reserves the next start for the host; returns it when it lies ahead.
  // The instant, not a wait: a wait counted from a later reading of the
  // clock would start late by the time between the two readings.
  std::optional<TimePoint> reserve(const std::string& key);
  // For a request that waits elsewhere and asks again: when its start lies
  // ahead, only that instant, with nothing reserved; otherwise it starts
  // now, reserved as reserve() does. Waiting requests hold no turn, so the
  // spacing they get is the one left by the answers before them.
  std::optional<TimePoint> take_turn(const std::string& key);
  // After a throttling answer: the back-off to wait (Retry-After when given), capped at 60 s.
  Duration backoff(const std::string& key, std::optional<Duration> retry_after);
  // After a good answer: halves the spacing (zero below 20 ms). Unknown hosts are left alone.
  void ease(const std::string& key);
  std::optional<HostState> state(const std::string& key) const;
  // The host whose back-off lasts longest from now, if one is backed off.
  std::optional<core::HostWait> longest_wait() const;

 private:
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, HostState> hosts_;
};

// "host:port" with the scheme's default port when none is written
// (http/ws 80, https/wss 443, ftp 21, else 0); the host in lower case.
std::string host_key(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port);

// A host key as shown: without the port when it is 80 or 443.
std::string shown_host(std::string_view key);
// The wait for a host key, its seconds rounded up.
core::HostWait host_wait(std::string_view key, Duration left);

// The wait after the given number of failures in a row: 500 ms, doubling
// with each further one, at most 60 s; nothing before the first.
Duration failure_backoff(std::uint32_t failures);

// The seconds form of Retry-After; an HTTP date gives nothing.
std::optional<Duration> parse_retry_after_secs(std::string_view value);

// The first value whose name equals `name` ignoring ASCII case.
std::optional<std::string> find_header(const core::HeaderList& headers, std::string_view name);

// A host asking its clients to slow down: 429, or 503 with a usable
// Retry-After (one without is a plain server error).
bool is_throttling(std::uint16_t status, const core::HeaderList& headers);

}  // namespace brinvalk::fetch
