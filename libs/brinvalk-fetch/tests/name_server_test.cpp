// The client's own name lookups against a name server on 127.0.0.1 that
// answers some names, drops the first query for another and never answers a
// third.
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

#include "lookup_loop.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "brinvalk/testkit/name_server.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using testkit::HttpServer;
using testkit::NameServer;
using testkit::Response;
constexpr std::uint16_t kTypeA = NameServer::kTypeA;

// live.test and lossy.test are 127.0.0.1 (no IPv6 address); lossy.test's
// first query of each type goes unanswered, silent.test's every query; any
// other name does not exist.
struct TestNames : NameServer {
  TestNames() : NameServer({{"live.test", "127.0.0.1"}, {"lossy.test", "127.0.0.1"}}) {
    set_rule([](const std::string& name, std::uint16_t, int times) {
      if (name == "silent.test" || (name == "lossy.test" && times == 1)) return Reply::Silent;
      return name == "live.test" || name == "lossy.test" ? Reply::Answer : Reply::NoSuchName;
    });
  }
};

// A dropped query is asked again within seconds; a name that does not exist
// fails at once, as libcurl words it.
TEST(NameServerLookup, DroppedQueriesAreAskedAgainAndAMissingNameFails) {
  HttpServer server;
  server.route("/", Response::text("live"));
  TestNames names;
  ClientTestHooks hooks;
  hooks.name_servers = names.address();
  auto client = build_http_client(test::test_config(), std::nullopt, hooks);
  ASSERT_TRUE(client) << client.error().display();
  const std::string port = std::to_string(server.port());

  std::map<std::string, core::FetchResult> got;
  std::mutex mu;
  std::vector<std::thread> threads;
  for (const std::string host : {"live.test", "lossy.test", "gone.test"}) {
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
  const auto& r = got["gone.test"];
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->first, core::FetchErrorKind::Dns);
  EXPECT_EQ(r.error->second, "Couldn't resolve host name: Could not resolve host: gone.test");
  EXPECT_EQ(names.asked("gone.test", kTypeA), 1);
}

// The name server's silence, every try timed out, is told apart from its
// word that a name does not exist: only silence may be asked again soon.
TEST(NameServerLookup, SilenceIsToldApartFromAMissingName) {
  TestNames names;
  LookupLoop loop(LookupLoop::Settings{nullptr, names.address(), 4, std::chrono::milliseconds(0)});
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, LookupLoop::Found> found;
  for (const std::string host : {"silent.test", "gone.test", "live.test"}) {
    loop.submit(host, false, [&, host](LookupLoop::Found f) {
      std::lock_guard lock(mu);
      found[host] = std::move(f);
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return found.size() == 3; });
  EXPECT_TRUE(found["silent.test"].silent);
  EXPECT_TRUE(found["silent.test"].addresses.empty());
  EXPECT_FALSE(found["gone.test"].silent);
  EXPECT_TRUE(found["gone.test"].addresses.empty());
  EXPECT_EQ(found["live.test"].addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(names.asked("silent.test", kTypeA), kLookupTries);
}

}  // namespace
}  // namespace brinvalk::fetch
