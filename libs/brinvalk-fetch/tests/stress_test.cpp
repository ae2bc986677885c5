// Many threads fetch through one client from servers that mix keep-alive,
// closed connections, resets, stalls and cut-off bodies, over plain HTTP and
// TLS, and from a port that refuses connections. Disabled in the normal run:
// scripts/stress-fetch runs it under AddressSanitizer for a given time
// (BRINVALK_STRESS_SECONDS).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brinvalk/fetch/fetch.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::Response;

// Also given to the client as its thread count, and used to keep the random seeds of different
// rounds apart.
constexpr int kWorkers = 48;
// Shared by all workers of a round, not a number for each of them.
constexpr int kFetchesPerRound = 2000;

struct Route {
  std::string path;
  Response response;
  bool good;  // answered in full: the body must arrive intact
  int weight;
};

// On each origin the ten good routes weigh 60 together and the six failing ones 6, so about one
// fetch in eleven is meant to fail. The bodies differ between the good routes, so an answer
// delivered to the wrong request shows up as a mismatch.
std::vector<Route> mixed_routes() {
  std::vector<Route> routes;
  for (int i = 0; i < 8; ++i) {
    // Sizes from a few bytes to beyond one socket read.
    routes.push_back({"/keep/" + std::to_string(i),
                      Response::html("keep " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 9000, 'k')),
                      true, 6});
  }
  Response gzip = Response::html("gzip " + std::string(40000, 'z'));
  gzip.encoding = testkit::Encoding::Gzip;
  gzip.chunked = true;
  routes.push_back({"/gzip", gzip, true, 6});
  Response closed = Response::html("closed " + std::string(3000, 'c'));
  // The end of this body is marked by the closing connection, so the client must accept it as
  // complete and cannot use that connection again.
  closed.close_delimited = true;
  routes.push_back({"/closed", closed, true, 6});

  Response reset;
  reset.reset_after = 0;
  routes.push_back({"/reset", reset, false, 1});
  Response reset_mid = Response::html(std::string(30000, 'r'));
  // The reset comes after part of the answer was sent, unlike the route above, which is reset at 0
  // bytes.
  reset_mid.reset_after = 6000;
  routes.push_back({"/reset-mid", reset_mid, false, 1});
  Response cut = Response::html(std::string(1000, 'x'));
  cut.announced_length = 8000;
  routes.push_back({"/cut", cut, false, 1});
  Response drop;
  drop.drop = true;
  routes.push_back({"/drop", drop, false, 1});
  // Both longer than the client's time-out.
  Response stall;
  stall.stall = true;
  routes.push_back({"/stall", stall, false, 1});
  Response slow = Response::html("late");
  // Must stay above the 5 s timeout_secs in run_round: a full answer on a route marked as failing
  // is counted as wrong.
  slow.body_delay = 8s;
  routes.push_back({"/stall-body", slow, false, 1});
  return routes;
}

// The pointer refers to a Route owned elsewhere, which must outlive the workers that read it.
struct Target {
  std::string url;
  const Route* route;
};

// One tally serves all workers and rounds. The counters are atomic and mu guards only first_wrong.
// Each fetch adds to fetches and to exactly one of the other four, so these add up once the
// workers are joined.
struct Tally {
  std::atomic<std::uint64_t> fetches{0}, good{0}, failed{0}, slow{0}, wrong{0};
  std::mutex mu;
  std::vector<std::string> first_wrong;

  void check(const Target& t, const core::FetchResult& r) {
    ++fetches;
    // The body is compared with the text before packing, so the gzip route also checks the
    // decoding.
    bool ok = !r.error && r.status == 200 && r.body == t.route->response.body;
    // A good route must match in full, while a failing one may end with any error. A stalled route
    // that times out is therefore counted in failed, and slow below is left for good routes only.
    if (t.route->good ? ok : r.error.has_value()) {
      ++(t.route->good ? good : failed);
      return;
    }
    // A loaded machine under the sanitizers can miss even a generous time-out.
    if (r.error && r.error->first == core::FetchErrorKind::Timeout) {
      ++slow;
      return;
    }
    ++wrong;
    std::lock_guard lock(mu);
    // Ten samples are enough to describe a failure without flooding the message.
    if (first_wrong.size() < 10) {
      first_wrong.push_back(t.url + ": status " + std::to_string(r.status) + ", " + std::to_string(r.body.size()) +
                            " bytes, " + (r.error ? r.error->second : "no error"));
    }
  }
};

