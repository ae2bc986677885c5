#pragma once
// A host the crawl waits for because it asked to be asked again later
// (429, or 503 with Retry-After): what every progress display says about it.
#include <cstdint>
#include <string>

namespace brinvalk::core {

struct HostWait {
  std::string host;       // "host" or "host:port" (a port other than 80 and 443)
  std::uint64_t secs = 0;  // left to wait, rounded up

  bool operator==(const HostWait&) const = default;
};

inline std::string host_wait_text(const HostWait& w) {
  return "waiting " + std::to_string(w.secs) + " s for " + w.host + ": it asked to retry later";
}

}  // namespace brinvalk::core
