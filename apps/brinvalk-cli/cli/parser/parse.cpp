#include "cli/parser/parse.hpp"

#include <algorithm>
#include <optional>

#include "brinvalk/core/text.hpp"
#include "cli/parser/help.hpp"

namespace brinvalk::cli::parser {

namespace {

bool looks_like_option(std::string_view w) { return w.size() >= 2 && w[0] == '-'; }

bool is_negative_number(std::string_view w) {
  return w.size() >= 2 && w[0] == '-' &&
         std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Whole numbers: an optional sign (a '-' only where the range is checked
// afterwards), then decimal digits only.
enum class IntError { Empty, InvalidDigit, TooLarge, TooSmall };

std::string_view int_error_text(IntError e) {
  switch (e) {
    case IntError::Empty:
      return "cannot parse integer from empty string";
    case IntError::InvalidDigit:
      return "invalid digit found in string";
    case IntError::TooLarge:
      return "number too large to fit in target type";
    case IntError::TooSmall:
      return "number too small to fit in target type";
  }
  return "";
}

tl::expected<__int128, IntError> parse_integer(std::string_view s, bool is_signed) {
  if (s.empty()) return tl::unexpected(IntError::Empty);
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    if (s.size() == 1) return tl::unexpected(IntError::InvalidDigit);
    if (s[0] == '+' || is_signed) {
      negative = s[0] == '-';
      i = 1;
    }
  }
  const __int128 upper = is_signed ? __int128(INT64_MAX) : __int128(UINT64_MAX);
  const __int128 lower = is_signed ? __int128(INT64_MIN) : 0;
  __int128 acc = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return tl::unexpected(IntError::InvalidDigit);
    acc = acc * 10 + (negative ? -(s[i] - '0') : (s[i] - '0'));
    if (acc > upper) return tl::unexpected(IntError::TooLarge);
    if (acc < lower) return tl::unexpected(IntError::TooSmall);
  }
  return acc;
}

struct Level {
  CommandPath path;
  Matches* matches = nullptr;
  std::vector<std::string> used;  // ids given at this level, in order of first use
  std::size_t next_positional = 0;
};

using Failure = std::optional<ParseExit>;

ParseExit usage_exit(const UsageError& e) { return ParseExit{2, "", e.render()}; }

class Parser {
 public:
  explicit Parser(const Command& root) : root_(root) {}

  tl::expected<Matches, ParseExit> run(std::span<const std::string> words) {
    Matches root_matches;
    root_matches.command = &root_;
    root_matches_ = &root_matches;
    levels_.push_back(Level{{&root_}, &root_matches, {}, 0});
    if (words.empty() && root_.subcommand_required)
      return tl::unexpected(ParseExit{2, "", render_help({&root_}, false)});

    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      Failure f;
      if (pending_) {
        if (!trailing_ && !pending_->hyphen_values && looks_like_option(w) && !is_negative_number(w)) return tl::unexpected(empty_value(*pending_));
        const Arg* a = pending_;
        pending_ = nullptr;
        f = take_value(levels_.back(), *a, w);
      } else if (trailing_) {
        f = positional_value(levels_.back(), w);
      } else if (w == "--") {
        trailing_ = true;
      } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
        f = long_option(levels_.back(), w);
      } else if (looks_like_option(w)) {
        f = short_cluster(levels_.back(), w);
      } else if (!levels_.back().path.back()->subcommands.empty()) {
        if (w == "help") return tl::unexpected(help_subcommand(words.subspan(i + 1)));
        f = enter_subcommand(w);
      } else {
        f = positional_value(levels_.back(), w);
      }
      if (f) return tl::unexpected(std::move(*f));
    }
    if (pending_) return tl::unexpected(empty_value(*pending_));

    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
      if (Failure f = validate(*it)) return tl::unexpected(std::move(*f));
    for (auto& lv : levels_) fill_defaults(lv);
    return root_matches;
  }