// Builds new servers and a new client for each round, so setting up and tearing down connections
// is exercised along with the fetches.
void run_round(const std::vector<Route>& routes, unsigned seed, Tally& tally) {
  HttpServer plain_a, plain_b;
  HttpServer tls{testkit::TlsOptions{}};
  for (HttpServer* s : {&plain_a, &plain_b, &tls}) {
    for (const auto& r : routes) s->route(r.path, r.response);
  }
  ClientTestHooks hooks;
  for (HttpServer* s : {&plain_a, &plain_b, &tls}) {
    // Two names and the plain address lead to the same machine, which gives the client several
    // hosts to keep apart.
    for (const char* host : {"site.test", "other.test"}) {
      hooks.resolve.push_back(std::string(host) + ":" + std::to_string(s->port()) + ":127.0.0.1");
    }
  }
  hooks.extra_ca_pem = testkit::test_ca_pem();
  hooks.clock = std::make_shared<test::ManualClock>();
  auto cfg = test::test_config();
  cfg.timeout_secs = 5;
  cfg.retries_5xx = 0;
  cfg.threads = kWorkers;
  auto client = build_http_client(cfg, std::nullopt, hooks);
  // A fatal assertion returns only from this function, so the calling loop has to test
  // HasFatalFailure() itself.
  ASSERT_TRUE(client.has_value()) << client.error().display();

  std::vector<Target> targets;
  // Runs parallel to targets: the weight at an index belongs to the target at the same index, so
  // both must be filled together.
  std::vector<int> weights;
  // A fifth of the traffic over TLS: each new TLS connection loads the system's
  // CA bundle, which is slow under the sanitizers.
  for (const std::string& origin : {plain_a.origin("site.test"), plain_a.origin(), plain_b.origin("other.test"),
                                    plain_b.origin(), tls.origin("site.test")}) {
    for (const auto& r : routes) {
      // Takes the address of the caller's element, which works because the loop variable is a
      // reference and routes does not change during the round.
      targets.push_back({origin + r.path, &r});
      weights.push_back(r.weight);
    }
  }
  // A port bound but not listening: every connection is refused.
  int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname reads it back. The socket is kept
  // open until the workers are done, which keeps the port from being given to a listener.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::getsockname(refusing, reinterpret_cast<sockaddr*>(&addr), &len);
  Route refused{"/refused", Response{}, false, 1};
  targets.push_back({"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + refused.path, &refused});
  weights.push_back(refused.weight);

  std::atomic<int> left{kFetchesPerRound};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // Every worker of every round gets its own seed: round 0 uses 0 to 47, round 1 starts at 48.
      // The generator and the distribution are local because drawing from them changes their
      // state.
      std::mt19937 rng(seed * kWorkers + static_cast<unsigned>(w));
      std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
      // The atomic decrement hands out exactly 2000 turns. Each worker then takes one more that
      // fails, so the counter ends at -48.
      while (left-- > 0) {
        const Target& t = targets[pick(rng)];
        tally.check(t, fetch_with_retries(**client, t.url));
      }
    });
  }
  // The workers use targets, weights, the client and the tally by reference, so they must end
  // before these go out of scope.
  for (auto& t : workers) t.join();
  ::close(refusing);
}

TEST(FetchStress, DISABLED_ConcurrentFetchesFromMisbehavingServers) {
  const char* env = std::getenv("BRINVALK_STRESS_SECONDS");
  // Text that is not a number reads as 0, which still gives one round because the loop tests the
  // time at its end. A round under way is never cut short, so the run can last longer than asked.
  auto seconds = std::chrono::seconds(env != nullptr ? std::atoi(env) : 30);
  auto end = std::chrono::steady_clock::now() + seconds;
  auto routes = mixed_routes();
  Tally tally;
  unsigned round = 0;
  do {
    // The seed counts from 0, while the line printed after the increment counts rounds from 1. The
    // totals in it cover all rounds so far.
    run_round(routes, round++, tally);
    std::printf("round %u: %llu fetches, %llu intact, %llu failed as scripted, %llu timed out, %llu wrong\n", round,
                static_cast<unsigned long long>(tally.fetches), static_cast<unsigned long long>(tally.good),
                static_cast<unsigned long long>(tally.failed), static_cast<unsigned long long>(tally.slow),
                static_cast<unsigned long long>(tally.wrong));
    std::fflush(stdout);
  } while (std::chrono::steady_clock::now() < end && !HasFatalFailure());
  // The samples are joined only when the check fails, as gtest does not evaluate the streamed
  // message otherwise.
  EXPECT_EQ(tally.wrong, 0u) << [&] {
    std::string s;
    for (const auto& w : tally.first_wrong) s += "\n  " + w;
    return s;
  }();
}

}  // namespace
}  // namespace brinvalk::fetch
