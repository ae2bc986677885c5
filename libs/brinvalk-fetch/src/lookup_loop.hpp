#pragma once
// Name lookups made on one thread of their own, through c-ares: many at once
// without a thread each, and with short time-outs of their own, so that a
// name server that drops queries costs seconds rather than the system
// resolver's 5 s per query and retry. A given blocking lookup (the tests')
// runs instead on a thread of its own per name. A bounded number runs at
// once and their starts are spaced; urgent ones go first, and a few places
// are theirs alone, so that they never wait for the others.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "brinvalk/fetch/client.hpp"

struct ares_channeldata;

namespace brinvalk::fetch {

// The name server's time to answer a query before it is sent again, first
// try; each try doubles it (1, 2, then 4 s): a lookup gives up after 7 s.
inline constexpr int kLookupTimeoutMs = 1000;
inline constexpr int kLookupTries = 3;
// Places only urgent lookups (the crawl's own hosts) take.
inline constexpr std::size_t kUrgentPlaces = 8;

class LookupLoop {
 public:
  struct Settings {
    NameLookup custom;  // c-ares when empty
    std::string name_servers;  // c-ares's servers ("ip:port,…"); resolv.conf's when empty
    std::size_t parallel = 1;
    std::chrono::milliseconds spacing{0};
  };
  // What a lookup found: addresses, or none with the reason.
  struct Found {
    std::vector<std::string> addresses;
    // No answer came (time-out, refused query, server failure), as opposed
    // to the name server saying that the name has no address.
    bool silent = false;
  };
  using Done = std::function<void(Found found)>;

  explicit LookupLoop(Settings settings);
  ~LookupLoop();  // lookups still under way end without calling their Done
  LookupLoop(const LookupLoop&) = delete;
  LookupLoop& operator=(const LookupLoop&) = delete;

  // Queues the lookup, to start when a place is free and its turn has come;
  // `urgent` ones before the others. `done` runs on the loop's thread or the
  // lookup's own, never under the caller's locks.
  void submit(std::string host, bool urgent, Done done);

 private:
  struct Request {
    std::string host;
    Done done;
  };
  struct Custom {
    std::thread thread;
    bool finished = false;
  };
  void run();
  void launch(Request request);
  void ended();
  void wake();
  static void sock_state(void* data, int fd, int readable, int writable);

  Settings settings_;
  std::mutex mu_;
  std::deque<Request> urgent_;
  std::deque<Request> waiting_;
  std::size_t running_ = 0;
  std::chrono::steady_clock::time_point next_start_{};
  bool stopping_ = false;
  std::list<Custom> customs_;  // under mu_

  int wake_fd_ = -1;
  ares_channeldata* channel_ = nullptr;  // used on the loop's thread only
  std::unordered_map<int, short> sockets_;  // c-ares's sockets and the events they wait for
  std::thread thread_;
};

}  // namespace brinvalk::fetch
