#include "html/selector_syntax.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse::html {
namespace {

enum class T { Ident, Function, Hash, String, Number, Dimension, Percentage, Delim, Ws, Colon, Comma,
               LBracket, RBracket, LParen, RParen, End };

struct Token {
  T type;
  std::string value = {};  // ident or function name (unescaped), string, delim char
  bool hash_is_id = false;
  std::size_t begin = 0;  // byte span in the input
  std::size_t end = 0;
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_name(unsigned char c) { return is_name_start(c) || is_digit(char(c)) || c == '-'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  tl::expected<std::vector<Token>, std::string> run() {
    std::vector<Token> out;
    while (i_ < s_.size()) {
      std::size_t begin = i_;
      auto t = next();
      if (!t) return tl::unexpected(t.error());
      t->begin = begin;
      t->end = i_;
      out.push_back(std::move(*t));
    }
    out.push_back(Token{T::End, {}, false, s_.size(), s_.size()});
    return out;
  }

 private:
  bool valid_escape(std::size_t at) const {
    return at + 1 < s_.size() && s_[at] == '\\' && s_[at + 1] != '\n' && s_[at + 1] != '\r' && s_[at + 1] != '\f';
  }
  bool starts_ident(std::size_t at) const {
    if (at >= s_.size()) return false;
    unsigned char c = s_[at];
    if (c == '-') {
      if (at + 1 >= s_.size()) return false;
      unsigned char d = s_[at + 1];
      return is_name_start(d) || d == '-' || valid_escape(at + 1);
    }
    return is_name_start(c) || valid_escape(at);
  }
  std::string consume_escape() {
    ++i_;  // backslash
    std::string out;
    if (is_hex(s_[i_])) {
      std::size_t start = i_;
      while (i_ < s_.size() && i_ - start < 6 && is_hex(s_[i_])) ++i_;
      char32_t cp = std::stoul(std::string(s_.substr(start, i_ - start)), nullptr, 16);
      if (i_ < s_.size() && is_ws(s_[i_])) ++i_;
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      core::utf8_append(out, cp);
    } else {
      std::size_t j = i_;
      core::utf8_append(out, core::utf8_next(s_, j));
      i_ = j;
    }
    return out;
  }
  std::string consume_name() {
    std::string out;
    while (i_ < s_.size()) {
      if (is_name(s_[i_])) {
        out.push_back(s_[i_++]);
      } else if (valid_escape(i_)) {
        out += consume_escape();
      } else {
        break;
      }
    }
    return out;
  }
  tl::expected<Token, std::string> next() {
    char c = s_[i_];
    if (is_ws(c)) {
      while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
      return Token{T::Ws};
    }
    if (c == '"' || c == '\'') {
      ++i_;
      std::string v;
      for (;;) {
        if (i_ >= s_.size()) return tl::unexpected(std::string("unterminated string"));
        char d = s_[i_];
        if (d == c) {
          ++i_;
          break;
        }
        if (d == '\n' || d == '\r' || d == '\f') return tl::unexpected(std::string("line break inside a string"));
        if (d == '\\') {
          if (i_ + 1 >= s_.size()) {
            ++i_;
            continue;
          }
          char e = s_[i_ + 1];
          if (e == '\n' || e == '\f' || e == '\r') {
            i_ += 2;
            continue;
          }
          v += consume_escape();
          continue;
        }
        v.push_back(d);
        ++i_;
      }
      return Token{T::String, v};
    }
    if (c == '#') {
      if (i_ + 1 < s_.size() && (is_name(s_[i_ + 1]) || valid_escape(i_ + 1))) {
        ++i_;
        bool id = starts_ident(i_);
        return Token{T::Hash, consume_name(), id};
      }
      ++i_;
      return Token{T::Delim, "#"};
    }
    if (is_digit(c) || ((c == '+' || c == '-' || c == '.') && starts_number(i_))) {
      consume_number();
      if (starts_ident(i_)) {
        std::string unit = consume_name();
        return Token{T::Dimension, unit};
      }
      if (i_ < s_.size() && s_[i_] == '%') {
        ++i_;
        return Token{T::Percentage};
      }
      return Token{T::Number};
    }
    if (starts_ident(i_)) {
      std::string name = consume_name();
      if (i_ < s_.size() && s_[i_] == '(') {
        ++i_;
        return Token{T::Function, name};
      }
      return Token{T::Ident, name};
    }
    if (c == '@') return tl::unexpected(std::string("unexpected \"@\""));
    if (s_.substr(i_, 4) == "<!--" || s_.substr(i_, 3) == "-->") return tl::unexpected(std::string("unexpected comment marker"));
    if (s_.substr(i_, 2) == "/*") return tl::unexpected(std::string("comments are not allowed"));
    if (c == '\\') return tl::unexpected(std::string("invalid escape"));
    ++i_;
    switch (c) {
      case ':': return Token{T::Colon};
      case ',': return Token{T::Comma};
      case '[': return Token{T::LBracket};
      case ']': return Token{T::RBracket};
      case '(': return Token{T::LParen};
      case ')': return Token{T::RParen};
      default: {
        // A non-ASCII byte always starts a name, so c is ASCII here.
        return Token{T::Delim, std::string(1, c)};
      }
    }
  }
  bool starts_number(std::size_t at) const {
    char c = s_[at];
    if (c == '+' || c == '-') {
      if (at + 1 < s_.size() && is_digit(s_[at + 1])) return true;
      return at + 2 < s_.size() && s_[at + 1] == '.' && is_digit(s_[at + 2]);
    }
    if (c == '.') return at + 1 < s_.size() && is_digit(s_[at + 1]);
    return is_digit(c);
  }
  void consume_number() {
    if (s_[i_] == '+' || s_[i_] == '-') ++i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (i_ + 1 < s_.size() && s_[i_] == '.' && is_digit(s_[i_ + 1])) {
      ++i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    if (i_ + 1 < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && is_digit(s_[j])) {
        i_ = j;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

constexpr std::array kPseudoClasses = {
    "active", "any-link", "checked", "disabled", "empty", "enabled", "first-child",
    "first-of-type", "focus", "hover", "last-child", "last-of-type", "link", "only-child",
    "only-of-type", "optional", "placeholder-shown", "required", "root", "scope", "target",
    "visited",
};
// Pseudo-classes the engine takes but answers wrongly (:read-write takes
// checkboxes, :valid and :default match nothing): refused, not answered.
constexpr std::array kUnmatchedPseudoClasses = {
    "default", "in-range", "indeterminate", "invalid", "out-of-range", "read-only", "read-write", "valid",
};
// The engine's :enabled takes every element that is not disabled, html and
// body included: only form controls can be enabled.
constexpr std::string_view kEnabled = "enabled:matches(button, input, select, textarea, optgroup, option, fieldset)";
constexpr std::array kPseudoElements = {
    "after", "backdrop", "before", "first-letter", "first-line", "marker", "placeholder", "selection",
};
// The attributes of HTML elements whose values selectors match ignoring
// ASCII case (the HTML standard's list); all others match exactly.
constexpr std::array kCaseInsensitiveAttributes = {
    "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear",
    "codetype", "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype",
    "face", "frame", "hreflang", "http-equiv", "lang", "language", "link", "media", "method",
    "multiple", "nohref", "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules",
    "scope", "scrolling", "selected", "shape", "target", "text", "type", "valign", "valuetype",
    "vlink",
};
constexpr std::array kLegacyPseudoElements = {"after", "before", "first-letter", "first-line"};

template <std::size_t N>
bool one_of(const std::string& name, const std::array<const char*, N>& list) {
  for (const char* s : list)
    if (core::iequals_ascii(name, s)) return true;
  return false;
}

constexpr int kMaxNesting = 32;

class Checker {
 public:
  Checker(std::string_view text, std::vector<Token> toks) : text_(text), t_(std::move(toks)) {}

  tl::expected<std::string, std::string> run() {
    skip_ws();
    if (peek().type == T::End) return tl::unexpected(std::string("empty selector"));
    if (!selector_list(false, 0)) return tl::unexpected(error_);
    skip_ws();
    if (peek().type != T::End) {
      fail_at("unexpected ");
      return tl::unexpected(error_);
    }
    return out_ + std::string(text_.substr(copied_));
  }

 private:
  const Token& peek(std::size_t k = 0) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  void skip_ws() {
    while (peek().type == T::Ws) ++pos_;
  }
  bool fail(std::string msg) {
    error_ = std::move(msg);
    return false;
  }
  bool fail_at(std::string prefix) {
    const Token& tok = peek();
    if (tok.type == T::End) return fail("unexpected end of selector");
    return fail(prefix + "\"" + std::string(text_.substr(tok.begin, tok.end - tok.begin)) + "\"");
  }
  // Replaces the text of the token at index k in the engine's copy.
  void replace_token(std::size_t k, std::string_view with) {
    out_ += text_.substr(copied_, t_[k].begin - copied_);
    out_ += with;
    copied_ = t_[k].end;
  }

  // The value in quotes the engine reads as written, or nothing when it
  // holds both kinds of quote.
  static std::optional<std::string> quoted(const std::string& value) {
    if (value.find('"') == std::string::npos) return "\"" + value + "\"";
    if (value.find('\'') == std::string::npos) return "'" + value + "'";
    return std::nullopt;
  }

  // The engine reads no escapes in names: "#\31 23" it refuses and ".md\:flex"
  // it takes for the class "md\:flex", which no element has. An id or class
  // written with escapes goes to it as the exact attribute match it stands
  // for, from token `first` (the "." of a class) through token `name`.
  void exact_value_if_escaped(std::size_t first, std::size_t name, std::string_view match) {
    const Token& t = t_[name];
    if (text_.substr(t.begin, t.end - t.begin).find('\\') == std::string_view::npos) return;
    auto value = quoted(t.value);
    if (!value) return;
    if (first != name) replace_token(first, "");
    replace_token(name, "[" + std::string(match) + *value + " i]");  // " i": exactly, to this engine
  }

  // Whether the tokens from `from` to the current one are compound
  // selectors separated by commas: no combinator, nor white space joining
  // two compounds, outside nested brackets and parentheses.
  bool compounds_only(std::size_t from) const {
    int nested = 0;
    for (std::size_t k = from; k < pos_; ++k) {
      const T type = t_[k].type;
      if (type == T::LParen || type == T::Function || type == T::LBracket) {
        ++nested;
      } else if (type == T::RParen || type == T::RBracket) {
        --nested;
      } else if (nested == 0) {
        if (is_combinator(t_[k])) return false;
        if (type == T::Ws && k != from && k + 1 != pos_ && t_[k + 1].type != T::Comma && t_[k - 1].type != T::Comma)
          return false;
      }
    }
    return true;
  }

  // An attribute value as the engine reads it: in quotes, " i" when it is to
  // be compared exactly.
  std::string written_value(std::size_t k, bool exact) const {
    const Token& v = t_[k];
    std::string with = quoted(v.value).value_or(std::string(text_.substr(v.begin, v.end - v.begin)));
    if (exact) with += " i";
    return with;
  }

  bool selector_list(bool relative, int depth) {
    if (depth > kMaxNesting) return fail("selector nested too deeply");
    for (;;) {
      skip_ws();
      if (!complex(relative, depth)) return false;
      skip_ws();
      if (peek().type != T::Comma) return true;
      ++pos_;
    }
  }

  bool is_combinator(const Token& t) const {
    return t.type == T::Delim && (t.value == ">" || t.value == "+" || t.value == "~");
  }

  bool complex(bool relative, int depth) {
    if (relative && is_combinator(peek())) {
      replace_token(pos_, peek().value + " ");
      ++pos_;
      skip_ws();
    }
    bool ended_by_pseudo_element = false;
    if (!compound(depth, ended_by_pseudo_element)) return false;
    for (;;) {
      std::size_t save = pos_;
      bool ws = peek().type == T::Ws;
      skip_ws();
      bool comb = is_combinator(peek());
      if (comb) {
        // The engine misreads a combinator written without spaces ("a>b").
        replace_token(pos_, " " + peek().value + " ");
        ++pos_;
        skip_ws();
      } else if (!ws || !starts_compound(peek())) {
        pos_ = save;
        return true;
      }
      if (ended_by_pseudo_element) return fail("a pseudo-element must come last");
      if (!starts_compound(peek())) return fail_at("expected a selector after the combinator, got ");
      if (!compound(depth, ended_by_pseudo_element)) return false;
    }
  }

  bool starts_compound(const Token& t) const {
    switch (t.type) {
      case T::Ident:
      case T::Hash:
      case T::Colon:
      case T::LBracket: return true;
      case T::Delim: return t.value == "*" || t.value == "." || t.value == "|";
      default: return false;
    }
  }

  bool compound(int depth, bool& pseudo_element) {
    bool any = false;
    if (type_selector(any) == false) return false;
    for (;;) {
      const Token& t = peek();
      if (pseudo_element && t.type != T::Colon) break;
      if (t.type == T::Hash) {
        if (!t.hash_is_id) return fail_at("invalid id selector ");
        exact_value_if_escaped(pos_, pos_, "id=");
        ++pos_;
      } else if (t.type == T::Delim && t.value == ".") {
        ++pos_;
        if (peek().type != T::Ident) return fail_at("expected a class name, got ");
        exact_value_if_escaped(pos_ - 1, pos_, "class~=");
        ++pos_;
      } else if (t.type == T::LBracket) {
        if (!attribute()) return false;
      } else if (t.type == T::Colon) {
        if (pseudo_element) return fail("a pseudo-element must come last");
        if (!pseudo(depth, pseudo_element)) return false;
      } else {
        break;
      }
      any = true;
    }
    if (!any) return fail_at("expected a selector, got ");
    return true;
  }

  // Optional namespace prefix and element name or "*". Returns false on error.
  bool type_selector(bool& any) {
    const Token& a = peek();
    const Token& b = peek(1);
    bool a_name = a.type == T::Ident || (a.type == T::Delim && a.value == "*");
    if (a_name && b.type == T::Delim && b.value == "|" && !(peek(2).type == T::Delim && peek(2).value == "=")) {
      if (a.type == T::Ident) return fail("namespace prefixes are not supported");
      pos_ += 2;  // "*|"
      return element_name(any, true);
    }
    if (a.type == T::Delim && a.value == "|") {
      ++pos_;
      return element_name(any, true);
    }
    return element_name(any, false);
  }
  bool element_name(bool& any, bool required) {
    const Token& t = peek();
    if (t.type == T::Ident || (t.type == T::Delim && t.value == "*")) {
      ++pos_;
      any = true;
      return true;
    }
    if (required) return fail_at("expected an element name, got ");
    return true;
  }

  bool attribute() {
    ++pos_;  // [
    skip_ws();
    // Optional namespace prefix: "*|" or "|".
    if (peek().type == T::Delim && peek().value == "*" && peek(1).type == T::Delim && peek(1).value == "|") {
      pos_ += 2;
    } else if (peek().type == T::Delim && peek().value == "|" &&
               !(peek(1).type == T::Delim && peek(1).value == "=")) {
      ++pos_;
    } else if (peek().type == T::Ident && peek(1).type == T::Delim && peek(1).value == "|" &&
               !(peek(2).type == T::Delim && peek(2).value == "=")) {
      return fail("namespace prefixes are not supported");
    }
    if (peek().type != T::Ident) return fail_at("expected an attribute name, got ");
    const bool value_case_matters = !one_of(peek().value, kCaseInsensitiveAttributes);
    const std::string name = peek().value;
    // A name written with escapes ("data\-k") goes to the engine, which reads
    // none, as the name it stands for when that needs no escape. One that
    // needs it (xml\:lang) the engine cannot be given: it would match nothing.
    if (const Token& n = peek(); text_.substr(n.begin, n.end - n.begin).find('\\') != std::string_view::npos) {
      if (n.value.empty() || !is_name_start(static_cast<unsigned char>(n.value[0])) ||
          !std::all_of(n.value.begin(), n.value.end(), [](char c) { return is_name(c); }))
        return fail("an attribute name that needs an escape is not supported");
      replace_token(pos_, n.value);
    }
    ++pos_;
    skip_ws();
    if (peek().type == T::RBracket) {
      ++pos_;
      return true;
    }
    const Token& m = peek();
    if (m.type != T::Delim) return fail_at("expected an attribute matcher, got ");
    const std::size_t matcher_at = pos_;
    const bool affix = m.value == "^" || m.value == "$" || m.value == "*";
    if (m.value == "=") {
      ++pos_;
    } else if ((m.value == "~" || m.value == "|" || affix) && peek(1).type == T::Delim && peek(1).value == "=" &&
               peek(1).begin == m.end) {
      pos_ += 2;
    } else {
      return fail_at("expected an attribute matcher, got ");
    }
    skip_ws();
    if (peek().type != T::Ident && peek().type != T::String)
      return fail_at("expected an attribute value, got ");
    // [a^=""], [a$=""] and [a*=""] match nothing; the engine takes them for
    // any value of a. Given as two exact values, which no attribute has at
    // once.
    const bool matches_nothing = affix && peek().value.empty();
    if (matches_nothing) replace_token(matcher_at, "");
    // The engine compares values without case unless given the "i" flag,
    // with which it compares them exactly: the flag asks for what CSS means
    // by none, and none for what the "i" flag means. [title="Sale"] must not
    // match title="sale". The engine reads no escapes either: the value goes
    // to it unescaped, in quotes. Browsers take no "s" flag.
    const std::size_t value_at = pos_;
    ++pos_;
    skip_ws();
    const std::string never = "\"a\" i][" + name + "=\"b\" i";
    if (peek().type == T::Ident && core::iequals_ascii(peek().value, "i")) {
      replace_token(value_at, matches_nothing ? never : written_value(value_at, false));
      replace_token(pos_, "");
      ++pos_;
      skip_ws();
    } else {
      replace_token(value_at, matches_nothing ? never : written_value(value_at, value_case_matters));
    }
    if (peek().type == T::Ident && core::iequals_ascii(peek().value, "s"))
      return fail("the attribute case flag \"s\" is not supported");
    if (peek().type != T::RBracket) return fail_at("expected \"]\", got ");
    ++pos_;
    return true;
  }

  bool pseudo(int depth, bool& pseudo_element) {
    ++pos_;  // :
    if (peek().type == T::Colon) {
      ++pos_;
      if (peek().type != T::Ident || !one_of(peek().value, kPseudoElements))
        return fail_at("unknown pseudo-element ");
      ++pos_;
      pseudo_element = true;
      return true;
    }
    const Token& t = peek();
    if (t.type == T::Ident) {
      if (one_of(t.value, kLegacyPseudoElements)) {
        ++pos_;
        pseudo_element = true;
        return true;
      }
      if (one_of(t.value, kUnmatchedPseudoClasses)) return fail_at("unsupported pseudo-class ");
      if (!one_of(t.value, kPseudoClasses)) return fail_at("unknown pseudo-class ");
      if (core::iequals_ascii(t.value, "enabled")) {
        // Spelled out it is no simple selector, which is all :not() takes.
        if (in_not_ > 0) return fail("only simple selectors are supported inside :not()");
        replace_token(pos_, kEnabled);
      } else if (core::iequals_ascii(t.value, "scope")) {
        replace_token(pos_, "root");  // a match over the whole page has its root as the scope
      } else if (core::iequals_ascii(t.value, "link") && in_not_ == 0) {
        // The engine's :link also takes link elements. Nothing has been
        // visited, so every link is one :any-link takes, as it should (the
        // engine takes no :any-link inside :not()).
        replace_token(pos_, "any-link");
      }
      ++pos_;
      return true;
    }
    if (t.type != T::Function) return fail_at("expected a pseudo-class name, got ");
    std::string name = core::ascii_lowercase(t.value);
    std::size_t fn = pos_++;
    if (name == "not") {
      // The engine matches only compound selectors inside :not().
      std::size_t before = pos_;
      ++in_not_;
      const bool listed = selector_list(false, depth + 1);
      --in_not_;
      if (!listed) return false;
      if (!compounds_only(before)) return fail("only simple selectors are supported inside :not()");
    } else if (name == "is" || name == "where" || name == "matches") {
      // The engine answers a complex selector inside :matches() with the
      // wrong element (:is(nav a) takes the nav): it takes compound ones only.
      std::size_t before = pos_;
      if (name == "is" || name == "where") replace_token(fn, "matches(");
      if (!selector_list(false, depth + 1)) return false;
      if (!compounds_only(before)) return fail("only compound selectors are supported inside :" + name + "()");
    } else if (name == "has") {
      if (!selector_list(true, depth + 1)) return false;
    } else if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
      if (!an_plus_b()) return false;
    } else {
      --pos_;
      return fail_at("unknown pseudo-class ");
    }
    skip_ws();
    if (peek().type != T::RParen) return fail_at("expected \")\", got ");
    ++pos_;
    return true;
  }

  // The argument of :nth-child() and its kin: odd, even, B, An, An+B.
  bool an_plus_b() {
    skip_ws();
    std::size_t start = peek().begin;
    std::size_t end = start;
    while (peek().type != T::RParen && peek().type != T::End) {
      if (peek().type != T::Ws) end = peek().end;
      ++pos_;
    }
    std::string_view arg = text_.substr(start, end - start);
    // Drop white space around the sign between An and B, nowhere else.
    std::string a;
    std::size_t i = 0;
    auto ws = [&](std::size_t k) { return k < arg.size() && is_ws(arg[k]); };
    while (i < arg.size() && !is_ws(arg[i])) a.push_back(arg[i++]);
    while (ws(i)) ++i;
    if (i < arg.size()) {
      if (arg[i] != '+' && arg[i] != '-') return fail("invalid :nth-child() argument");
      if (a.empty() || (ascii_lower_back(a) != 'n')) return fail("invalid :nth-child() argument");
      a.push_back(arg[i++]);
      while (ws(i)) ++i;
      while (i < arg.size() && !is_ws(arg[i])) a.push_back(arg[i++]);
      if (i != arg.size()) return fail("invalid :nth-child() argument");
    }
    if (!valid_an_plus_b(core::ascii_lowercase(a))) return fail("invalid :nth-child() argument");
    return true;
  }
  static char ascii_lower_back(const std::string& s) { return core::ascii_lower(s.back()); }
  static bool valid_an_plus_b(const std::string& s) {
    if (s == "odd" || s == "even") return true;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    bool has_a_digits = i > digits;
    if (i == s.size()) return has_a_digits;  // B alone
    if (s[i] != 'n') return false;
    ++i;
    if (i == s.size()) return true;  // An
    if (s[i] != '+' && s[i] != '-') return false;
    ++i;
    std::size_t b = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i == s.size() && i > b;
  }

  std::string_view text_;
  std::vector<Token> t_;
  std::size_t pos_ = 0;
  std::string error_;
  std::string out_;
  int in_not_ = 0;  // :not() arguments being read
  std::size_t copied_ = 0;
};

}  // namespace

tl::expected<std::string, std::string> check_selector(std::string_view text) {
  auto toks = Tokenizer(text).run();
  if (!toks) return tl::unexpected(toks.error());
  return Checker(text, std::move(*toks)).run();
}

}  // namespace brinvalk::parse::html
