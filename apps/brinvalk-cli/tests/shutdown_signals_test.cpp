#include <csignal>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "util/shutdown.hpp"

namespace brinvalk::cli::test {
namespace {

namespace asio = boost::asio;

// After a wait has ended and its listener is gone, a Ctrl-C or a SIGTERM no
// longer ends the process by its default action; a later wait still gets
// the next one.
TEST(ShutdownSignalsDeathTest, SignalsStayCaughtAfterTheFirstWait) {
  for (const int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          asio::io_context io;
          bool first = false;
          asio::co_spawn(
              io,
              [&]() -> asio::awaitable<void> {
                co_await util::wait_for_shutdown();
                first = true;
              },
              asio::detached);
          io.poll();
          std::raise(sig);
          io.run();
          if (!first) std::_Exit(3);
          std::raise(sig);  // nobody waits now
          io.restart();
          bool second = false;
          asio::co_spawn(
              io,
              [&]() -> asio::awaitable<void> {
                co_await util::wait_for_shutdown();
                second = true;
              },
              asio::detached);
          io.poll();
          std::raise(sig);
          io.run();
          std::_Exit(second ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << sig;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
