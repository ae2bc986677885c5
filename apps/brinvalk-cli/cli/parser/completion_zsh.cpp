// zsh: an `_arguments` call per command, nested through states for
// the subcommands, and a `_describe` list of the subcommands of each group.
#include <functional>

#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

using completion::replace_all;

// Text inside a single-quoted `_arguments` item, between brackets or colons.
std::string escape_help(std::string s) {
  // Backslashes come first, since each later step adds some that must stay single.
  s = replace_all(std::move(s), "\\", "\\\\");
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote is added and the string is opened again.
  s = replace_all(std::move(s), "'", "'\\''");
  s = replace_all(std::move(s), "[", "\\[");
  s = replace_all(std::move(s), "]", "\\]");
  s = replace_all(std::move(s), ":", "\\:");
  s = replace_all(std::move(s), "$", "\\$");
  s = replace_all(std::move(s), "`", "\\`");
  // A line break would split the item, so the help text is put on one line.
  return replace_all(std::move(s), "\n", " ");
}

std::string escape_value(std::string s) {
  s = escape_help(std::move(s));
  s = replace_all(std::move(s), "(", "\\(");
  s = replace_all(std::move(s), ")", "\\)");
  return replace_all(std::move(s), " ", "\\ ");
}

// For `app cards scenarios` this gives `_app__cards__scenarios_commands`. The calls in the
// `_arguments` items and the definitions written by `describe_function` meet through this name.
std::string function_of(const CommandPath& path) {
  std::string out = "_" + path.front()->name;
  for (std::size_t i = 1; i < path.size(); ++i) out += "__" + path[i]->name;
  return out + "_commands";
}

std::string value_action(const Arg& a) {
  if (!a.choices.empty()) {
    // One described value is enough to switch the whole list to the double-parenthesis form, which
    // pairs each value with a text, as in `((json\:"One object" text\:""))`. Otherwise the plain
    // form `(json text)` is used.
    bool described = false;
    for (const auto& v : a.choices) described = described || !v.help.empty();
    std::string out = described ? "((" : "(";
    for (std::size_t i = 0; i < a.choices.size(); ++i) {
      if (i) out += ' ';
      out += escape_value(std::string(a.choices[i].name));
      if (described) out += "\\:\"" + replace_all(escape_help(std::string(a.choices[i].help)), "\"", "\\\"") + "\"";
    }
    return out + (described ? "))" : ")");
  }
  return a.kind == ValueKind::Path ? "_files" : "_default";
}

// Writes one item per spelling of the option, both with the same exclusions and tail. `all` must
// hold the options accepted at the same place, as conflicts are looked up in it.
void option_items(const Arg& a, const Command& cmd, const std::vector<const Arg*>& all, std::string& out) {
  std::string exclusions;
  for (const Arg* b : all) {
    bool conflict = false;
    // A conflict declared on either side counts, so it is enough for one of two options to name
    // the other. For a conflict with `-q`/`--quiet` the item starts with `(-q --quiet)`.
    for (const auto& id : a.conflicts_with) conflict = conflict || id == b->id;
    for (const auto& id : b->conflicts_with) conflict = conflict || id == a.id;
    if (!conflict) continue;
    if (b->short_name) exclusions += (exclusions.empty() ? "" : " ") + std::string("-") + b->short_name;
    if (!b->long_name.empty()) exclusions += (exclusions.empty() ? "--" : " --") + b->long_name;
  }
  std::string prefix = exclusions.empty() ? "" : "(" + exclusions + ")";
  // Without the `*`, `_arguments` would stop offering the option after its first use.
  if (a.action == Action::Append || a.action == Action::Count) prefix += "*";
  std::string tail = "[" + escape_help(completion::describe(a, cmd)) + "]";
  if (a.takes_value()) tail += ":" + escape_value(a.value_name) + ":" + value_action(a);
  // The `+` after a short option lets its value follow in the same word or the next one; `=` does
  // the same for a long option, with an equals sign in the same word.
  if (a.short_name) out += "'" + prefix + "-" + a.short_name + (a.takes_value() ? "+" : "") + tail + "' \\\n";
  if (!a.long_name.empty()) out += "'" + prefix + "--" + a.long_name + (a.takes_value() ? "=" : "") + tail + "' \\\n";
}

// The nested `case` that hands the words after one of `subs` to that
// subcommand's completion; `path` names the words typed so far.
void subcommand_cases(const CommandPath& path, const std::vector<const Command*>& subs, std::string& out,
                      const std::function<void(const Command&)>& each) {
  // Joined with dashes, `app cards` yields the context `app-cards-command-scenarios` once
  // `scenarios` is typed, which tells the completion styles of nested commands apart.
  std::string context;
  for (const Command* c : path) context += (context.empty() ? "" : "-") + c->name;
  out += "    case $state in\n";
  // The label must equal the state named by the `->` item of the caller; both take the name of the
  // last command on the path.
  out += "    (" + path.back()->name + ")\n";
  // The `*:::` item has cut `words` down to the arguments it covers. The subcommand name is put
  // back in front for the nested `_arguments`, which expects a command word there, and `CURRENT`
  // moves along by one to match.
  out += "        words=($line[1] \"${words[@]}\")\n";
  out += "        (( CURRENT += 1 ))\n";
  out += "        curcontext=\"${curcontext%:*:*}:" + context + "-command-$line[1]:\"\n";
  out += "        case $line[1] in\n";
  for (const Command* sub : subs) each(*sub);
  out += "        esac\n";
  out += "    ;;\n";
  out += "    esac\n";
}

