/*
 * Checks the two waiting tools, a versioned WatchCell and a Notify, from tasks and from plain
 * threads. WatchCell waiters react to a new version or a wanted value, while Notify hands out a
 * single permit or wakes everybody waiting. Short sleeps let waiters park, and short timeouts show
 * that no wake-up is left over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/watch.hpp"

using namespace brinvalk::core::async;
using namespace std::chrono_literals;

namespace {

RuntimeOptions small() {
  RuntimeOptions o;
  o.worker_threads = 2;
  o.blocking_threads = 2;
  return o;
}

}  // namespace

TEST(WatchCell, WaitersSeeChangesAndWantedValues) {
  Runtime rt(small());
  WatchCell<int> cell(0);
  auto v0 = cell.version();
  // The value is 0, so the && stops before the assignment and the function returns false.
  EXPECT_FALSE(cell.modify([](int& v) { return v != 0 && (v = 0, true); }));  // no change, no new version
  EXPECT_EQ(cell.version(), v0);

  auto changed = rt.spawn([](WatchCell<int>& c, std::uint64_t seen) -> asio::awaitable<int> {
    // Waits relative to the version read before the spawn, not to the one current when the task
    // starts.
    co_await c.changed(seen);
    co_return c.get();
  }(cell, v0));
  auto wanted = rt.spawn([](WatchCell<int>& c) -> asio::awaitable<int> {
    co_return co_await c.wait_until([](int v) { return v >= 3; });
  }(cell));
  std::thread writer([&] {
    for (int i = 1; i <= 3; ++i) {
      std::this_thread::sleep_for(2ms);
      cell.set(i);
    }
  });
  // The writer may already have set 2 or 3 by the time the task reads the cell, so only a lower
  // bound holds.
  EXPECT_GE(changed.blocking_join().value(), 1);
  EXPECT_EQ(wanted.blocking_join().value(), 3);
  writer.join();
  EXPECT_EQ(cell.blocking_wait_until([](int v) { return v == 3; }), 3);
  auto [value, version] = cell.snapshot();
  EXPECT_EQ(value, 3);
  // Three sets add one version each; the refused modify added none.
  EXPECT_EQ(version, v0 + 3);
}

TEST(Notify, PermitsTicketsAndTimeouts) {
  Runtime rt(small());
  Notify n;
  auto out = rt.block_on([](Notify& n) -> asio::awaitable<void> {
    // notify_one with nobody waiting leaves one permit.
    n.notify_one();
    // The permits do not add up: the first wait below takes the only one and the second times out.
    n.notify_one();
    EXPECT_TRUE(co_await n.wait_for(1s));
    EXPECT_FALSE(co_await n.wait_for(5ms));
    // notify_waiters with nobody waiting leaves nothing...
    n.notify_waiters();
    EXPECT_FALSE(co_await n.wait_for(5ms));
    // ...unless a ticket was taken before it.
    auto ticket = n.ticket();
    n.notify_waiters();
    EXPECT_TRUE(co_await n.wait_for(ticket, 1s));
  }(n));
  EXPECT_TRUE(out);
}

TEST(Notify, OneWakesOneAndWaitersWakesAll) {
  Runtime rt(small());
  Notify n;
  std::atomic<int> woken{0};
  auto waiter = [](Notify& n, std::atomic<int>& w) -> asio::awaitable<void> {
    co_await n.wait();
    ++w;
  };
  auto a = rt.spawn(waiter(n, woken));
  auto b = rt.spawn(waiter(n, woken));
  auto c = rt.spawn(waiter(n, woken));
  std::this_thread::sleep_for(10ms);  // let all three park
  n.notify_one();
  while (woken.load() < 1) std::this_thread::sleep_for(1ms);
  // Time for a waiter woken by mistake to show up in the count.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(woken.load(), 1);
  n.notify_waiters();
  a.blocking_join();
  b.blocking_join();
  c.blocking_join();
  EXPECT_EQ(woken.load(), 3);

  std::thread t([&] {
    std::this_thread::sleep_for(2ms);
    n.notify_one();
  });
  // Works whether the notification arrives before or during this wait, because an early one is
  // kept as a permit. It is used up here, so the timed wait at the end fails.
  n.blocking_wait();
  t.join();
  EXPECT_FALSE(n.blocking_wait_for(2ms));
}
