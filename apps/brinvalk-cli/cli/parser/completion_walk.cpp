/*
 * Walks the command tree for the shell generators and picks out the arguments and names they
 * print. A walk hands each command to its callback as the full path from the root, because
 * inherited options and lookup keys depend on the ancestors. The built-in `help` is no node of the
 * tree, so a second walk produces its paths. The results point into the tree, which must stay
 * alive and unchanged while they are used.
 */
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser::completion {

void for_each_command(const CommandPath& path, const std::function<void(const CommandPath&)>& visit) {
  visit(path);
  for (const auto& sub : path.back()->subcommands) {
    CommandPath next = path;
    next.push_back(&sub);
    for_each_command(next, visit);
  }
}

std::vector<const Arg*> options_of(const CommandPath& path) {
  std::vector<const Arg*> out;
  for (const Arg* a : accepted_args(path))
    if (!a->is_positional()) out.push_back(a);
  return out;
}

std::vector<const Arg*> positionals_of(const Command& cmd) {
  std::vector<const Arg*> out;
  for (const auto& a : cmd.args)
    if (a.is_positional()) out.push_back(&a);
  return out;
}

std::vector<std::string> subcommand_names(const Command& cmd) {
  std::vector<std::string> out;
  for (const Command* c : listed_subcommands(cmd)) out.push_back(c->name);
  return out;
}

namespace {

// `typed` grows with the words after `help`, while `reached` is the command they name. Leaves are
// not visited, as nothing can follow them: `help cards` is a level only if `cards` has
// subcommands.
void help_levels(const CommandPath& typed, const Command& reached,
                 const std::function<void(const CommandPath&, const std::vector<const Command*>&)>& visit) {
  std::vector<const Command*> next;
  for (const auto& sub : reached.subcommands) next.push_back(&sub);
  visit(typed, next);
  for (const Command* sub : next) {
    if (sub->subcommands.empty()) continue;
    CommandPath deeper = typed;
    deeper.push_back(sub);
    help_levels(deeper, *sub, visit);
  }
}

}  // namespace

void for_each_help_level(const CommandPath& path,
                         const std::function<void(const CommandPath&, const std::vector<const Command*>&)>& visit) {
  if (path.back()->subcommands.empty()) return;
  CommandPath typed = path;
  typed.push_back(&help_command());
  help_levels(typed, *path.back(), visit);
}

std::string describe(const Arg& a, const Command& cmd) { return arg_help(a, cmd, false); }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: `'` to `''` ends after one pass. `from` must not be empty, as an empty match
// never moves the search past the text.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

}  // namespace brinvalk::cli::parser::completion
