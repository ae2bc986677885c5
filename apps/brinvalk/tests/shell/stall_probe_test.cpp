// The stall probe's log line places each stall on the monotonic clock, so
// that a benchmark can tell which action it belongs to.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <iostream>
#include <sstream>
#include <string>

#include "app/stall_probe.hpp"

namespace brinvalk::desktop::app {
namespace {

TEST(StallProbe, LogsTheStallsEndOnTheMonotonicClock) {
  std::ostringstream log;
  auto* old = std::cerr.rdbuf(log.rdbuf());
  QObject owner;
  new StallProbe(&owner, 20);
  QTest::qWait(200);
  QElapsedTimer clock;
  clock.start();
  const auto blocked_from = clock.msecsSinceReference();  // the time it started
  QThread::msleep(150);
  QTest::qWait(60);
  std::cerr.rdbuf(old);
  const std::string text = log.str();
  const auto at = text.rfind("(monotonic ");
  ASSERT_NE(at, std::string::npos) << text;
  const long long stamped = std::stoll(text.substr(at + 11));
  EXPECT_GE(stamped, blocked_from + 145) << text;  // a few ms of rounding; the probe started 200 ms before
  EXPECT_LE(stamped, clock.msecsSinceReference() + clock.elapsed()) << text;
}

}  // namespace
}  // namespace brinvalk::desktop::app
