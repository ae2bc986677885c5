/*
 * Renders help pages, usage lines, version lines and usage errors from the command tree, and
 * supplies the argument and subcommand lists that parsing and completion share. A command is given
 * as its path from the root, which must not be empty: the last entry is the command meant, the
 * earlier ones contribute global options and the words of the usage line. The built-in `help`
 * command and the help and version flags are single static objects outside the tree and are
 * recognised by address. `render_help` puts a page together from `help_usage`, the subcommand list
 * and `args_section`, while errors take a narrower usage line from `smart_usage`.
 */
#include "cli/parser/help.hpp"

#include <algorithm>

#include "brinvalk/core/text.hpp"

namespace brinvalk::cli::parser {

namespace {

constexpr std::string_view kIndent = "  ";
constexpr std::string_view kNextLineIndent = "          ";  // long help: text under its switch

// Created on first use and handed out by reference, since `is_help_flag` compares addresses. It
// carries no help text because that depends on the command; `arg_help` supplies it.
const Arg& help_arg() {
  static const Arg a = [] {
    Arg h = flag("help");
    h.short_name = 'h';
    return h;
  }();
  return a;
}

const Arg& version_arg() {
  static const Arg a = [] {
    Arg v = flag("version");
    v.short_name = 'V';
    v.help = "Print version";
    return v;
  }();
  return a;
}

// Counts code points by skipping UTF-8 continuation bytes, so `é` with its two bytes has width 1.
// Double-width characters count as one column too.
std::size_t width(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

bool any_value_help(const Arg& a) {
  return std::any_of(a.choices.begin(), a.choices.end(), [](const PossibleValue& v) { return !v.help.empty(); });
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Brackets show whether a positional may be left out: `[FILE]` or `<FILE>`, with `...` if it
// repeats. For an option `required` has no effect, as its value must follow once the option is
// given.
std::string value_placeholder(const Arg& a, bool required) {
  std::string out = (a.is_positional() && !required) ? "[" + a.value_name + "]" : "<" + a.value_name + ">";
  if (a.is_positional() && a.is_multiple()) out += "...";
  return out;
}

std::string switch_text(const Arg& a) {
  if (a.is_positional()) return arg_display(a);
  std::string out;
  if (a.short_name) {
    out += '-';
    out += a.short_name;
    if (!a.long_name.empty()) out += ", ";
  } else {
    // Four spaces stand in for `-x, `, which keeps long names without a short form in one column
    // with the others.
    out += "    ";
  }
  if (!a.long_name.empty()) out += "--" + a.long_name;
  if (a.takes_value()) out += " " + value_placeholder(a, true);
  if (a.action == Action::Count) out += "...";
  return out;
}

std::vector<std::string> value_notes(const Arg& a, bool use_long) {
  std::vector<std::string> out;
  if (a.default_value) {
    const std::string& d = *a.default_value;
    // A default with white space in it is quoted so that its ends can be seen: `[default: "a b"]`.
    bool ws = std::any_of(d.begin(), d.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
    out.push_back("[default: " + (ws ? "\"" + d + "\"" : d) + "]");
  }
  // The note is left out when the long help lists the values with their descriptions anyway.
  if (!a.choices.empty() && !(use_long && any_value_help(a))) {
    std::vector<std::string> names;
    for (const auto& v : a.choices) names.emplace_back(v.name);
    out.push_back("[possible values: " + join(names, ", ") + "]");
  }
  return out;
}

std::string args_section(const std::vector<const Arg*>& list, const Command& cmd, bool use_long) {
  std::string out;
  if (!use_long) {
    std::size_t longest = 2;
    for (const Arg* a : list) longest = std::max(longest, width(switch_text(*a)));
    for (const Arg* a : list) {
      std::string sw = switch_text(*a);
      std::string text = arg_help(*a, cmd, false);
      std::string notes = join(value_notes(*a, false), " ");
      if (!text.empty() && !notes.empty()) text += ' ';
      text += notes;
      out += std::string(kIndent) + sw;
      // The longest switch is followed by two spaces and the others are padded to the same column:
      // with a longest of 10, a switch of width 8 gets 4 spaces. `longest` is at least the width
      // of each switch, so the unsigned difference cannot wrap.
      if (!text.empty()) out += spaces(longest + kIndent.size() - width(sw)) + text;
      out += '\n';
    }
    return out;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Arg& a = *list[i];
    if (i) out += '\n';
    out += std::string(kIndent) + switch_text(a);
    std::string text = arg_help(a, cmd, true);
    std::string notes = join(value_notes(a, true), "\n");
    if (!text.empty() && !notes.empty()) text += "\n\n";
    text += notes;
    std::size_t start = 0;
    // Goes through the text line by line: `a\n\nb` gives `a`, an empty line and `b`. At the last
    // line `end` is the text size, so `start` passes it and the loop ends. Empty lines get no
    // indent, which avoids trailing spaces.
    while (!text.empty() && start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      out += '\n';
      if (!line.empty()) out += std::string(kNextLineIndent) + std::string(line);
      start = end + 1;
    }
    if (any_value_help(a)) {
      std::size_t longest = 0;
      for (const auto& v : a.choices) longest = std::max(longest, width(v.name));
      // Without text above, the list starts right under the switch; otherwise a blank line sets it
      // apart.
      out += text.empty() ? "\n" : "\n\n";
      out += std::string(kNextLineIndent) + "Possible values:";
      for (const auto& v : a.choices) {
        out += '\n' + std::string(kNextLineIndent) + "- " + std::string(v.name);
        // The padding goes behind the colon, so descriptions line up: next to a name of width 4, a
        // value of width 1 gets 3 extra spaces.
        if (!v.help.empty()) out += ": " + spaces(longest - width(v.name)) + std::string(v.help);
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Shared by every command that has subcommands. Callers compare its address, so it must be passed
// by reference or pointer; a copy would be treated as an ordinary command.
const Command& help_command() {
  static const Command c = [] {
    Command h("help");
    h.about = "Print this message or the help of the given subcommand(s)";
    h.arg(positional("command", "COMMAND").repeatable().help_text("Print help for the subcommand(s)"));
    return h;
  }();
  return c;
}

// Compared by address and not by id, so an argument that a command declares itself under the id
// `help` is not taken for the built-in flag.
bool is_help_flag(const Arg& a) { return &a == &help_arg(); }
bool is_version_flag(const Arg& a) { return &a == &version_arg(); }

// Order matters to the listings: the command's own arguments, then the globals of its ancestors
// from the root down, then help and version.
std::vector<const Arg*> accepted_args(const CommandPath& path) {
  std::vector<const Arg*> out;
  const Command& cmd = *path.back();
  for (const auto& a : cmd.args) out.push_back(&a);
  // The built-in `help` takes nothing but its own positional, so neither globals nor the two flags
  // are added.
  if (&cmd == &help_command()) return out;
  // Stops before the last entry, whose arguments are already in the list; its own globals would
  // otherwise appear twice.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (const auto& a : path[i]->args)
      if (a.global) out.push_back(&a);
  out.push_back(&help_arg());
  out.push_back(&version_arg());
  return out;
}

std::vector<const Command*> listed_subcommands(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.subcommands) out.push_back(&c);
  // A command without subcommands gets no `help` entry either, so an empty result marks a leaf.
  if (!out.empty()) out.push_back(&help_command());
  return out;
}

// Tells whether `--help` has more to show than `-h`. Both the page layout and the wording of the
// help flag follow from it.
bool has_long_help(const Command& cmd) {
  if (!cmd.long_about.empty()) return true;
  return std::any_of(cmd.args.begin(), cmd.args.end(), [](const Arg& a) { return any_value_help(a); });
}

// The help flag's text is the one that varies: plain if both forms show the same page, else
// pointing to the other form.
std::string arg_help(const Arg& a, const Command& cmd, bool long_form) {
  if (is_help_flag(a)) {
    if (!has_long_help(cmd)) return "Print help";
    return long_form ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')";
  }
  return a.help;
}

// Names an argument in usage lines by one spelling, the long one if there is one, where
// `switch_text` shows both.
std::string arg_display(const Arg& a) {
  if (a.is_positional()) return value_placeholder(a, a.required);
  std::string out = a.long_name.empty() ? std::string("-") + a.short_name : "--" + a.long_name;
  if (a.takes_value()) out += " " + value_placeholder(a, true);
  if (a.action == Action::Count) out += "...";
  return out;
}

std::string arg_display_required(const Arg& a) {
  return a.is_positional() ? value_placeholder(a, true) : arg_display(a);
}

std::string bin_name(const CommandPath& path) {
  std::string out;
  for (const Command* c : path) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  return out;
}

namespace {

// Separates the positionals written after `--` (`last`) from the ordinary ones, in declaration
// order.
std::vector<const Arg*> own_positionals(const Command& cmd, bool last) {
  std::vector<const Arg*> out;
  for (const auto& a : cmd.args)
    if (a.is_positional() && a.last == last) out.push_back(&a);
  return out;
}

std::string command_placeholder(const Command& cmd) {
  if (cmd.subcommands.empty()) return "";
  return cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
}

}  // namespace

std::string help_usage(const CommandPath& path) {
  const Command& cmd = *path.back();
  std::string out = bin_name(path);
  auto accepted = accepted_args(path);
  // `[OPTIONS]` stands for optional switches that are not spelled out. Help and version do not
  // count, or the tag would appear for every command.
  bool options_tag = std::any_of(accepted.begin(), accepted.end(), [](const Arg* a) {
    return !a->is_positional() && !a->required && !is_help_flag(*a) && !is_version_flag(*a);
  });
  if (options_tag) out += " [OPTIONS]";
  for (const auto& a : cmd.args)
    if (!a.is_positional() && a.required) out += " " + arg_display(a);
  for (const Arg* p : own_positionals(cmd, false)) out += " " + arg_display(*p);
  // The square brackets already enclose the `--`, so the placeholder inside uses its required
  // form: `[-- <ARG>]` and not `[-- [ARG]]`.
  for (const Arg* p : own_positionals(cmd, true))
    out += p->required ? " -- " + arg_display_required(*p) : " [-- " + arg_display_required(*p) + "]";
  return out + command_placeholder(cmd);
}

// Usage line narrowed to what matters for an error: instead of `[OPTIONS]` it shows the required
// options and those named in `ids`. Positionals named in `ids` are shown as required.
std::string smart_usage(const CommandPath& path, const std::vector<std::string>& ids) {
  const Command& cmd = *path.back();
  auto named = [&](const Arg& a) { return a.required || std::find(ids.begin(), ids.end(), a.id) != ids.end(); };
  std::string out = bin_name(path);
  std::vector<const Arg*> options;
  // Drops positionals, which are added later in their own place, and repeats, so an option that is
  // both required and named in `ids` shows once.
  auto add_option = [&](const Arg* a) {
    if (a && !a->is_positional() && std::find(options.begin(), options.end(), a) == options.end()) options.push_back(a);
  };
  for (const auto& a : cmd.args)
    if (a.required) add_option(&a);
  auto accepted = accepted_args(path);
  for (const auto& id : ids)
    for (const Arg* a : accepted)
      if (a->id == id) add_option(a);
  for (const Arg* a : options) out += " " + arg_display(*a);
  for (const Arg* p : own_positionals(cmd, false))
    out += " " + (named(*p) ? arg_display_required(*p) : arg_display(*p));
  for (const Arg* p : own_positionals(cmd, true))
    out += named(*p) ? " -- " + arg_display_required(*p) : " [-- " + arg_display_required(*p) + "]";
  if (cmd.subcommand_required) out += " <COMMAND>";
  return out;
}

std::string render_help(const CommandPath& path, bool long_form) {
  const Command& cmd = *path.back();
  // With nothing extra to tell, the long form falls back to the compact layout, and `-h` and
  // `--help` print the same page.
  bool use_long = long_form && has_long_help(cmd);
  std::string out;
  const std::string& about = (use_long && !cmd.long_about.empty()) ? cmd.long_about : cmd.about;
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + help_usage(path) + "\n";

  auto subs = listed_subcommands(cmd);
  if (!subs.empty()) {
    // The minimum of 2 and the padding follow `args_section`; `longest` must cover every name
    // before the first line is written.
    std::size_t longest = 2;
    for (const Command* s : subs) longest = std::max(longest, width(s->name));
    out += "\nCommands:\n";
    for (const Command* s : subs) {
      out += std::string(kIndent) + s->name;
      if (!s->about.empty()) out += spaces(longest + kIndent.size() - width(s->name)) + s->about;
      out += '\n';
    }
  }
  std::vector<const Arg*> positionals, options;
  // Splits the list in two while keeping the order of `accepted_args` within each.
  for (const Arg* a : accepted_args(path)) (a->is_positional() ? positionals : options).push_back(a);
  if (!positionals.empty()) out += "\nArguments:\n" + args_section(positionals, cmd, use_long);
  if (!options.empty()) out += "\nOptions:\n" + args_section(options, cmd, use_long);
  if (!cmd.after_help.empty()) out += "\n" + cmd.after_help + "\n";
  return out;
}

// The version is always the root's, printed after the name of the command that was asked.
std::string render_version(const CommandPath& path) { return path.back()->name + " " + path.front()->version + "\n"; }

// Each part brings its own leading line breaks, so an empty one leaves no gap. The message and the
// closing hint are always there.
std::string UsageError::render() const {
  std::string out = "error: " + message;
  if (!values.empty()) out += "\n" + std::string(kIndent) + "[" + values_label + ": " + join(values, ", ") + "]";
  if (!tips.empty()) {
    out += '\n';
    for (const auto& t : tips) out += "\n" + std::string(kIndent) + "tip: " + t;
  }
  if (!usage.empty()) out += "\n\nUsage: " + usage;
  out += "\n\nFor more information, try '--help'.\n";
  return out;
}

// Jaro similarity, from 0 for nothing in common to 1 for equal texts. Compares code points, so a
// letter of several bytes counts as one.
double jaro(std::string_view a_text, std::string_view b_text) {
  auto decode = [](std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) out.push_back(core::utf8_next(s, i));
    return out;
  };
  const std::u32string a = decode(a_text), b = decode(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal characters match only within this distance. For `crawl` and `crawls` it is 6 / 2 - 1 =
  // 2. Very short words would give -1, which an unsigned value cannot hold, hence the guard.
  std::size_t range = std::max(a.size(), b.size()) / 2;
  range = range > 0 ? range - 1 : 0;
  std::vector<bool> a_flags(a.size()), b_flags(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > range ? i - range : 0;
    std::size_t hi = std::min(b.size(), i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of `b` is used up by its first match, so a repeated letter cannot count
      // more often than it occurs in both words.
      if (!b_flags[j] && a[i] == b[j]) {
        a_flags[i] = b_flags[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Also keeps the division by `m` below from meeting a zero.
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0, j = 0;
  // Walks the matched characters of both words side by side. Both sides have equally many flags,
  // so the inner search for the next one in `b` stays in range.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_flags[i]) continue;
    while (!b_flags[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  // A swapped pair shows up as two differences: `crads` against `cards` has 5 matches and 2
  // differences, thus 1 transposition, and scores (1 + 1 + 4/5) / 3, about 0.93.
  transpositions /= 2;
  double m = double(matches);
  return (m / double(a.size()) + m / double(b.size()) + (m - double(transpositions)) / m) / 3.0;
}

std::vector<std::string> similar_words(std::string_view typed, const std::vector<std::string>& candidates) {
  std::vector<std::pair<double, std::string>> scored;
  for (const auto& c : candidates) {
    double score = jaro(c, typed);
    // The bound is strict, so a score of exactly 0.7 is left out.
    if (score > 0.7) scored.emplace_back(score, c);
  }
  // Best match first; the stable sort keeps candidates of equal score in the order given.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::string> out;
  for (auto& s : scored) out.push_back(std::move(s.second));
  return out;
}

}  // namespace brinvalk::cli::parser
