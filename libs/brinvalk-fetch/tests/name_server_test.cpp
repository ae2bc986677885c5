// The client's own name lookups against a name server on 127.0.0.1 that
// answers some names, drops the first query for another and never answers a
// third.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

#include "lookup_loop.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using testkit::HttpServer;
using testkit::Response;

constexpr std::uint16_t kTypeA = 1;

// live.test and lossy.test are 127.0.0.1 (no IPv6 address); lossy.test's
// first query of each type goes unanswered, silent.test's every query; any
// other name does not exist.
class NameServer {
 public:
  NameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~NameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int asked(const std::string& name, std::uint16_t type) {
    std::lock_guard lock(mu_);
    return asked_[{name, type}];
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      unsigned char msg[512];
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const auto n = ::recvfrom(fd_, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 17) continue;
      std::string name;
      std::size_t i = 12;
      while (i < static_cast<std::size_t>(n) && msg[i] != 0) {
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(msg + i + 1), msg[i]);
        i += msg[i] + 1;
      }
      const std::size_t end = i + 5;  // the zero, type and class
      if (end > static_cast<std::size_t>(n)) continue;
      const std::uint16_t type = static_cast<std::uint16_t>(msg[i + 1] << 8 | msg[i + 2]);
      int times;
      {
        std::lock_guard lock(mu_);
        times = ++asked_[{name, type}];
      }
      if (name == "silent.test" || (name == "lossy.test" && times == 1)) continue;
      const bool known = name == "live.test" || name == "lossy.test";
      std::string reply(reinterpret_cast<const char*>(msg), end);
      reply[2] = static_cast<char>(0x81);
      reply[3] = static_cast<char>(known ? 0x80 : 0x83);  // no error, or no such name
      reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
      if (known && type == kTypeA) {
        reply[7] = 1;
        const unsigned char answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
        reply.append(reinterpret_cast<const char*>(answer), sizeof answer);
      }
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::pair<std::string, std::uint16_t>, int> asked_;
  std::thread thread_;
};

// A dropped query is asked again within seconds; a name whose every query
// goes unanswered fails as a name that does not exist does, and stays
// failed without another query.
TEST(NameServerLookup, DroppedQueriesAreAskedAgainAndATimedOutNameStaysFailed) {
  HttpServer server;
  server.route("/", Response::text("live"));
  NameServer names;
  ClientTestHooks hooks;
  hooks.name_servers = names.address();
  auto client = build_http_client(test::test_config(), std::nullopt, hooks);
  ASSERT_TRUE(client) << client.error().display();
  const std::string port = std::to_string(server.port());

  std::map<std::string, core::FetchResult> got;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (const std::string host : {"live.test", "lossy.test", "silent.test", "gone.test"}) {
    threads.emplace_back([&, host] {
      auto r = fetch_with_retries(**client, "http://" + host + ":" + port + "/");
      std::lock_guard lock(mu);
      got[host] = std::move(r);
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(got["live.test"].status, 200);
  EXPECT_EQ(got["lossy.test"].status, 200);
  EXPECT_EQ(names.asked("lossy.test", kTypeA), 2);
  for (const std::string host : {"silent.test", "gone.test"}) {
    const auto& r = got[host];
    EXPECT_EQ(r.status, 0) << host;
    ASSERT_TRUE(r.error) << host;
    EXPECT_EQ(r.error->first, core::FetchErrorKind::Dns) << host;
    EXPECT_EQ(r.error->second, "Couldn't resolve host name: Could not resolve host: " + host);
  }
  EXPECT_EQ(names.asked("silent.test", kTypeA), kLookupTries);

  auto again = fetch_with_retries(**client, "http://silent.test:" + port + "/other");
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->second, "Couldn't resolve host name: Could not resolve host: silent.test");
  EXPECT_TRUE(known_unresolvable(**client, "http://silent.test/x"));
  EXPECT_EQ(names.asked("silent.test", kTypeA), kLookupTries);
}

}  // namespace
}  // namespace brinvalk::fetch
