#pragma once
// Parsing a command line against a command tree.
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "cli/parser/command.hpp"
#include "cli/parser/matches.hpp"

namespace brinvalk::cli::parser {

// How the process ends instead of running a command: help and version on
// stdout with code 0, usage errors (and help asked for by an empty command
// line) on stderr with code 2.
struct ParseExit {
  int code = 2;
  std::string out;
  std::string err;
};

// `words` are the arguments after the program name.
tl::expected<Matches, ParseExit> parse(const Command& root, std::span<const std::string> words);

}  // namespace brinvalk::cli::parser
