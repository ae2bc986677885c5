#pragma once
// The `completions` command: the completion script of brinvalk-cli for a shell.
#include <string>

#include "cli/value_sets.hpp"

namespace brinvalk::cli {

// Completes the command name `brinvalk-cli`, whatever the program file is called.
std::string completion_script(ShellArg shell);

}  // namespace brinvalk::cli
