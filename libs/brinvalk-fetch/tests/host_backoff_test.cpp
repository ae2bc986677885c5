/*
 * Pins down the rules that decide when a host may be asked again and how a failed request is
 * classed. Failures recorded through backoff() set both a block on the host and a delay between
 * starts, ease() shrinks that delay again, and reserve() turns both into a start time for the
 * caller. Retry-After texts and error texts are checked as tables, including inputs that match
 * more than one rule. Time comes from a manual clock passed to the table and the limiter, so the
 * expected times are exact.
 */
#include "brinvalk/fetch/host_backoff.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <curl/curl.h>

#include "brinvalk/fetch/errors.hpp"
#include "support.hpp"

namespace brinvalk::fetch {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;

TEST(HostKey, DefaultPortsAndCase) {
  EXPECT_EQ(host_key("http", "EXAMPLE.Test", std::nullopt), "example.test:80");
  EXPECT_EQ(host_key("https", "a.test", std::nullopt), "a.test:443");
  EXPECT_EQ(host_key("https", "a.test", 8443), "a.test:8443");
  EXPECT_EQ(host_key("ws", "a.test", std::nullopt), "a.test:80");
  EXPECT_EQ(host_key("wss", "a.test", std::nullopt), "a.test:443");
  EXPECT_EQ(host_key("ftp", "a.test", std::nullopt), "a.test:21");
  // A scheme without a known default port still yields a key, with port 0, rather than an error.
  EXPECT_EQ(host_key("gopher", "a.test", std::nullopt), "a.test:0");
}

TEST(HostBackoff, BackoffAndSpacingTables) {
  auto clock = std::make_shared<ManualClock>();
  HostBackoff table(clock);
  // The wait doubles from 500 ms up to a cap of 60 s: the eighth failure would give 64 s and gets
  // 60 s. The delay between starts doubles from 250 ms and is capped at 5 s, so the sixth failure
  // gets 5 s instead of 8 s.
  const Duration want_wait[] = {500ms, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s, 60s};
  const Duration want_delay[] = {250ms, 500ms, 1s, 2s, 4s, 5s, 5s, 5s, 5s, 5s, 5s};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(table.backoff("h:80", std::nullopt), want_wait[i]) << i;
    auto st = table.state("h:80");
    EXPECT_EQ(st->delay, want_delay[i]) << i;
    EXPECT_EQ(st->failures, std::uint32_t(i + 1));
    // The clock stands still and no wait is shorter than the one before, so the latest wait sets
    // the end of the block.
    EXPECT_EQ(*st->blocked_until, clock->now() + want_wait[i]);
  }
  // Easing from 5 s halves down to zero below 20 ms, and clears the failures.
  const Duration want_eased[] = {2500ms, 1250ms, 625ms, 312500us, 156250us, 78125us, 39062500ns, 0ns};
  // The last step shows the cut-off: 39.0625 ms would halve to about 19.5 ms, which is under 20 ms
  // and becomes 0.
  for (auto d : want_eased) {
    table.ease("h:80");
    EXPECT_EQ(table.state("h:80")->delay, d);
    EXPECT_EQ(table.state("h:80")->failures, 0u);
  }
  // Easing a host without an entry must not create one.
  table.ease("never-seen:80");
  EXPECT_FALSE(table.state("never-seen:80").has_value());
}

TEST(HostBackoff, RetryAfterIsCappedAndBlockedUntilOnlyMovesLater) {
  auto clock = std::make_shared<ManualClock>();
  HostBackoff table(clock);
  EXPECT_EQ(table.backoff("h:80", Duration(120s)), 60s);
  EXPECT_EQ(*table.state("h:80")->blocked_until, clock->now() + 60s);
  // The shorter wait is returned as asked, but the block keeps its later end at 60 s.
  EXPECT_EQ(table.backoff("h:80", Duration(5s)), 5s);
  EXPECT_EQ(*table.state("h:80")->blocked_until, clock->now() + 60s);
}

