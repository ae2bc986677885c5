/*
 * Builds the same command tree that the parser uses and hands it to the generator for the
 * requested shell. A value outside the listed shells yields an empty string.
 */
#include "cli/completions.hpp"

#include "cli/command_tree.hpp"
#include "cli/parser/completion.hpp"

namespace brinvalk::cli {

std::string completion_script(ShellArg shell) {
  const parser::Command root = cli_global_args();
  switch (shell) {
    case ShellArg::Bash:
      return parser::bash_completion(root);
    case ShellArg::Elvish:
      return parser::elvish_completion(root);
    case ShellArg::Fish:
      return parser::fish_completion(root);
    case ShellArg::Powershell:
      return parser::powershell_completion(root);
    case ShellArg::Zsh:
      return parser::zsh_completion(root);
  }
  return {};
}

}  // namespace brinvalk::cli
