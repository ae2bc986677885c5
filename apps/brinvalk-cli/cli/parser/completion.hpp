#pragma once
// Shell-completion scripts generated from a command tree: every command,
// option and value-set word, for the command name of the root.
#include <string>

#include "cli/parser/command.hpp"

namespace brinvalk::cli::parser {

std::string bash_completion(const Command& root);
std::string zsh_completion(const Command& root);
std::string fish_completion(const Command& root);
std::string elvish_completion(const Command& root);
std::string powershell_completion(const Command& root);

}  // namespace brinvalk::cli::parser
