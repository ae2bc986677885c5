#pragma once
// Helpers shared by the completion generators.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser/help.hpp"

namespace brinvalk::cli::parser::completion {

// Visits the root and every command below it, parents first; the built-in
// `help` subcommands are left to the callers.
void for_each_command(const CommandPath& path, const std::function<void(const CommandPath&)>& visit);

std::vector<const Arg*> options_of(const CommandPath& path);
std::vector<const Arg*> positionals_of(const Command& cmd);
// Names of the subcommands, the built-in `help` last.
std::vector<std::string> subcommand_names(const Command& cmd);

// The built-in `help` of the last command of `path` takes a subcommand path
// below that command (`help`, `help crawls`, `help cards scenarios`): visits
// each of them as typed, `help` included, with the subcommands that may follow.
void for_each_help_level(const CommandPath& path,
                         const std::function<void(const CommandPath&, const std::vector<const Command*>&)>& visit);

// The short help text shown for an argument.
std::string describe(const Arg& a, const Command& cmd);

std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace brinvalk::cli::parser::completion
