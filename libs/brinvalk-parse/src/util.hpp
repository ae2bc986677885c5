#pragma once
// Small text helpers of the parser.
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse {

// A text in double quotes with escapes, as warnings show user input.
std::string debug_quote(std::string_view s);

inline bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls f(word) for each maximal run without Unicode white space.
template <class F>
void for_each_word(std::string_view s, F&& f) {
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    unsigned char c = s[i];
    bool ws;
    if (c < 0x80) {
      ws = c == ' ' || (c >= 0x09 && c <= 0x0D);
      ++i;
    } else {
      ws = core::is_unicode_whitespace(core::utf8_next(s, i));
    }
    if (ws) {
      if (start != std::string_view::npos) f(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) f(s.substr(start));
}

bool starts_with_unicode_ws(std::string_view s);
bool ends_with_unicode_ws(std::string_view s);

// A pattern's warnings and the log: every warning of the parser goes here.
void log_warning(const std::string& message);
void log_error(const std::string& message);

}  // namespace brinvalk::parse

#include <fmt/format.h>

namespace brinvalk::parse {
template <class... A>
std::string fmt_message(fmt::format_string<A...> f, A&&... a) {
  return fmt::format(f, std::forward<A>(a)...);
}
}  // namespace brinvalk::parse
