/*
 * Checks where a Runtime runs its work and how the outcome gets back to the caller. Coroutines run
 * on worker threads and blocking jobs on threads with another name, while a TaskSet aborts
 * whatever is unfinished when it is destroyed. Exceptions come back as errors of the join or job,
 * and an aborted task is told apart by its cancelled flag. A Notify that nobody signals keeps a
 * task waiting until it is aborted.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "brinvalk/core/async/notify.hpp"
#include "brinvalk/core/async/oneshot.hpp"
#include "brinvalk/core/async/runtime.hpp"

using namespace brinvalk::core;
using namespace brinvalk::core::async;

namespace {

std::string thread_name() {
  // Linux limits thread names to 16 bytes with the terminator; "brinvalk-block" needs 15.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

RuntimeOptions small() {
  RuntimeOptions o;
  o.worker_threads = 2;
  o.blocking_threads = 2;
  return o;
}

}  // namespace

TEST(Runtime, NamedThreadsKnowTheirRuntime) {
  Runtime rt(small());
  // Capturing by reference works here because block_on waits for the coroutine within the same
  // expression that holds the lambda.
  auto out = rt.block_on([&]() -> asio::awaitable<std::pair<std::string, std::string>> {
    auto here = RuntimeHandle::current();
    EXPECT_TRUE(here && *here == rt.handle());
    auto job = co_await run_blocking([&] {
      auto there = RuntimeHandle::current();
      EXPECT_TRUE(there && *there == rt.handle());
      return thread_name();
    });
    co_return std::pair{thread_name(), job.value()};
  }());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->first, "brinvalk-svc");
  EXPECT_EQ(out->second, "brinvalk-block");
  // The test's own thread does not belong to the runtime, even after block_on has returned on it.
  EXPECT_FALSE(RuntimeHandle::current());
}

TEST(Runtime, BlockingJobOutcomes) {
  Runtime rt(small());
  auto out = rt.block_on([]() -> asio::awaitable<void> {
    auto value = co_await run_blocking([] { return 42; });
    EXPECT_EQ(value, 42);

    // The return type is spelled out because a body that only throws would deduce void.
    auto thrown = co_await run_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
    EXPECT_FALSE(thrown);
    // Reading error() needs a failed result. The ASSERT macros use a plain return, which a
    // coroutine does not allow, so the test leaves by hand.
    if (thrown) co_return;
    EXPECT_EQ(thrown.error().display(), "worker thread failed: disk on fire");

    auto nothing = co_await run_blocking([] {});
    EXPECT_TRUE(nothing);

    // A job returning a Result keeps its own error; a throw becomes an Other error.
    auto failed = job_result(co_await run_blocking([]() -> Result<int> {
      return unexpected(CoreError::storage("locked"));
    }));
    EXPECT_EQ(failed.error().display(), "storage: locked");
    auto panicked = job_result(co_await run_blocking([]() -> Result<int> { throw std::logic_error("bad"); }));
    EXPECT_EQ(panicked.error().kind, ErrorKind::Other);
    EXPECT_EQ(panicked.error().display(), "worker thread failed: bad");
  }());
  EXPECT_TRUE(out);
}

TEST(Runtime, FailedAndAbortedTasks) {
  Runtime rt(small());
  auto failing = rt.spawn([]() -> asio::awaitable<int> {
    throw std::runtime_error("worker broke");
    // Never reached, but it makes the lambda a coroutine; without it the throw would happen before
    // spawn is called.
    co_return 1;
  }());
  auto outcome = failing.blocking_join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "worker broke");
  EXPECT_FALSE(outcome.error().cancelled);

  Notify never;
  auto waiting = rt.spawn([](Notify& n) -> asio::awaitable<void> { co_await n.wait(); }(never));
  // The task may not have reached its wait yet; the outcome must be cancelled in either case.
  waiting.abort();
  auto aborted = waiting.blocking_join();
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().cancelled);
  EXPECT_EQ(aborted.error().message, "task was cancelled");
}

TEST(Runtime, TaskSetYieldsOutcomesAndAbortsTheRest) {
  Runtime rt(small());
  auto [gone_tx, gone_rx] = make_oneshot<int>();
  Notify never;
  auto out = rt.block_on([&]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    int sum = 0;
    int failures = 0;
    {
      TaskSet<int> set;
      for (int i = 1; i <= 3; ++i) set.spawn(ex, [](int v) -> asio::awaitable<int> { co_return v; }(i));
      set.spawn(ex, []() -> asio::awaitable<int> {
        throw std::runtime_error("x");
        co_return 0;
      }());
      // Three layers: next is empty once the set has no tasks left, *next is one task's outcome
      // and **next its value. Tasks may finish in any order, since only the sum and the failure
      // count are kept.
      while (auto next = co_await set.join_next()) {
        if (*next) sum += **next;
        else ++failures;
      }
      EXPECT_TRUE(set.empty());
      // Still waiting when the set goes: aborted, which drops the sender it holds.
      set.spawn(ex, [](OneshotSender<int> tx, Notify& n) -> asio::awaitable<int> {
        co_await n.wait();
        std::move(tx).send(1);
        co_return 0;
      }(std::move(gone_tx), never));
    }
    co_return sum * 10 + failures;
  }());
  ASSERT_TRUE(out);
  // The values 1, 2 and 3 sum to 6 and one task failed, so 6 * 10 + 1 is 61.
  EXPECT_EQ(*out, 61);
  // Closed instead of the value 1 shows that the task was dropped inside its wait and never got to
  // send.
  EXPECT_EQ(gone_rx.blocking_recv().error().status, RecvStatus::Closed);
}
