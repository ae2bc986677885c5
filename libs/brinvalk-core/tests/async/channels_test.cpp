/*
 * Exercises broadcast, bounded channel and oneshot handles from plain threads and from runtime
 * tasks. A refused send hands the value back inside its error, and a receive that yields nothing
 * says why through a status. Several tests end one side by moving its handle into a local of a
 * short inner block, so the closing brace destroys it. The coroutine lambdas take their data as
 * parameters, which live in the coroutine frame, because captures would die with the temporary
 * lambda.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/async/oneshot.hpp"
#include "brinvalk/core/async/runtime.hpp"

using namespace brinvalk::core::async;
using namespace std::chrono_literals;

namespace {

RuntimeOptions small() {
  RuntimeOptions o;
  o.worker_threads = 2;
  o.blocking_threads = 2;
  return o;
}

// Stops at the first receive that fails, whatever its status, so callers that care whether it was
// Empty or Lagged must check separately.
template <class T>
std::vector<T> drain(BroadcastReceiver<T>& rx) {
  std::vector<T> out;
  while (auto v = rx.try_recv()) out.push_back(*v);
  return out;
}

}  // namespace

TEST(Broadcast, SendWithoutReceiverFailsAndGivesTheValueBack) {
  BroadcastSender<std::string> tx(8);
  auto failed = tx.send("state: running");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().value, "state: running");
  // A value sent before subscribing is never seen.
  auto rx = tx.subscribe();
  EXPECT_EQ(rx.try_recv().error().status, RecvStatus::Empty);
  // The success value is 1 here, with one receiver subscribed.
  EXPECT_EQ(tx.send("later"), 1u);
  EXPECT_EQ(rx.try_recv().value(), "later");
}

TEST(Broadcast, SlowReceiverLearnsHowManyItMissed) {
  BroadcastSender<int> tx(8192);
  auto rx = tx.subscribe();
  for (int i = 0; i < 8200; ++i) ASSERT_TRUE(tx.send(i));
  // 8200 sends into 8192 places push out the oldest 8, values 0 to 7. The loss is reported once,
  // and reading then resumes at 8.
  EXPECT_EQ(rx.try_recv().error(), (RecvError{RecvStatus::Lagged, 8}));
  auto rest = drain(rx);
  ASSERT_EQ(rest.size(), 8192u);
  for (std::size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], static_cast<int>(i) + 8);
  EXPECT_EQ(rx.try_recv().error().status, RecvStatus::Empty);
}

TEST(Broadcast, SubscribersSeeOneOrderAcrossSendingThreads) {
  // Room for more than the 2000 values sent, so neither receiver lags and drain does not stop
  // early.
  BroadcastSender<int> tx(4096);
  auto a = tx.subscribe();
  auto b = tx.subscribe();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([tx, t] {
      // Since i stays below 500, the thousands digit keeps values of different threads distinct.
      // How the threads interleave is left open; the test only needs both receivers to agree.
      for (int i = 0; i < 500; ++i) tx.send(t * 1000 + i);
    });
  for (auto& s : senders) s.join();
  auto seen_a = drain(a);
  EXPECT_EQ(seen_a.size(), 2000u);
  EXPECT_EQ(seen_a, drain(b));
}

TEST(Broadcast, ClosesAfterEverySenderIsGoneAndHeldValuesAreRead) {
  std::optional<BroadcastSender<int>> tx(std::in_place, 4);
  // This second sender keeps the broadcast open when the first one is reset below.
  auto copy = *tx;
  auto rx = tx->subscribe();
  tx->send(1);
  tx.reset();
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_EQ(rx.try_recv().error().status, RecvStatus::Empty);  // one sender is left
  copy.send(2);
  copy.send(3);
  { auto gone = std::move(copy); }
  // No sender is left at this point, yet the two held values come out before Closed is reported.
  EXPECT_EQ(rx.blocking_recv().value(), 2);
  EXPECT_EQ(rx.blocking_recv().value(), 3);
  EXPECT_EQ(rx.blocking_recv().error().status, RecvStatus::Closed);
}

TEST(Broadcast, ReleasedReceiverFreesWhatItDidNotRead) {
  BroadcastSender<std::shared_ptr<int>> tx(4);
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  auto reader = tx.subscribe();
  {
    auto idle = tx.subscribe();
    // Moved rather than copied, so the test keeps no strong reference of its own and watch can
    // expire.
    tx.send(std::move(value));
    // The received copy is a temporary that dies with this statement, leaving only what is held
    // for idle.
    EXPECT_EQ(**reader.try_recv(), 7);
    EXPECT_FALSE(watch.expired());  // still waiting for `idle`
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Broadcast, TaskWakesOnSendFromPlainThread) {
  Runtime rt(small());
  BroadcastSender<int> tx(16);
  auto rx = tx.subscribe();
  // The task uses rx by reference, so rx must outlive it; the join below makes sure of that.
  auto task = rt.spawn([](BroadcastReceiver<int>& r) -> asio::awaitable<int> {
    auto first = co_await r.recv();
    auto second = co_await r.recv();
    co_return *first + *second;
  }(rx));
  std::thread sender([&] {
    tx.send(20);
    // Gives the task time to wait again before the second send. The sum is 42 with or without the
    // pause.
    std::this_thread::sleep_for(5ms);
    tx.send(22);
  });
  EXPECT_EQ(task.blocking_join().value(), 42);
  sender.join();
}

TEST(Channel, BoundedFifoWithBackPressure) {
  Runtime rt(small());
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  auto full = tx.try_send(3);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().status, SendStatus::Full);
  EXPECT_EQ(full.error().value, 3);

  // A task's send waits for room; a plain thread receives everything in order.
  auto producer = rt.spawn([](ChannelSender<int> s) -> asio::awaitable<void> {
    for (int i = 3; i <= 10; ++i) EXPECT_TRUE(co_await s.send(i));
  }(tx));
  { auto done = std::move(tx); }
  // The producer task now holds the last sender, so the loop below ends when that task finishes
  // and its copy is destroyed.
  std::vector<int> got;
  while (auto v = rx.blocking_recv()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(producer.blocking_join());
}

TEST(Channel, ReceiverGoneOrClosedRefusesSends) {
  auto [tx, rx] = make_channel<std::string>(4);
  rx.close();
  auto refused = tx.try_send("page");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, SendStatus::Closed);
  EXPECT_EQ(refused.error().value, "page");

  auto [tx2, rx2] = make_channel<std::string>(4);
  { auto gone = std::move(rx2); }
  EXPECT_TRUE(tx2.is_closed());
  EXPECT_EQ(tx2.blocking_send("x").error().value, "x");
}

TEST(Channel, ReceiveWithDeadlineAndCancellationLoseNothing) {
  Runtime rt(small());
  auto [tx, rx] = make_channel<int>(4);
  auto timed = rt.block_on([](ChannelReceiver<int>& r) -> asio::awaitable<RecvResult<int>> {
    co_return co_await r.recv_for(10ms);
  }(rx));
  // Two layers: value() unwraps the task's outcome, and error() belongs to the receive inside it.
  EXPECT_EQ(timed.value().error().status, RecvStatus::TimedOut);

  // A receive aborted while waiting leaves later values to the next receive.
  auto waiting = rt.spawn([](ChannelReceiver<int>& r) -> asio::awaitable<std::optional<int>> {
    co_return co_await r.recv();
  }(rx));
  // Lets the task reach its receive, so the abort hits one that is really waiting.
  std::this_thread::sleep_for(5ms);
  waiting.abort();
  // Joining before the send ensures the aborted receive is over and cannot compete for the 5.
  EXPECT_TRUE(waiting.blocking_join().error().cancelled);
  tx.try_send(5);
  auto got = rt.block_on([](ChannelReceiver<int>& r) -> asio::awaitable<RecvResult<int>> {
    // The deadline makes a lost value fail the test instead of hanging it.
    co_return co_await r.recv_for(1s);
  }(rx));
  EXPECT_EQ(got.value().value(), 5);
}

TEST(Oneshot, DeliversOnceOrReportsTheOtherSideGone) {
  Runtime rt(small());
  auto [tx, rx] = make_oneshot<int>();
  EXPECT_EQ(rx.try_recv().error().status, RecvStatus::Empty);
  // Sending consumes the sender, hence the call on an rvalue and the mutable lambda that owns it.
  std::thread([t = std::move(tx)]() mutable { EXPECT_TRUE(std::move(t).send(9)); }).join();
  auto got = rt.block_on([](OneshotReceiver<int>& r) -> asio::awaitable<RecvResult<int>> {
    co_return co_await r.recv();
  }(rx));
  EXPECT_EQ(got.value().value(), 9);

  auto [tx2, rx2] = make_oneshot<int>();
  { auto gone = std::move(tx2); }
  EXPECT_EQ(rx2.blocking_recv().error().status, RecvStatus::Closed);

  auto [tx3, rx3] = make_oneshot<int>();
  { auto gone = std::move(rx3); }
  EXPECT_TRUE(tx3.is_closed());
  EXPECT_EQ(std::move(tx3).send(4).error().value, 4);
}
