// Name lookups that fail for a while: asked again after a back-off, and a
// page of a host that resolved before waits for the name to come back
// rather than failing.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "resolver.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;
using core::FetchErrorKind;
using testkit::HttpServer;
using testkit::Response;
using test::ManualClock;

// Answers live.test's lookups from a script: "ok" (the loopback address),
// "gone" (no such name) or "silent" (no answer); the last step repeats.
struct ScriptedLookup {
  std::mutex mu;
  std::deque<std::string> steps;
  int asked = 0;

  explicit ScriptedLookup(std::deque<std::string> script) : steps(std::move(script)) {}
  int count() {
    std::lock_guard lock(mu);
    return asked;
  }
  NameLookup lookup() {
    return [this](const std::string&) {
      std::string step;
      {
        std::lock_guard lock(mu);
        ++asked;
        step = steps.front();
        if (steps.size() > 1) steps.pop_front();
      }
      if (step == "silent") throw std::runtime_error("timed out");
      if (step == "gone") return std::vector<std::string>{};
      return std::vector<std::string>{"127.0.0.1"};
    };
  }
};

struct Fixture {
  HttpServer server;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ScriptedLookup names;
  std::shared_ptr<FetchClient> client;

  Fixture(std::deque<std::string> script, std::optional<std::chrono::milliseconds> life = std::nullopt)
      : names(std::move(script)) {
    server.route("/", Response::text("live"));
    ClientTestHooks hooks;
    hooks.lookup = names.lookup();
    hooks.clock = clock;
    hooks.address_life = life;
    auto built = build_http_client(test::test_config(), std::nullopt, hooks);
    if (!built) throw std::runtime_error(built.error().display());
    client = *built;
  }
  core::FetchResult fetch() { return fetch_with_retries(*client, server.url("/", "live.test")); }
  // Until the lookup started in the background has ended.
  void settle(int lookups) {
    while (names.count() < lookups || client->resolver().looking_up("live.test")) std::this_thread::yield();
  }
};

std::string error_text(const core::FetchResult& r) { return r.error ? r.error->second : "<none>"; }

// Silence is asked again after 0.5 s, then 1 s; after every round the page
// gives up with the name's failure, which says that no answer came.
TEST(LookupRetry, ANameServerThatStaysSilentIsAskedAgainAfterABackOff) {
  {
    Fixture f({"silent", "silent", "ok"});
    auto r = f.fetch();
    EXPECT_EQ(r.status, 200) << error_text(r);
    EXPECT_EQ(f.names.count(), 3);
    EXPECT_EQ(f.clock->sleeps(), (std::vector<Duration>{500ms, 1s}));
  }
  {
    Fixture f({"silent"});
    auto r = f.fetch();
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->first, FetchErrorKind::Dns);
    EXPECT_EQ(r.error->second,
              "Couldn't resolve host name: Could not resolve host: live.test: no answer from the name server");
    EXPECT_EQ(f.names.count(), 1 + static_cast<int>(kLookupRounds));
    EXPECT_EQ(f.clock->sleeps(), (std::vector<Duration>{500ms, 1s, 2s, 4s}));
    // Pages still wait for the name: none is answered at once.
    EXPECT_FALSE(known_unresolvable(*f.client, f.server.url("/x", "live.test")));
    f.clock->advance(8s);
    EXPECT_FALSE(known_unresolvable(*f.client, f.server.url("/x", "live.test")));
    // Once eight lookups in a row have failed, pages stop waiting for it.
    EXPECT_EQ(f.fetch().status, 0);
    EXPECT_EQ(f.names.count(), 9);
    EXPECT_TRUE(known_unresolvable(*f.client, f.server.url("/x", "live.test")));
    f.clock->advance(60s);
    const auto waits = f.clock->sleeps().size();
    EXPECT_EQ(f.fetch().status, 0);
    EXPECT_EQ(f.names.count(), 10);
    EXPECT_EQ(f.clock->sleeps().size(), waits);
  }
}

