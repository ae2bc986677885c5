#pragma once
// Name lookups of one crawl, made here rather than inside libcurl (whose
// threaded resolver starts a thread per lookup and asks again for every URL
// of a dead host): through c-ares on a thread of the client's own (see
// lookup_loop.hpp), a bounded number at a time and their starts spaced,
// since name servers drop queries that come in bursts; one per host at
// once; the crawl's own hosts before any other. A success is kept for a
// minute (libcurl's own cache time), then asked again while its addresses
// still serve; a lookup that got no answer keeps them in use. A failure is
// asked again after a back-off (0.5 s, doubling, at most that minute), so
// that a name server's silence for a few seconds costs no page. The
// addresses found are pinned into the transfer, so libcurl does not ask
// again.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brinvalk/fetch/client.hpp"
#include "brinvalk/fetch/errors.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "lookup_loop.hpp"

namespace brinvalk::fetch {

class HostResolver {
 public:
  struct Settings {
    NameLookup lookup;                  // c-ares when empty
    std::string name_servers;           // c-ares's servers ("ip:port,…"); resolv.conf's when empty
    bool enabled = true;                // false behind a proxy: it resolves the names
    std::vector<std::string> pinned;    // "host:port:address" entries libcurl is given anyway
    std::size_t parallel = kLookupsAtOnce;
    // Between lookup starts: 50 lookups (100 queries, A and AAAA) a second,
    // which a name server that limits a client's rate still answers.
    std::chrono::milliseconds spacing{20};
    // How long a found address is used before the name is asked again.
    std::chrono::milliseconds address_life{60000};
    std::shared_ptr<Clock> clock;  // the client's: address life and back-off; the steady clock when absent
    std::function<void()> on_end;  // after each lookup's end, on the thread that ended it
  };

  using Failure = LookupFailure;

  struct Answer {
    std::optional<Failure> failure;  // the name did not resolve
    std::string pin;                 // "host:port:address[,address…]"; empty: libcurl resolves
  };

  explicit HostResolver(Settings settings);
  ~HostResolver();

  // Looks the host up unless its answer is known, and waits for the answer
  // (or for a lookup of the same host already under way). `first`: one of
  // the crawl's own hosts, looked up before any other.
  Answer resolve(std::string_view scheme, const std::string& host, std::optional<std::uint16_t> port,
                 bool first = false);
  // The same lookup started without waiting for it; nothing when its
  // answer is known or a lookup of it is under way.
  void start(std::string_view scheme, const std::string& host, std::optional<std::uint16_t> port, bool first);
  // Whether resolve() would answer at once (known, or not looked up here).
  bool answered(std::string_view scheme, const std::string& host, std::optional<std::uint16_t> port) const;
  // Whether a lookup of the host is under way.
  bool looking_up(const std::string& host) const;
  // The failure of a host whose last lookup failed, until it is asked again.
  std::optional<Failure> known_failure(const std::string& host) const;

 private:
  using Time = TimePoint;
  struct Entry {
    bool pending = false;
    std::optional<ClassifiedError> failure;  // of the last lookup, until retry_at
    bool silent = false;                     // the last failure got no answer
    bool resolved = false;                   // some lookup of this crawl found addresses
    std::vector<std::string> addresses;      // the last found
    Time found_at{};
    std::uint32_t failures = 0;  // lookups in a row without addresses
    Time retry_at{};
  };
  bool asks_system(const std::string& host, std::string_view key) const;
  bool fresh(const Entry& e, Time now) const;
  bool stands(const Entry& e, Time now) const;
  static std::optional<Failure> failure_of(const Entry& e, Time now);
  // Under mu_: true when the entry's answer stands; else starts its lookup
  // unless one is under way. Addresses past their minute still stand while
  // the new lookup runs.
  bool known_or_started(const std::string& host, Entry& e, bool first);
  void finish(const std::string& host, LookupLoop::Found found);

  Settings settings_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::unordered_map<std::string, Entry> hosts_;
  std::unique_ptr<LookupLoop> loop_;  // last: its lookups end before the rest goes
};

// The failure stored for a name that did not resolve: libcurl's own words,
// and whether no answer came at all.
ClassifiedError lookup_failure(const std::string& host, bool silent = false);

}  // namespace brinvalk::fetch
