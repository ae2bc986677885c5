#pragma once
// The error of a command: a message, the messages of its causes, the kind of
// the service error it came from (when it did) and whether a broken pipe is
// among its causes. Its full form joins the message and the causes with ": ".
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/service/error.hpp"

namespace brinvalk::cli {

struct CliError {
  std::string message;
  std::vector<std::string> causes;
  std::optional<service::ServiceErrorKind> kind;
  bool broken_pipe = false;

  // A plain message without a kind.
  static CliError msg(std::string message);
  // The service error's message; its kind is kept.
  static CliError from_service(service::ServiceError error);
  // `message` with the system's text for `err` as its cause.
  static CliError from_errno(std::string message, int err);

  // A new error with `outer` as its message and this one as its cause; the
  // kind and the broken-pipe mark go along.
  CliError context(std::string outer) &&;

  std::string full() const;
};

template <class T>
using CliResult = tl::expected<T, CliError>;
using CliStatus = tl::expected<void, CliError>;
// A command's outcome: the exit code, or the error start-up prints.
using CmdResult = tl::expected<int, CliError>;

inline tl::unexpected<CliError> fail(CliError e) { return tl::unexpected(std::move(e)); }
inline tl::unexpected<CliError> fail(service::ServiceError e) {
  return tl::unexpected(CliError::from_service(std::move(e)));
}
inline tl::unexpected<CliError> fail_msg(std::string message) { return tl::unexpected(CliError::msg(std::move(message))); }

// What became of a task that ended without a result: the runtime's
// cancellation text, or its exception's text after "task panicked: ".
inline std::string lost_task_text(bool cancelled, const std::string& text) {
  return cancelled ? text : "task panicked: " + text;
}

// True when the error or one of its causes is a broken pipe.
inline bool is_broken_pipe(const CliError& e) { return e.broken_pipe; }

// Whether a failed print of a result ends the command. A reader that stopped
// early (`| head`) does not: the exit code that tells a script the outcome
// (an interrupted crawl, failed downloads, too many errors) still follows.
inline bool print_failure_ends(const CliStatus& printed) { return !printed && !is_broken_pipe(printed.error()); }

}  // namespace brinvalk::cli