// `help` takes a subcommand path below its command, one word at a time:
// `typed` ends with the last word given, `reached` is the command it names.
void help_arguments(const CommandPath& typed, const Command& reached, std::string& out) {
  // Every item ends in a line continuation, so the `&& ret=0` written after the last one closes
  // the same shell command. Nothing else may be written in between.
  out += "_arguments \"${_arguments_options[@]}\" : \\\n";
  if (!reached.subcommands.empty()) {
    out += "\":: :" + function_of(typed) + "\" \\\n";
    out += "\"*::: :->" + typed.back()->name + "\" \\\n";
  }
  out += "&& ret=0\n";
  // At a leaf no further word is possible, so neither the state nor the nested `case` is written.
  if (reached.subcommands.empty()) return;
  // Only subcommands with children need a branch of their own. The others are still offered,
  // through the function called in the first item.
  std::vector<const Command*> groups;
  for (const auto& sub : reached.subcommands)
    if (!sub.subcommands.empty()) groups.push_back(&sub);
  subcommand_cases(typed, groups, out, [&](const Command& sub) {
    CommandPath next = typed;
    next.push_back(&sub);
    out += "            (" + sub.name + ")\n";
    help_arguments(next, sub, out);
    out += "            ;;\n";
  });
}

// Writes the `_arguments` call for one command and then, nested in it, the calls for everything
// below. The recursion ends at commands without subcommands.
void arguments_block(const CommandPath& path, std::string& out) {
  const Command& cmd = *path.back();
  auto options = completion::options_of(path);
  out += "_arguments \"${_arguments_options[@]}\" : \\\n";
  for (const Arg* a : options) option_items(*a, cmd, options, out);
  for (const Arg* p : completion::positionals_of(cmd)) {
    // Prefixes as `_arguments` reads them: `*::` takes all remaining words, one colon marks a
    // required argument and two an optional one.
    std::string colons = p->is_multiple() ? "*::" : (p->required ? ":" : "::");
    std::string message = escape_value(p->value_name);
    if (!p->help.empty()) message += " -- " + escape_help(p->help);
    out += "'" + colons + message + ":" + value_action(*p) + "' \\\n";
  }
  if (!cmd.subcommands.empty()) {
    out += "\":: :" + function_of(path) + "\" \\\n";
    out += "\"*::: :->" + cmd.name + "\" \\\n";
  }
  out += "&& ret=0\n";
  if (cmd.subcommands.empty()) return;

  subcommand_cases(path, listed_subcommands(cmd), out, [&](const Command& sub) {
    CommandPath next = path;
    next.push_back(&sub);
    out += "            (" + sub.name + ")\n";
    // Recognised by address, as `help` is one shared object. It completes names from the tree of
    // `cmd`, its parent, so `cmd` is handed on and not `sub`.
    if (&sub == &help_command()) help_arguments(next, cmd, out);
    else arguments_block(next, out);
    out += "            ;;\n";
  });
}

void describe_function(const CommandPath& path, const std::vector<const Command*>& subs, std::string& out) {
  const std::string fn = function_of(path);
  // Defines the function only if none of that name exists yet, so a definition loaded earlier by
  // the user wins.
  out += "(( $+functions[" + fn + "] )) ||\n";
  out += fn + "() {\n";
  out += "    local commands; commands=(\n";
  for (const Command* c : subs) {
    // `_describe` splits an entry at the first unescaped colon, so a colon in the name is escaped
    // while those in the description can stay.
    std::string entry = replace_all(c->name, ":", "\\:");
    if (!c->about.empty()) entry += ":" + c->about;
    // Quotes are escaped last, over name and description together, since the whole entry sits in
    // one pair of single quotes.
    out += "'" + replace_all(entry, "'", "'\\''") + "' \\\n";
  }
  out += "    )\n";
  std::string title;
  for (const Command* c : path) title += (title.empty() ? "" : " ") + c->name;
  out += "    _describe -t commands '" + title + " commands' commands \"$@\"\n";
  out += "}\n";
}

}  // namespace

std::string zsh_completion(const Command& root) {
  const std::string fn = "_" + root.name;
  std::string out;
  out += "#compdef " + root.name + "\n\n";
  out += "autoload -U is-at-least\n\n";
  out += fn + "() {\n";
  out += "    typeset -A opt_args\n";
  out += "    typeset -a _arguments_options\n";
  out += "    local ret=1\n\n";
  out += "    if is-at-least 5.2; then\n";
  out += "        _arguments_options=(-s -S -C)\n";
  out += "    else\n";
  out += "        _arguments_options=(-s -C)\n";
  out += "    fi\n\n";
  // `_arguments` reports the state reached through these variables, so they are made local.
  // `curcontext` starts as a copy because the nested cases change it.
  out += "    local context curcontext=\"$curcontext\" state line\n";
  arguments_block({&root}, out);
  out += "}\n\n";
  // One list function for every group and every `help` level, which are the same paths the calls
  // above refer to. They may follow the main function, as the shell looks them up only when it
  // runs.
  completion::for_each_command({&root}, [&](const CommandPath& path) {
    if (!path.back()->subcommands.empty()) {
      describe_function(path, listed_subcommands(*path.back()), out);
      out += "\n";
    }
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      describe_function(typed, next, out);
      out += "\n";
    });
  });
  // Loaded by autoload, the file runs as the body of the function itself and must complete at
  // once. When sourced it only registers the function with `compdef`.
  out += "if [ \"$funcstack[1]\" = \"" + fn + "\" ]; then\n";
  out += "    " + fn + " \"$@\"\n";
  out += "else\n";
  out += "    compdef " + fn + " " + root.name + "\n";
  out += "fi\n";
  return out;
}

}  // namespace brinvalk::cli::parser
