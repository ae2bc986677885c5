/*
 * Turns a hide pattern, written either as a simple wildcard or as a regular expression, into RE2
 * syntax and tells whether the result compiles.
 */
#include "brinvalk/core/config/hide_patterns.hpp"

#include "brinvalk/core/regex.hpp"

namespace brinvalk::core {
namespace {

constexpr std::string_view kRegexSyntax = "^$()[]{}|+\\";

std::string wildcard_to_regex(std::string_view glob) {
  std::string out;
  out.reserve(glob.size() * 2);
  for (char c : glob) {
    if (c == '*') {
      out += ".*";
    } else if (c == '?') {
      out += '.';
    } else {
      // Quoting makes other characters literal, so "*.pdf" becomes ".*\.pdf".
      out += re2::RE2::QuoteMeta(re2::StringPiece(&c, 1));
    }
  }
  return out;
}

}  // namespace

std::string hide_pattern_regex(std::string_view text) {
  // A dot does not count as regex syntax, but one "^" or "$" makes the whole text a regex.
  const bool wildcard =
      text.find_first_of("*?") != std::string_view::npos && text.find_first_of(kRegexSyntax) == std::string_view::npos;
  return wildcard ? wildcard_to_regex(text) : to_re2_syntax(text);
}

bool hide_pattern_compiles(std::string_view text) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return re2::RE2(hide_pattern_regex(text), options).ok();
}

}  // namespace brinvalk::core
