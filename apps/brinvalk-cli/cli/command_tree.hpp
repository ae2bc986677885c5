#pragma once
// The whole command tree of brinvalk-cli and the selection of the one
// command a run executes.
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cli/parser/command.hpp"
#include "cli/parser/matches.hpp"
#include "cli/parser/parse.hpp"
#include "cli/records.hpp"

namespace brinvalk::cli {

// What --version prints: the version of the command line itself, apart from
// the product version that doctor, the user agents and MCP report.
inline constexpr std::string_view kCliVersion = "0.1.0";

// The root command `brinvalk-cli` with its global options and all commands.
parser::Command cli_global_args();
// Appends the 27 commands to `root` in their help order.
parser::Command& build_command_tree(parser::Command& root);

// The record of the command chosen in a successful parse of the root.
parser::ReadResult<CliCommand> read_cli_command(parser::Matches& root);

// Parses the process arguments (the program name first) into the record of
// the run, or says how the process ends instead (help, version, usage error).
tl::expected<Cli, parser::ParseExit> read_cli(std::span<const std::string> argv);

}  // namespace brinvalk::cli
