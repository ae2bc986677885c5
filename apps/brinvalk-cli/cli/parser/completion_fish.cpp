// fish: `complete` lines whose conditions name the subcommand path typed.
#include <algorithm>

#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

using completion::replace_all;

// Backslashes are doubled before quotes are escaped. In the other order the backslash added for
// `'` would itself be doubled, and the quote would end the string.
std::string single_quoted(std::string s) {
  s = replace_all(std::move(s), "\\", "\\\\");
  return "'" + replace_all(std::move(s), "'", "\\'") + "'";
}

// Escapes `$` as well, since fish expands variables between double quotes. The backslashes go
// first for the same reason as in `single_quoted`.
std::string double_quoted(std::string s) {
  s = replace_all(std::move(s), "\\", "\\\\");
  s = replace_all(std::move(s), "\"", "\\\"");
  return "\"" + replace_all(std::move(s), "$", "\\$") + "\"";
}

// Dashes in the program name become underscores, so `my-app` gives `__fish_my_app`. The helper
// functions written below and the conditions that call them both take their names from here.
std::string fn_prefix(const Command& root) {
  std::string out = "__fish_";
  for (char c : root.name) out += (c == '-') ? '_' : c;
  return out;
}

std::string names(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& n : list) out += (out.empty() ? "" : " ") + n;
  return out;
}

// The condition under which the last command of `path` is the one typed.
std::string condition(const CommandPath& path) {
  // The root has no name to look for in the typed words; its condition is that no subcommand was
  // typed yet. For `app cards scenarios` the result is `__fish_app_using_subcommand cards; and
  // __fish_seen_subcommand_from scenarios`, with a negated test in between if `cards` has other
  // groups.
  const std::string prefix = fn_prefix(*path.front());
  if (path.size() == 1) return prefix + "_needs_command";
  std::string out = prefix + "_using_subcommand " + path[1]->name;
  for (std::size_t i = 2; i < path.size(); ++i) {
    // A group beside this command may hold subcommands of the same name.
    std::vector<std::string> groups;
    // Compared by address, so the command on the path is left out of its own exclusions. Siblings
    // without subcommands are skipped, as nothing below them can share a name.
    for (const auto& sibling : path[i - 1]->subcommands)
      if (&sibling != path[i] && !sibling.subcommands.empty()) groups.push_back(sibling.name);
    if (!groups.empty()) out += "; and not __fish_seen_subcommand_from " + names(groups);
    out += "; and __fish_seen_subcommand_from " + path[i]->name;
  }
  return out;
}

// The list is quoted twice because fish reads it twice: once as the argument of `-a`, and again
// when it expands the candidates. The `\t` is therefore written as two characters, doubled by
// `double_quoted`, and turns into the tab between value and description only at the second
// reading.
std::string value_set(std::span<const PossibleValue> values) {
  std::string inner;
  for (const auto& v : values) {
    if (!inner.empty()) inner += ' ';
    inner += std::string(v.name);
    if (!v.help.empty()) inner += "\\t" + single_quoted(std::string(v.help));
  }
  return double_quoted(inner);
}

}  // namespace

std::string fish_completion(const Command& root) {
  const std::string prefix = fn_prefix(root);
  const std::string head = "complete -c " + root.name + " -n ";
  std::string out;

  std::string option_forms;
  // Only global options of the root go into the argparse list. Each becomes a spec such as
  // `c/config=`, where `=` tells argparse that a value follows, so that the value is not mistaken
  // for the subcommand.
  for (const auto& a : root.args) {
    if (!a.global) continue;
    std::string form = a.short_name ? std::string(1, a.short_name) + "/" + a.long_name : a.long_name;
    option_forms += " " + form + (a.takes_value() ? "=" : "");
  }
  out += "# The options every command accepts, for argparse to skip them.\n";
  out += "function " + prefix + "_global_options\n";
  out += "\tstring join \\n" + option_forms + " h/help V/version\n";
  out += "end\n\n";
  out += "function " + prefix + "_needs_command\n";
  out += "\t# Prints the command typed, if any, and fails then.\n";
  // Takes the finished words before the cursor and drops the program name. `argparse -s` then
  // stops at the first word that is not an option, which leaves the subcommand in `argv[1]`.
  out += "\tset -l cmd (commandline -opc)\n";
  out += "\tset -e cmd[1]\n";
  out += "\targparse -s (" + prefix + "_global_options) -- $cmd 2>/dev/null\n";
  out += "\tor return\n";
  out += "\tif set -q argv[1]\n";
  out += "\t\techo $argv[1]\n";
  out += "\t\treturn 1\n";
  out += "\tend\n";
  out += "\treturn 0\n";
  out += "end\n\n";
  out += "function " + prefix + "_using_subcommand\n";
  // The printed word is what counts here: an empty result means that no subcommand was typed, so
  // the test fails before `contains` is reached.
  out += "\tset -l cmd (" + prefix + "_needs_command)\n";
  out += "\ttest -z \"$cmd\"\n";
  out += "\tand return 1\n";
  out += "\tcontains -- $cmd[1] $argv\n";
  out += "end\n\n";

  completion::for_each_command({&root}, [&](const CommandPath& path) {
    const Command& cmd = *path.back();
    std::string cond = condition(path);
    // Once a child of this command is typed, the command's own candidates stop. The root needs no
    // such clause, as its condition already fails then.
    if (!cmd.subcommands.empty() && path.size() > 1)
      cond += "; and not __fish_seen_subcommand_from " + names(completion::subcommand_names(cmd));
    const std::string at = head + double_quoted(cond);
    for (const Arg* a : completion::options_of(path)) {
      std::string line = at;
      if (a->short_name) line += std::string(" -s ") + a->short_name;
      if (!a->long_name.empty()) line += " -l " + a->long_name;
      std::string help = completion::describe(*a, cmd);
      if (!help.empty()) line += " -d " + single_quoted(help);
      if (a->takes_value()) {
        // `-r` makes the option demand a value. A value set turns file names off with `-f`, while
        // a path option forces them on with `-F`.
        line += " -r";
        if (!a->choices.empty()) line += " -f -a " + value_set(a->choices);
        if (a->kind == ValueKind::Path) line += " -F";
      }
      out += line + "\n";
    }
    for (const Arg* p : completion::positionals_of(cmd))
      if (!p->choices.empty()) out += at + " -f -a " + value_set(p->choices) + "\n";
    for (const Command* sub : listed_subcommands(cmd)) {
      std::string line = at + " -f -a " + double_quoted(sub->name);
      if (!sub->about.empty()) line += " -d " + single_quoted(sub->about);
      out += line + "\n";
    }
    // `help` completes the subcommand path it may name, one word at a time.
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      std::vector<std::string> words;
      for (const Command* sub : next) words.push_back(sub->name);
      // Offers the next words only while none of them is typed, so after `help cards` the level
      // below `cards` takes over from the first one.
      const std::string cond = condition(typed) + "; and not __fish_seen_subcommand_from " + names(words);
      out += head + double_quoted(cond) + " -f -a " + double_quoted(names(words)) + "\n";
    });
  });
  return out;
}

}  // namespace brinvalk::cli::parser
