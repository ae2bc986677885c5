#pragma once
// The command reference of the CLI section: every command of brinvalk-cli
// with the text its --help prints, walked from the grammar the command line
// itself parses with, so the two never disagree.
#include <string>
#include <vector>

namespace brinvalk::desktop::screens::settings {

struct CliCommandHelp {
  std::string path;  // "brinvalk-cli", "brinvalk-cli crawl", ...
  std::string help;
};
// Depth first, a command before its subcommands, without "help"; built once.
const std::vector<CliCommandHelp>& cli_reference();
// "overview" for the root, else the path after "brinvalk-cli ".
std::string cli_tab_label(const std::string& path);

}  // namespace brinvalk::desktop::screens::settings