TEST(HostBackoff, PacingReservesStartsOneDelayApart) {
  auto clock = std::make_shared<ManualClock>();
  HostBackoff table(clock);
  table.backoff("h:80", Duration(0s));  // delay becomes 250 ms, nothing blocked beyond now
  TimePoint t0 = clock->now();
  // An empty result means start now, yet it still takes a slot and moves next_allowed to t0 + 250
  // ms. The next caller is given that time and moves it on to 500 ms, so three reservations leave
  // it at 750 ms.
  EXPECT_EQ(table.reserve("h:80"), std::nullopt);
  EXPECT_EQ(table.reserve("h:80"), t0 + 250ms);
  EXPECT_EQ(table.reserve("h:80"), t0 + 500ms);
  EXPECT_EQ(*table.state("h:80")->next_allowed, t0 + 750ms);

  table.backoff("b:80", Duration(10s));
  EXPECT_EQ(table.reserve("b:80"), clock->now() + 10s);  // blocked_until wins over next_allowed
}

// Signs, spaces, fractions and exponents are accepted, dates are not. Minus zero counts as no wait
// while -1 is rejected. Fractions of a nanosecond are rounded, so 1.5 ns becomes 2 ns, and huge
// finite values are cut to 1000000000 s.
TEST(RetryAfter, SecondsFormOnly) {
  struct Case {
    const char* text;
    std::optional<Duration> want;
  } cases[] = {
      {" 30 ", Duration(30s)}, {"+30", Duration(30s)}, {"-1", std::nullopt},  {"1.5", Duration(1500ms)},
      {"1e3", Duration(1000s)}, {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt},     {"", std::nullopt},      {"-0", Duration(0s)},    {"0.0000000015", Duration(2ns)},
      {"nan", std::nullopt},   {"inf", std::nullopt},   {"99999999999999999999999", Duration(1000000000s)},
      // Beyond a double: too small is no wait, too large is infinite.
      {"1e-400", Duration(0s)}, {"-1e-400", Duration(0s)},  {"1e400", std::nullopt},   {"1000e-330", Duration(0s)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after_secs(c.text), c.want) << c.text;
}

// Order matters where a text fits several rules: the first row names both a time-out and a
// certificate and must come out as Timeout, and the second mentions connecting but is Dns.
TEST(ClassifyError, TextRulesInOrder) {
  using K = core::FetchErrorKind;
  struct Case {
    const char* text;
    K kind;
    bool retriable;
  } cases[] = {
      {"operation timed out while checking certificate", K::Timeout, false},
      {"error trying to connect: dns error: failed to lookup address information", K::Dns, false},
      {"Temporary failure in name resolution", K::Dns, false},
      {"tcp connect error: Connection refused (os error 111)", K::ConnectionRefused, true},
      {"invalid peer certificate: Expired", K::Tls, false},
      {"received corrupt message", K::Tls, false},
      {"connection reset by peer", K::Other, true},
  };
  for (const auto& c : cases) {
    auto e = classify_error_text(c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.retriable, c.retriable) << c.text;
    EXPECT_EQ(e.message, c.text);
  }
  // The flags decide even when the text itself says nothing of a refusal or a time-out.
  EXPECT_EQ(classify_error_text("broken pipe", {.os_connection_refused = true}).kind, K::ConnectionRefused);
  EXPECT_EQ(classify_error_text("whatever", {.timed_out = true}).kind, K::Timeout);
  // The transfer's own failure codes: time-outs are still tested first.
  struct CurlCase {
    int code;
    // The system error separates cases that share a code and a text: with CURLE_COULDNT_CONNECT,
    // ECONNREFUSED gives ConnectionRefused and EHOSTUNREACH gives Other.
    long os_errno;
    const char* text;
    K kind;
  } curl_cases[] = {
      {CURLE_SSL_CONNECT_ERROR, 0, "SSL connection timed out", K::Timeout},
      {CURLE_SSL_CONNECT_ERROR, 0, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL", K::Tls},
      {CURLE_RECV_ERROR, ETIMEDOUT, "Recv failure", K::Timeout},
      {CURLE_OPERATION_TIMEDOUT, 0, "Operation too slow", K::Timeout},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: p", K::Dns},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect", K::ConnectionRefused},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "Failed to connect", K::Other},
  };
  for (const auto& c : curl_cases) EXPECT_EQ(classify_curl_error(c.code, c.os_errno, c.text).kind, c.kind) << c.text;
}

TEST(RateLimiter, OneRequestPerPeriod) {
  auto clock = std::make_shared<ManualClock>();
  RateLimiter limiter(250ms, clock);
  limiter.acquire();
  limiter.acquire();
  limiter.acquire();
  // The first acquire passes without sleeping, so three calls record two sleeps.
  EXPECT_EQ(clock->sleeps(), (std::vector<Duration>{250ms, 250ms}));
}

}  // namespace
}  // namespace brinvalk::fetch
