// bash: one `complete -F` function that follows the typed subcommands and
// offers the options, subcommands and value-set words of the command reached.
#include <cctype>

#include "cli/parser/completion.hpp"
#include "cli/parser/completion_walk.hpp"

namespace brinvalk::cli::parser {

namespace {

using completion::for_each_command;
using completion::options_of;

std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

std::string state_of(const CommandPath& path) {
  std::string out;
  for (const Command* c : path) out += (out.empty() ? "" : "__") + identifier(c->name);
  return out;
}

std::string switches(const Arg& a) {
  std::string out;
  if (a.short_name) out += std::string("-") + a.short_name;
  if (!a.long_name.empty()) out += (out.empty() ? "--" : "|--") + a.long_name;
  return out;
}

std::string words_of(std::span<const PossibleValue> values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : " ") + std::string(v.name);
  return out;
}

void command_case(const CommandPath& path, std::string& out) {
  const Command& cmd = *path.back();
  std::string opts;
  auto add = [&](std::string_view w) {
    if (!opts.empty()) opts += ' ';
    opts += w;
  };
  for (const Arg* a : options_of(path)) {
    if (a->short_name) add(std::string("-") + a->short_name);
    if (!a->long_name.empty()) add("--" + a->long_name);
  }
  for (const Arg* p : completion::positionals_of(cmd))
    if (!p->choices.empty()) add(words_of(p->choices));
  for (const auto& n : completion::subcommand_names(cmd)) add(n);

  out += "        " + state_of(path) + ")\n";
  out += "            opts=\"" + opts + "\"\n";
  std::string values;
  for (const Arg* a : options_of(path)) {
    if (!a->takes_value()) continue;
    values += "                " + switches(*a) + ")\n";
    if (!a->choices.empty())
      values += "                    COMPREPLY=($(compgen -W \"" + words_of(a->choices) + "\" -- \"${cur}\"))\n";
    else if (a->kind == ValueKind::Path)
      values += "                    COMPREPLY=($(compgen -f -- \"${cur}\"))\n";
    else
      values += "                    COMPREPLY=()\n";
    values += "                    return 0\n                    ;;\n";
  }
  if (!values.empty()) out += "            case \"${prev}\" in\n" + values + "            esac\n";
  out += "            COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n";
  out += "            return 0\n            ;;\n";
}

// `help` completes the subcommand path it may name, one word at a time.
void help_cases(const CommandPath& parent, std::string& out) {
  completion::for_each_help_level(parent, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
    std::string names;
    for (const Command* sub : next) names += (names.empty() ? "" : " ") + sub->name;
    out += "        " + state_of(typed) + ")\n";
    out += "            COMPREPLY=($(compgen -W \"" + names + "\" -- \"${cur}\"))\n";
    out += "            return 0\n            ;;\n";
  });
}

void transition(const CommandPath& from, std::string_view name, std::string& out) {
  out += "            " + state_of(from) + "," + std::string(name) + ")\n";
  out += "                cmd=\"" + state_of(from) + "__" + identifier(name) + "\"\n";
  out += "                ;;\n";
}

}  // namespace

std::string bash_completion(const Command& root) {
  const std::string fn = "_" + identifier(root.name);
  std::string out;
  out += fn + "() {\n";
  out += "    local i cur prev opts cmd\n";
  out += "    COMPREPLY=()\n";
  out += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  out += "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  out += "    cmd=\"\"\n";
  out += "    opts=\"\"\n\n";
  out += "    for i in \"${COMP_WORDS[@]:0:COMP_CWORD}\"\n";
  out += "    do\n";
  out += "        case \"${cmd},${i}\" in\n";
  out += "            \",$1\")\n";
  out += "                cmd=\"" + state_of({&root}) + "\"\n";
  out += "                ;;\n";
  for_each_command({&root}, [&](const CommandPath& path) {
    for (const auto& name : completion::subcommand_names(*path.back())) transition(path, name, out);
    completion::for_each_help_level(path, [&](const CommandPath& typed, const std::vector<const Command*>& next) {
      for (const Command* sub : next) transition(typed, sub->name, out);
    });
  });
  out += "            *)\n                ;;\n";
  out += "        esac\n";
  out += "    done\n\n";
  out += "    case \"${cmd}\" in\n";
  for_each_command({&root}, [&](const CommandPath& path) {
    command_case(path, out);
    help_cases(path, out);
  });
  out += "    esac\n";
  out += "}\n\n";
  out +=
      "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || \"${BASH_VERSINFO[0]}\" -gt 4 ]]; "
      "then\n";
  out += "    complete -F " + fn + " -o nosort -o bashdefault -o default " + root.name + "\n";
  out += "else\n";
  out += "    complete -F " + fn + " -o bashdefault -o default " + root.name + "\n";
  out += "fi\n";
  return out;
}

}  // namespace brinvalk::cli::parser
