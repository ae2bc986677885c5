#pragma once
// The program: arguments, logging, the settings switch, one command, the
// exit code and the error output.
#include <boost/asio/awaitable.hpp>

#include "cli/records.hpp"
#include "util/context.hpp"
#include "util/error.hpp"

namespace brinvalk::cli {

// The whole run of brinvalk-cli; returns the exit code.
int run_program(int argc, char** argv);

// What the switch check found.
enum class SwitchState { Enabled, Disabled, Unchecked };
struct SwitchCheck {
  SwitchState state = SwitchState::Unchecked;
  std::optional<CliError> error;  // why it was not checked
};
SwitchCheck check_cli_switch(const CliContext& ctx);

// Runs one command; its exit code or its error.
boost::asio::awaitable<CmdResult> dispatch(CliCommand command, const CliContext& ctx);

// "error: <full form>" on stderr and, with --json, the error object on stdout.
void report_error(const CliContext& ctx, const CliError& error);

}  // namespace brinvalk::cli
