#pragma once
// Name lookups of one crawl, made here rather than inside libcurl (whose
// threaded resolver starts a thread per lookup): a few at a time and their
// starts spaced, since name servers drop queries that come in bursts (each
// drop costs the resolver's time-out, 5 s by default); one per host at once;
// a failure kept for the rest of the crawl and a success for a minute
// (libcurl's own cache time). The addresses found are pinned into the
// transfer, so libcurl does not ask again.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brinvalk/fetch/client.hpp"
#include "brinvalk/fetch/errors.hpp"

namespace brinvalk::fetch {

class HostResolver {
 public:
  struct Settings {
    NameLookup lookup;                  // the system's resolver when empty
    bool enabled = true;                // false behind a proxy: it resolves the names
    std::vector<std::string> pinned;    // "host:port:address" entries libcurl is given anyway
    std::size_t parallel = 4;           // lookups at once
    // Between lookup starts: 25 lookups (50 queries, A and AAAA) a second,
    // which a name server that limits a client's rate still answers.
    std::chrono::milliseconds spacing{40};
  };

  struct Answer {
    std::optional<ClassifiedError> failure;  // the name did not resolve
    std::string pin;                         // "host:port:address[,address…]"; empty: libcurl resolves
  };

  explicit HostResolver(Settings settings);

  // Looks the host up unless its answer is known; waits for a lookup of the
  // same host already under way, or for a free lookup place.
  Answer resolve(std::string_view scheme, const std::string& host, std::optional<std::uint16_t> port);
  // The failure of a host that did not resolve earlier in the crawl.
  std::optional<ClassifiedError> known_failure(const std::string& host) const;

 private:
  struct Entry {
    bool pending = false;
    std::optional<ClassifiedError> failure;
    std::vector<std::string> addresses;
    std::chrono::steady_clock::time_point found_at{};
  };
  bool asks_system(const std::string& host, std::string_view key) const;

  Settings settings_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::chrono::steady_clock::time_point next_start_{};
  std::unordered_map<std::string, Entry> hosts_;
};

// getaddrinfo's addresses of a host as numeric texts; none when it failed.
std::vector<std::string> system_lookup(const std::string& host);

// The failure stored for a name that did not resolve: libcurl's own words.
ClassifiedError lookup_failure(const std::string& host);

}  // namespace brinvalk::fetch
