/*
 * Chooses a log level from command flags or from an environment variable's text, and installs the
 * process's default logger, which writes to stderr. A filter word that parses wins over the level
 * the caller passes.
 */
#include "brinvalk/core/logging.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {
namespace {

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Off: return spdlog::level::off;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Trace: return spdlog::level::trace;
  }
  // Reached only by a value outside the enumerators, since the switch covers the named ones it
  // lists.
  return spdlog::level::warn;
}

}  // namespace

// `quiet` wins over any `verbose` count, and counts of 3 and up all give Trace.
LogLevel log_level_for_flags(bool quiet, unsigned verbose) {
  if (quiet) return LogLevel::Error;
  switch (verbose) {
    case 0: return LogLevel::Warn;
    case 1: return LogLevel::Info;
    case 2: return LogLevel::Debug;
    default: return LogLevel::Trace;
  }
}

std::optional<LogLevel> parse_log_filter(std::string_view text) {
  auto word = ascii_lowercase(trim_ascii_ws(text));
  if (word == "off") return LogLevel::Off;
  if (word == "error") return LogLevel::Error;
  if (word == "warn" || word == "warning") return LogLevel::Warn;
  if (word == "info") return LogLevel::Info;
  if (word == "debug") return LogLevel::Debug;
  if (word == "trace") return LogLevel::Trace;
  // An unknown word is no error here: init_logging() then keeps the caller's level.
  return std::nullopt;
}

void init_logging(LogLevel level) {
  static std::atomic<bool> installed{false};
  // The exchange lets one call through, even among threads; later calls change nothing, whatever
  // level they pass.
  if (installed.exchange(true)) return;
  std::string env_name(kLogFilterEnv);
  if (const char* env = std::getenv(env_name.c_str()))
    if (auto filter = parse_log_filter(env)) level = *filter;
  auto logger = std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_level(to_spdlog(level));
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace brinvalk::core
