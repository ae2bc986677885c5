#pragma once
// Shared by the fetch tests: a clock that never really sleeps, and a
// configuration aimed at the loopback test server.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::fetch::test {

class ManualClock final : public Clock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_until(TimePoint t) override {
    std::lock_guard lock(mu_);
    targets_.push_back(t);
    if (t > now_) {
      sleeps_.push_back(t - now_);
      now_ = t;
    }
  }
  void advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  // Every instant asked for, whether or not time had already passed it.
  std::vector<TimePoint> targets() const {
    std::lock_guard lock(mu_);
    return targets_;
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::vector<Duration> sleeps_;
  std::vector<TimePoint> targets_;
};

// A caller that drops its fetch (sets the flag) as soon as it waits.
class DroppingClock final : public Clock {
 public:
  explicit DroppingClock(std::atomic<bool>& flag) : flag_(flag) {}
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_until(TimePoint t) override {
    flag_ = true;
    std::lock_guard lock(mu_);
    now_ = std::max(now_, t);
  }

 private:
  std::atomic<bool>& flag_;
  mutable std::mutex mu_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
};

inline core::CrawlConfig test_config() {
  core::CrawlConfig c = core::default_crawl_config();
  c.user_agent = "BrinvalkTest/1.0";
  c.timeout_secs = 5;
  return c;
}

// Client whose waits go to `clock` and whose site.test and other.test reach
// `server`; other names go to `lookup`, which by default resolves none (no
// test asks a name server); `open_socket` replaces socket().
inline std::shared_ptr<FetchClient> make_client(const core::CrawlConfig& config, std::uint16_t port,
                                                std::shared_ptr<Clock> clock = nullptr, NameLookup lookup = nullptr,
                                                SocketOpener open_socket = nullptr) {
  ClientTestHooks hooks;
  hooks.open_socket = std::move(open_socket);
  hooks.lookup = lookup ? std::move(lookup) : [](const std::string&) { return std::vector<std::string>{}; };
  for (const char* host : {"site.test", "other.test"}) {
    hooks.resolve.push_back(std::string(host) + ":" + std::to_string(port) + ":127.0.0.1");
  }
  hooks.extra_ca_pem = testkit::test_ca_pem();
  hooks.clock = clock ? clock : std::make_shared<ManualClock>();
  auto client = build_http_client(config, std::nullopt, hooks);
  if (!client) throw std::runtime_error(client.error().display());
  return *client;
}

inline std::shared_ptr<FetchClient> make_client(const core::CrawlConfig& config, const testkit::HttpServer& server,
                                                std::shared_ptr<Clock> clock = nullptr, NameLookup lookup = nullptr,
                                                SocketOpener open_socket = nullptr) {
  return make_client(config, server.port(), std::move(clock), std::move(lookup), std::move(open_socket));
}

}  // namespace brinvalk::fetch::test