 private:
  // --- errors -------------------------------------------------------------

  ParseExit empty_value(const Arg& a) const {
    UsageError e;
    e.message = "a value is required for '" + arg_display(a) + "' but none was supplied";
    for (const auto& v : a.choices) e.values.emplace_back(v.name);
    return usage_exit(e);
  }

  ParseExit unexpected_argument(const Level& lv, const std::string& shown, std::vector<std::string> tips) const {
    UsageError e;
    e.message = "unexpected argument '" + shown + "' found";
    const auto& args = lv.path.back()->args;
    // After `--` the word already is a value: the escape would change nothing.
    if (!trailing_ && looks_like_option(shown) &&
        std::any_of(args.begin(), args.end(), [](const Arg& a) { return a.is_positional(); }))
      tips.push_back("to pass '" + shown + "' as a value, use '-- " + shown + "'");
    e.tips = std::move(tips);
    e.usage = help_usage(lv.path);
    return usage_exit(e);
  }

  ParseExit invalid_utf8(const Level& lv) const {
    UsageError e;
    e.message = "invalid UTF-8 was detected in one or more arguments";
    e.usage = help_usage(lv.path);
    return usage_exit(e);
  }

  ParseExit used_twice(const Level& lv, const Arg& a) const {
    UsageError e;
    e.message = "the argument '" + arg_display(a) + "' cannot be used multiple times";
    e.usage = help_usage(lv.path);
    return usage_exit(e);
  }

  // --- recording values -----------------------------------------------------

  Matches& store_of(const Level& lv, const Arg& a) { return a.global ? *root_matches_ : *lv.matches; }

  Failure begin_occurrence(Level& lv, const Arg& a) {
    Matches& m = store_of(lv, a);
    MatchedArg* ma = m.find(a.id);
    if (ma && ma->explicit_ && (a.action == Action::Set || a.action == Action::SetTrue)) return used_twice(lv, a);
    if (!ma) {
      m.args.push_back(MatchedArg{a.id, {}, true});
      ma = &m.args.back();
    }
    ma->explicit_ = true;
    if (!contains(lv.used, a.id)) lv.used.push_back(a.id);
    if (a.action == Action::SetTrue) ma->values = {true};
    if (a.action == Action::Count) {
      std::uint64_t n = ma->values.empty() ? 0 : std::get<std::uint64_t>(ma->values.front());
      ma->values = {std::min<std::uint64_t>(n + 1, 255)};
    }
    return std::nullopt;
  }

