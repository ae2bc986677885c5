#pragma once
// Declarative command-line definitions: a command is a table of arguments,
// subcommands and texts. Parsing, help, usage errors and completion scripts
// are all derived from these tables; nothing else describes the grammar.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::cli::parser {

// One word of a closed value set, with its optional help text.
struct PossibleValue {
  std::string_view name;
  std::string_view help;  // empty: none
};

enum class Action : std::uint8_t {
  SetTrue,  // a flag: on when given, off otherwise
  Count,    // a counted flag: each occurrence adds one, saturating at 255
  Set,      // one value, at most one occurrence
  Append,   // any number of occurrences; a positional takes every further word
};

enum class ValueKind : std::uint8_t {
  None,      // flags and counted flags
  Text,      // UTF-8 text, possibly empty
  Path,      // raw operating-system text, never empty
  Ranged,    // a decimal number with an optional sign, checked against 0..=max
  Unsigned,  // an unsigned 64-bit decimal number with an optional leading '+'
  Choice,    // exactly one of `choices`
};

struct Arg {
  std::string id;
  char short_name = 0;
  std::string long_name;  // empty together with short_name: a positional
  std::string value_name;
  std::string help;
  Action action = Action::Set;
  ValueKind kind = ValueKind::Text;
  std::uint64_t max = 0;  // upper bound of a Ranged value
  std::span<const PossibleValue> choices;
  std::optional<std::string> default_value;
  char delimiter = 0;  // splits each occurrence into several values
  bool required = false;
  bool last = false;    // a positional that takes only the words after `--`
  bool global = false;  // accepted at every depth below the command defining it
  bool hyphen_values = false;  // a value may start with '-' (a whole command line)
  std::vector<std::string> conflicts_with;
  std::vector<std::string> requires_ids;
  std::vector<std::string> required_unless;  // required unless one of these is given

  bool is_positional() const { return short_name == 0 && long_name.empty(); }
  bool takes_value() const { return kind != ValueKind::None; }
  bool is_multiple() const { return action == Action::Append; }

  // clang-format off
  Arg& short_flag(char c) { short_name = c; return *this; }
  Arg& help_text(std::string h) { help = std::move(h); return *this; }
  Arg& path() { kind = ValueKind::Path; return *this; }
  Arg& number(std::uint64_t upper) { kind = ValueKind::Ranged; max = upper; return *this; }
  Arg& u16() { return number(65535); }
  Arg& u32() { return number(4294967295ULL); }
  Arg& u64() { kind = ValueKind::Unsigned; return *this; }
  Arg& one_of(std::span<const PossibleValue> values) {
    kind = ValueKind::Choice;
    choices = values;
    return *this;
  }
  Arg& default_to(std::string v) { default_value = std::move(v); return *this; }
  Arg& repeatable() { action = Action::Append; return *this; }
  Arg& split_at(char c) { delimiter = c; return *this; }
  Arg& mandatory() { required = true; return *this; }
  Arg& after_double_dash() { last = true; action = Action::Append; return *this; }
  Arg& everywhere() { global = true; return *this; }
  Arg& takes_hyphen_values() { hyphen_values = true; return *this; }
  Arg& conflicts(std::string other) { conflicts_with.push_back(std::move(other)); return *this; }
  Arg& needs(std::string other) { requires_ids.push_back(std::move(other)); return *this; }
  Arg& required_unless_present(std::string other) {
    required_unless.push_back(std::move(other));
    return *this;
  }
  // clang-format on
};

// An option with one value: `--id-with-hyphens <VALUE_NAME>`, text by default.
Arg option(std::string id, std::string value_name);
// A flag without a value: `--id-with-hyphens`.
Arg flag(std::string id);
// A counted flag: `--id-with-hyphens`, repeatable.
Arg counter(std::string id);
// A positional value shown as `<VALUE_NAME>`.
Arg positional(std::string id, std::string value_name);

struct Command {
  std::string name;
  std::string about;
  std::string long_about;
  std::string after_help;  // shown after the option list in both help forms
  std::string version;     // set on the root; every command reports it
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  // A subcommand must be chosen; typed alone, the command answers with its help.
  bool subcommand_required = false;

  explicit Command(std::string n = {}) : name(std::move(n)) {}

  Command& arg(Arg a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& subcommand(Command c) {
    subcommands.push_back(std::move(c));
    return *this;
  }
  Command& set_about(std::string a) {
    about = std::move(a);
    return *this;
  }
  Command& requires_subcommand() {
    subcommand_required = true;
    return *this;
  }

  const Arg* find_arg(std::string_view id) const;
  const Command* find_subcommand(std::string_view n) const;
};

// Definition mistakes (unknown ids in relations, clashing names); empty when
// the tree is sound.
std::vector<std::string> check_tree(const Command& root);

}  // namespace brinvalk::cli::parser
