#pragma once
// Scanning rules the pretty printer and the source view share.
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse::pretty {

inline bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool html_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first ">" after `from` that lies outside a quoted attribute value; a
// quote opens a value when the nearest earlier non-white-space character is
// "=". npos when there is none.
inline std::size_t tag_end(std::string_view s, std::size_t from) {
  char last = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if ((c == '"' || c == '\'') && last == '=') {
      auto close = s.find(c, i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close;
      last = c;
      continue;
    }
    if (c == '>') return i;
    if (!html_ws(c)) last = c;
  }
  return std::string_view::npos;
}

// The run of ASCII letters, digits and "-" at `at`, lower-cased.
inline std::string tag_name_at(std::string_view s, std::size_t at) {
  std::string name;
  while (at < s.size() && (ascii_alpha(s[at]) || (s[at] >= '0' && s[at] <= '9') || s[at] == '-'))
    name.push_back(core::ascii_lower(s[at++]));
  return name;
}

// First case-insensitive occurrence of "</" + name at or after `from`.
inline std::size_t find_end_tag_ci(std::string_view lowered, std::size_t from, std::string_view name) {
  std::string needle = "</";
  needle += name;
  return lowered.find(needle, from);
}

}  // namespace brinvalk::parse::pretty
