#pragma once
// What a command offers and how it is shown: the arguments accepted at each
// depth, usage lines, help pages and the version line.
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser/command.hpp"

namespace brinvalk::cli::parser {

// A command and its ancestors, the root first.
using CommandPath = std::vector<const Command*>;

// The built-in `help` subcommand of every command that has subcommands.
const Command& help_command();
bool is_help_flag(const Arg& a);
bool is_version_flag(const Arg& a);

// Every argument the last command of `path` accepts, in help order: its own,
// the global arguments of its ancestors, then -h/--help and -V/--version.
std::vector<const Arg*> accepted_args(const CommandPath& path);
// The subcommands in help order, the built-in `help` last.
std::vector<const Command*> listed_subcommands(const Command& cmd);

// The long help differs from the short one: a long about, or a value set
// whose members carry help texts.
bool has_long_help(const Command& cmd);
// The help text of an argument as the command shows it.
std::string arg_help(const Arg& a, const Command& cmd, bool long_form);

// `--out <PATH>`, `--verbose...`, `<CRAWL>`, `[URLS]...`.
std::string arg_display(const Arg& a);
// As a required value: positionals always in angle brackets.
std::string arg_display_required(const Arg& a);

std::string bin_name(const CommandPath& path);
// The usage line of the help page.
std::string help_usage(const CommandPath& path);
// A usage line naming the required arguments and those in `ids`.
std::string smart_usage(const CommandPath& path, const std::vector<std::string>& ids);

std::string render_help(const CommandPath& path, bool long_form);
std::string render_version(const CommandPath& path);

// A usage error in the parser's layout.
struct UsageError {
  std::string message;
  std::vector<std::string> values;  // shown as "[<values_label>: a, b]"
  std::string values_label = "possible values";
  std::vector<std::string> tips;
  std::string usage;  // empty: no usage line

  std::string render() const;
};

// Jaro similarity of two texts, computed on code points, case-sensitive.
double jaro(std::string_view a, std::string_view b);
// Candidates scoring above 0.7 against `typed`, the best first.
std::vector<std::string> similar_words(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace brinvalk::cli::parser
