#pragma once
// Scanning rules the pretty printer and the source view share.
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse::pretty {

inline bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool html_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first ">" after `from` that lies outside a quoted attribute value; a
// quote opens a value when the nearest earlier non-white-space character is
// "=". npos when there is none. One finder serves the tags of one text in
// order: where a search ran to the end without a ">", the positions it
// passed outside quotes are remembered, and a later search that reaches one
// ends there, as its way on is the same. Without that a text of "<a" after
// "<a" searched the whole rest once per "<" (200,000 took half a minute).
class TagEndFinder {
 public:
  explicit TagEndFinder(std::string_view s) : s_(s) {}

  std::size_t operator()(std::size_t from) {
    const std::size_t end = search(from, false);
    if (end == std::string_view::npos) {
      if (dead_.empty()) dead_.assign(s_.size(), false);
      search(from, true);
    }
    return end;
  }

 private:
  std::size_t search(std::size_t from, bool mark) {
    char last = 0;
    for (std::size_t i = from; i < s_.size(); ++i) {
      if (!dead_.empty() && dead_[i]) return std::string_view::npos;
      if (mark) dead_[i] = true;
      const char c = s_[i];
      if ((c == '"' || c == '\'') && last == '=') {
        const auto close = s_.find(c, i + 1);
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

  std::string_view s_;
  std::vector<bool> dead_;  // a search outside quotes here finds no ">"
};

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
