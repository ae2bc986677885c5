/*
 * Checks the three ways a log level is settled: from the quiet and verbose flags, from the text of
 * a filter, and when the logger is installed, where the filter in the environment wins over the
 * level passed in.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "brinvalk/core/logging.hpp"

using namespace brinvalk::core;

TEST(Logging, LevelFromFlags) {
  struct Case {
    bool quiet;
    unsigned verbose;
    LogLevel level;
  } cases[] = {{false, 0, LogLevel::Warn},  {false, 1, LogLevel::Info},  {false, 2, LogLevel::Debug},
               {false, 3, LogLevel::Trace}, {false, 4, LogLevel::Trace}, {true, 0, LogLevel::Error},
               {true, 3, LogLevel::Error}};
  // Quiet wins over any verbose count given here, and counts past 3 stay at Trace.
  for (const auto& c : cases) EXPECT_EQ(log_level_for_flags(c.quiet, c.verbose), c.level) << c.verbose;
}

TEST(Logging, Filters) {
  EXPECT_EQ(parse_log_filter("debug"), LogLevel::Debug);
  EXPECT_EQ(parse_log_filter(" TRACE\n"), LogLevel::Trace);
  EXPECT_EQ(parse_log_filter("warning"), LogLevel::Warn);
  EXPECT_EQ(parse_log_filter("off"), LogLevel::Off);
  // Empty and unknown text give no level, which differs from "off", a level of its own.
  EXPECT_EQ(parse_log_filter(""), std::nullopt);
  EXPECT_EQ(parse_log_filter("loud"), std::nullopt);
}

// The only test that installs the process-wide logger.
TEST(Logging, EnvironmentFilterOverridesAndInstallHappensOnce) {
  ::setenv(std::string(kLogFilterEnv).c_str(), "debug", 1);
  // The variable has to be set before this call.
  init_logging(LogLevel::Error);
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::debug);
  init_logging(LogLevel::Trace);
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::debug);
  ::unsetenv(std::string(kLogFilterEnv).c_str());
}