// A name whose server gave no answer may yet resolve: an outside check of
// it is not answered from that failure (a dead link) but fetched, and waits
// for the next lookup as every fetch does.
TEST(LookupRetry, ANameThatGotNoAnswerIsNotKnownToBeGone) {
  Fixture f({"silent", "ok"});
  f.client->resolver().start("http", "live.test", f.server.port(), false);
  f.settle(1);
  const std::string url = f.server.url("/", "live.test");
  EXPECT_FALSE(known_unresolvable(*f.client, url));
  auto r = fetch_with_retries(*f.client, url);
  EXPECT_EQ(r.status, 200) << error_text(r);
  EXPECT_EQ(f.names.count(), 2);
}

// A name that never resolved and is said not to exist fails at once, and
// its failure is not kept past its back-off.
TEST(LookupRetry, ANameWithoutAddressFailsAtOnceUntilItsBackOffEnds) {
  Fixture f({"gone", "ok"});
  auto r = f.fetch();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(error_text(r), "Couldn't resolve host name: Could not resolve host: live.test");
  EXPECT_TRUE(f.clock->sleeps().empty());
  EXPECT_EQ(f.fetch().status, 0);  // the failure stands for now
  EXPECT_EQ(f.names.count(), 1);
  f.clock->advance(500ms);
  EXPECT_EQ(f.fetch().status, 200);
  EXPECT_EQ(f.names.count(), 2);
}

// Found addresses are asked again once their life is over and serve while
// the new lookup runs; silence keeps them in use, and a name that stops
// resolving is waited for, since it resolved before in this crawl.
TEST(LookupRetry, AHostThatResolvedBeforeKeepsItsPagesThroughAGap) {
  Fixture f({"ok", "silent", "gone", "gone", "ok"}, 0ms);
  EXPECT_EQ(f.fetch().status, 200);
  EXPECT_EQ(f.fetch().status, 200);  // the old addresses; the second lookup goes unanswered
  f.settle(2);
  EXPECT_EQ(f.fetch().status, 200);  // still them, not asked again before the back-off ends
  EXPECT_EQ(f.names.count(), 2);
  f.clock->advance(500ms);
  EXPECT_EQ(f.fetch().status, 200);  // the third lookup starts and says "gone"
  f.settle(3);
  auto r = f.fetch();  // waits 1 s, the fourth says "gone", 2 s, and the fifth finds it
  EXPECT_EQ(r.status, 200) << error_text(r);
  EXPECT_EQ(f.names.count(), 5);
  EXPECT_EQ(f.clock->sleeps(), (std::vector<Duration>{1s, 2s}));
}

// A fetch its caller dropped (a crawl's stop) ends while its lookup is still
// under way, rather than once the name server answers or gives up.
TEST(LookupRetry, ADroppedFetchDoesNotWaitForItsLookup) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::atomic<int> asked{0};
  ClientTestHooks hooks;
  hooks.lookup = [answered, &asked](const std::string&) {
    ++asked;
    answered.wait();
    return std::vector<std::string>{"127.0.0.1"};
  };
  auto built = build_http_client(test::test_config(), std::nullopt, hooks);
  ASSERT_TRUE(built) << built.error().display();
  std::shared_ptr<FetchClient> client = *built;
  HttpServer server;
  server.route("/", Response::text("live"));
  const std::string url = server.url("/", "live.test");

  std::atomic<bool> dropped{false};
  auto fetched = std::async(std::launch::async, [&] {
    core::CancelScope scope(&dropped);
    return fetch_with_retries(*client, url);
  });
  while (asked.load() == 0) std::this_thread::yield();
  dropped = true;
  const bool ended = fetched.wait_for(60s) == std::future_status::ready;
  answer.set_value();
  ASSERT_TRUE(ended);
  auto r = fetched.get();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(error_text(r), "the fetch was dropped");
  // The name's answer still serves the next request.
  EXPECT_EQ(fetch_with_retries(*client, url).status, 200);
}

}  // namespace
}  // namespace brinvalk::fetch
