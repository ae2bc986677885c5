/*
 * Walks the command line's parser tree once, on first use, into a flat list of command paths with
 * their rendered help, and shortens such a path to a tab label.
 */
#include "screens/settings/cli_reference.hpp"

#include <functional>

#include "cli/command_tree.hpp"
#include "cli/parser/help.hpp"

namespace brinvalk::desktop::screens::settings {

const std::vector<CliCommandHelp>& cli_reference() {
  static const std::vector<CliCommandHelp> reference = [] {
    static const cli::parser::Command root = cli::cli_global_args();
    std::vector<CliCommandHelp> out;
    std::function<void(cli::parser::CommandPath&, const std::string&)> walk = [&](cli::parser::CommandPath& path,
                                                                                const std::string& name) {
      out.push_back({name, cli::parser::render_help(path, true)});
      for (const auto& sub : path.back()->subcommands) {
        if (sub.name == "help") continue;
        // The path grows by one command for the recursive call and shrinks after it, so siblings
        // start from the same parent chain.
        path.push_back(&sub);
        walk(path, name + " " + sub.name);
        path.pop_back();
      }
    };
    cli::parser::CommandPath path{&root};
    walk(path, root.name.empty() ? std::string("brinvalk-cli") : root.name);
    return out;
  }();
  return reference;
}

std::string cli_tab_label(const std::string& path) {
  constexpr std::string_view prefix = "brinvalk-cli ";
  // The prefix ends in a space, so the bare root does not match.
  if (path.starts_with(prefix)) return path.substr(prefix.size());
  return "overview";
}

}  // namespace brinvalk::desktop::screens::settings