  tl::expected<Value, ParseExit> convert(const Level& lv, const Arg& a, const std::string& raw) const {
    switch (a.kind) {
      case ValueKind::None:
        break;
      case ValueKind::Text:
        if (!core::is_valid_utf8(raw)) return tl::unexpected(invalid_utf8(lv));
        return Value{raw};
      case ValueKind::Path:
        if (raw.empty()) return tl::unexpected(empty_value(a));
        return Value{std::filesystem::path(raw)};
      case ValueKind::Ranged:
      case ValueKind::Unsigned: {
        if (!core::is_valid_utf8(raw)) return tl::unexpected(invalid_utf8(lv));
        bool ranged = a.kind == ValueKind::Ranged;
        auto n = parse_integer(raw, ranged);
        UsageError e;
        e.message = "invalid value '" + raw + "' for '" + arg_display(a) + "': ";
        if (!n) {
          e.message += int_error_text(n.error());
          return tl::unexpected(usage_exit(e));
        }
        if (ranged && (*n < 0 || *n > __int128(a.max))) {
          std::string shown = *n < 0 ? "-" + std::to_string(std::uint64_t(-*n)) : std::to_string(std::uint64_t(*n));
          e.message += shown + " is not in 0..=" + std::to_string(a.max);
          return tl::unexpected(usage_exit(e));
        }
        return Value{std::uint64_t(*n)};
      }
      case ValueKind::Choice: {
        if (raw.empty()) return tl::unexpected(empty_value(a));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < a.choices.size(); ++i) {
          if (raw == a.choices[i].name) return Value{Choice{i, a.choices[i].name}};
          names.emplace_back(a.choices[i].name);
        }
        UsageError e;
        std::string shown = core::lossy_utf8(raw);
        e.message = "invalid value '" + shown + "' for '" + arg_display(a) + "'";
        e.values = names;
        auto similar = similar_words(shown, names);
        if (!similar.empty()) e.tips.push_back("a similar value exists: '" + similar.front() + "'");
        return tl::unexpected(usage_exit(e));
      }
    }
    UsageError e;
    e.message = "internal error: value given to a flag";
    return tl::unexpected(usage_exit(e));
  }

  Failure take_value(Level& lv, const Arg& a, const std::string& raw) {
    std::vector<std::string> pieces;
    if (a.delimiter) {
      std::size_t start = 0;
      for (;;) {
        std::size_t end = raw.find(a.delimiter, start);
        pieces.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    } else {
      pieces.push_back(raw);
    }
    MatchedArg* ma = store_of(lv, a).find(a.id);
    for (const auto& p : pieces) {
      auto v = convert(lv, a, p);
      if (!v) return std::move(v.error());
      ma->values.push_back(std::move(*v));
    }
    return std::nullopt;
  }

  // --- words ----------------------------------------------------------------

  // A positional has no long name: `--=x` names no argument rather than it.
  const Arg* find_long(const Level& lv, std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const Arg* a : accepted_args(lv.path))
      if (a->long_name == name) return a;
    return nullptr;
  }

  const Arg* find_short(const Level& lv, char c) const {
    for (const Arg* a : accepted_args(lv.path))
      if (a->short_name == c) return a;
    return nullptr;
  }

  // Help and version end the parse where they stand.
  Failure builtin(const Level& lv, const Arg& a, bool long_form) const {
    if (is_help_flag(a)) return ParseExit{0, render_help(lv.path, long_form), ""};
    return ParseExit{0, render_version(lv.path), ""};
  }

  Failure long_option(Level& lv, const std::string& w) {
    std::string_view body = std::string_view(w).substr(2);
    std::size_t eq = body.find('=');
    std::string name(body.substr(0, eq));
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
    const Arg* a = find_long(lv, name);
    if (!a) {
      std::vector<std::string> longs;
      for (const Arg* x : accepted_args(lv.path))
        if (!x->long_name.empty()) longs.push_back(x->long_name);
      std::vector<std::string> tips;
      auto similar = similar_words(name, longs);
      if (!similar.empty()) tips.push_back("a similar argument exists: '--" + similar.front() + "'");
      return unexpected_argument(lv, "--" + core::lossy_utf8(name), std::move(tips));
    }
    if (!a->takes_value()) {
      if (attached) {
        UsageError e;
        e.message = "unexpected value '" + core::lossy_utf8(*attached) + "' for '" + arg_display(*a) +
                    "' found; no more were expected";
        e.usage = help_usage(lv.path);
        return usage_exit(e);
      }
      if (is_help_flag(*a) || is_version_flag(*a)) return builtin(lv, *a, true);
      return begin_occurrence(lv, *a);
    }
    if (Failure f = begin_occurrence(lv, *a)) return f;
    if (attached) return take_value(lv, *a, *attached);
    pending_ = a;
    return std::nullopt;
  }

  Failure short_cluster(Level& lv, const std::string& w) {
    for (std::size_t j = 1; j < w.size(); ++j) {
      char c = w[j];
      const Arg* a = (static_cast<unsigned char>(c) < 0x80) ? find_short(lv, c) : nullptr;
      if (!a) {
        std::size_t k = j;
        std::string shown = "-";
        core::utf8_append(shown, core::utf8_next(w, k));
        return unexpected_argument(lv, shown, {});
      }
      if (is_help_flag(*a) || is_version_flag(*a)) return builtin(lv, *a, false);
      if (!a->takes_value()) {
        if (Failure f = begin_occurrence(lv, *a)) return f;
        continue;
      }
      if (Failure f = begin_occurrence(lv, *a)) return f;
      std::string rest = w.substr(j + 1);
      // `-P=` is an empty value, as `--directory-prefix=` is: the next word stays a word.
      bool equals = !rest.empty() && rest[0] == '=';
      if (equals) rest.erase(0, 1);
      if (equals || !rest.empty()) return take_value(lv, *a, rest);
      pending_ = a;
      return std::nullopt;
    }
    return std::nullopt;
  }

  Failure positional_value(Level& lv, const std::string& w) {
    const Command& cmd = *lv.path.back();
    std::vector<const Arg*> regular;
    const Arg* last = nullptr;
    for (const auto& a : cmd.args) {
      if (!a.is_positional()) continue;
      if (a.last)
        last = &a;
      else
        regular.push_back(&a);
    }
    const Arg* target = nullptr;
    if (trailing_ && last) {
      target = last;
    } else if (lv.next_positional < regular.size()) {
      target = regular[lv.next_positional];
      if (!target->is_multiple()) ++lv.next_positional;
    } else {
      return unexpected_argument(lv, core::lossy_utf8(w), {});
    }
    if (Failure f = begin_occurrence(lv, *target)) return f;
    return take_value(lv, *target, w);
  }

  Failure enter_subcommand(const std::string& w) {
    Level& lv = levels_.back();
    const Command& cmd = *lv.path.back();
    const Command* sub = cmd.find_subcommand(w);
    if (!sub) {
      std::vector<std::string> names;
      for (const Command* c : listed_subcommands(cmd)) names.push_back(c->name);
      UsageError e;
      std::string shown = core::lossy_utf8(w);
      e.message = "unrecognized subcommand '" + shown + "'";
      auto similar = similar_words(shown, names);
      if (similar.size() == 1) e.tips.push_back("a similar subcommand exists: '" + similar.front() + "'");
      if (similar.size() > 1) {
        std::string t = "some similar subcommands exist: ";
        for (std::size_t i = 0; i < similar.size(); ++i) t += (i ? ", '" : "'") + similar[i] + "'";
        e.tips.push_back(t);
      }
      e.usage = help_usage(lv.path);
      return usage_exit(e);
    }
    lv.matches->subcommand_name = sub->name;
    lv.matches->subcommand = std::make_unique<Matches>();
    lv.matches->subcommand->command = sub;
    Level next{lv.path, lv.matches->subcommand.get(), {}, 0};
    next.path.push_back(sub);
    levels_.push_back(std::move(next));
    return std::nullopt;
  }

  // `help [COMMAND]...`: the long help of the named command.
  ParseExit help_subcommand(std::span<const std::string> rest) const {
    CommandPath target = levels_.back().path;
    for (const std::string& w : rest) {
      const Command& cur = *target.back();
      CommandPath help_path = target;
      help_path.push_back(&help_command());
      if (looks_like_option(w) || &cur == &help_command())
        return unexpected_argument(Level{help_path, nullptr, {}, 0}, core::lossy_utf8(w), {});
      const Command* next = (w == "help" && !cur.subcommands.empty()) ? &help_command() : cur.find_subcommand(w);
      if (!next) {
        UsageError e;
        e.message = "unrecognized subcommand '" + core::lossy_utf8(w) + "'";
        e.usage = help_usage(target);
        return usage_exit(e);
      }
      target.push_back(next);
    }
    return ParseExit{0, render_help(target, true), ""};
  }

  // --- after the last word --------------------------------------------------

  bool given(const Level& lv, const Arg& a) const { return (a.global ? *root_matches_ : *lv.matches).is_present(a.id); }

  Failure validate(Level& lv) {
    const Command& cmd = *lv.path.back();
    if (cmd.subcommand_required && !lv.matches->subcommand) {
      if (lv.used.empty()) return ParseExit{2, "", render_help(lv.path, false)};
      UsageError e;
      e.message = "'" + bin_name(lv.path) + "' requires a subcommand but one was not provided";
      e.values_label = "subcommands";
      for (const Command* c : listed_subcommands(cmd)) e.values.push_back(c->name);
      e.usage = help_usage(lv.path);
      return usage_exit(e);
    }
    auto accepted = accepted_args(lv.path);
    auto by_id = [&](std::string_view id) -> const Arg* {
      for (const Arg* a : accepted)
        if (a->id == id) return a;
      return nullptr;
    };

    for (const auto& id : lv.used) {
      const Arg* a = by_id(id);
      std::vector<const Arg*> others;
      for (const Arg* b : accepted)
        if (b != a && given(lv, *b) && (contains(a->conflicts_with, b->id) || contains(b->conflicts_with, a->id)))
          others.push_back(b);
      if (others.empty()) continue;
      UsageError e;
      e.message = "the argument '" + arg_display(*a) + "' cannot be used with";
      if (others.size() == 1) {
        e.message += " '" + arg_display(*others.front()) + "'";
      } else {
        e.message += ":";
        for (const Arg* o : others) e.message += "\n  " + arg_display(*o);
      }
      std::vector<std::string> shown;
      for (const auto& u : lv.used)
        if (std::none_of(others.begin(), others.end(), [&](const Arg* o) { return o->id == u; })) shown.push_back(u);
      e.usage = smart_usage(lv.path, shown);
      return usage_exit(e);
    }

    std::vector<const Arg*> missing;
    for (const auto& a : cmd.args) {
      if (given(lv, a)) continue;
      bool required = a.required;
      if (!required && !a.required_unless.empty())
        required = std::none_of(a.required_unless.begin(), a.required_unless.end(),
                                [&](const std::string& other) { return given(lv, *by_id(other)); });
      if (required) missing.push_back(&a);
    }
    for (const auto& id : lv.used)
      for (const auto& r : by_id(id)->requires_ids) {
        const Arg* b = by_id(r);
        if (!given(lv, *b) && std::find(missing.begin(), missing.end(), b) == missing.end()) missing.push_back(b);
      }
    if (missing.empty()) return std::nullopt;
    std::stable_partition(missing.begin(), missing.end(), [](const Arg* a) { return !a->is_positional(); });
    UsageError e;
    e.message = missing.size() == 1 ? "the following required argument was not provided:"
                                    : "the following required arguments were not provided:";
    std::vector<std::string> shown;
    for (const Arg* m : missing) {
      e.message += "\n  " + arg_display_required(*m);
      shown.push_back(m->id);
    }
    shown.insert(shown.end(), lv.used.begin(), lv.used.end());
    e.usage = smart_usage(lv.path, shown);
    return usage_exit(e);
  }

  void fill_defaults(Level& lv) {
    for (const auto& a : lv.path.back()->args) {
      if (lv.matches->find(a.id)) continue;
      MatchedArg ma{a.id, {}, false};
      if (a.action == Action::SetTrue) ma.values.push_back(false);
      if (a.action == Action::Count) ma.values.push_back(std::uint64_t{0});
      if (a.default_value) {
        auto v = convert(lv, a, *a.default_value);
        if (v) ma.values.push_back(std::move(*v));
      }
      lv.matches->args.push_back(std::move(ma));
    }
  }

  const Command& root_;
  Matches* root_matches_ = nullptr;
  std::vector<Level> levels_;
  const Arg* pending_ = nullptr;
  bool trailing_ = false;
};

}  // namespace

tl::expected<Matches, ParseExit> parse(const Command& root, std::span<const std::string> words) {
  return Parser(root).run(words);
}

}  // namespace brinvalk::cli::parser
