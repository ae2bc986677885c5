#include "cli/parser/command.hpp"

#include <algorithm>
#include <set>

namespace brinvalk::cli::parser {

namespace {

std::string long_name_of(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

Arg option(std::string id, std::string value_name) {
  Arg a;
  a.long_name = long_name_of(id);
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  return a;
}

Arg flag(std::string id) {
  Arg a;
  a.long_name = long_name_of(id);
  a.id = std::move(id);
  a.action = Action::SetTrue;
  a.kind = ValueKind::None;
  return a;
}

Arg counter(std::string id) {
  Arg a = flag(std::move(id));
  a.action = Action::Count;
  return a;
}

Arg positional(std::string id, std::string value_name) {
  Arg a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  return a;
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

const Command* Command::find_subcommand(std::string_view n) const {
  for (const auto& c : subcommands)
    if (c.name == n) return &c;
  return nullptr;
}

namespace {

// A default goes through the same conversion as a typed value; it must pass.
bool default_fits(const Arg& a) {
  const std::string& d = *a.default_value;
  switch (a.kind) {
    case ValueKind::None:
      return false;
    case ValueKind::Text:
      return true;
    case ValueKind::Path:
      return !d.empty();
    case ValueKind::Ranged:
    case ValueKind::Unsigned:
      return !d.empty() && d.size() < 20 &&
             std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
             (a.kind == ValueKind::Unsigned || std::stoull(d) <= a.max);
    case ValueKind::Choice:
      return std::any_of(a.choices.begin(), a.choices.end(), [&](const PossibleValue& v) { return v.name == d; });
  }
  return false;
}

void check_command(const Command& cmd, const std::string& path, const std::vector<const Arg*>& inherited,
                   std::vector<std::string>& problems) {
  std::set<std::string> ids, longs;
  std::set<char> shorts{'h', 'V'};
  longs.insert("help");
  longs.insert("version");
  auto claim = [&](const Arg& a) {
    if (!ids.insert(a.id).second) problems.push_back(path + ": duplicate id " + a.id);
    if (!a.long_name.empty() && !longs.insert(a.long_name).second)
      problems.push_back(path + ": duplicate --" + a.long_name);
    if (a.short_name && !shorts.insert(a.short_name).second)
      problems.push_back(path + ": duplicate -" + std::string(1, a.short_name));
  };
  for (const Arg* g : inherited) claim(*g);
  bool seen_multiple_positional = false;
  for (const auto& a : cmd.args) {
    claim(a);
    for (const auto* list : {&a.conflicts_with, &a.requires_ids, &a.required_unless})
      for (const auto& other : *list)
        if (!cmd.find_arg(other)) problems.push_back(path + ": " + a.id + " names unknown " + other);
    if (a.takes_value() != (!a.value_name.empty()))
      problems.push_back(path + ": " + a.id + " value name does not match its kind");
    if (a.kind == ValueKind::Choice && a.choices.empty()) problems.push_back(path + ": " + a.id + " has no choices");
    if (a.default_value && !default_fits(a)) problems.push_back(path + ": " + a.id + " has an unfit default");
    if (a.is_positional() && !a.last) {
      if (seen_multiple_positional) problems.push_back(path + ": positional after a repeatable one: " + a.id);
      if (a.is_multiple()) seen_multiple_positional = true;
    }
  }
  if (!cmd.subcommands.empty()) {
    for (const auto& a : cmd.args)
      if (a.is_positional()) problems.push_back(path + ": positional beside subcommands: " + a.id);
  }
  std::vector<const Arg*> next = inherited;
  for (const auto& a : cmd.args)
    if (a.global) next.push_back(&a);
  std::set<std::string> names{"help"};
  for (const auto& sub : cmd.subcommands) {
    if (!names.insert(sub.name).second) problems.push_back(path + ": duplicate subcommand " + sub.name);
    check_command(sub, path + " " + sub.name, next, problems);
  }
}

}  // namespace

std::vector<std::string> check_tree(const Command& root) {
  std::vector<std::string> problems;
  check_command(root, root.name, {}, problems);
  return problems;
}

}  // namespace brinvalk::cli::parser
