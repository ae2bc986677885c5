/*
 * Scans CSS text once from left to right, without building tokens or a tree, and notes where link
 * texts lie in the raw bytes. The one state kept between steps is `pending`, set by @import: it
 * makes the next string a link, and a string, a url() or one of ; { } clears it. Escapes inside a
 * span are left undecoded.
 */
#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/html.hpp"

namespace brinvalk::mirror::css {

namespace {

bool is_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_ident(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u >= 0x80;
}

// Reads a string whose opening quote is at `i`; returns the content span and
// the position after the closing quote or the line feed that stopped it.
std::size_t read_string(std::string_view s, std::size_t i, std::size_t& content_start, std::size_t& content_end) {
  // A backslash skips the byte after it, so an escaped quote or line feed does not end the string;
  // a backslash as the last byte steps past the end, hence the clamp. For "a\"b" at 0 the content
  // is 1 to 5 and the result 6.
  const char quote = s[i];
  std::size_t j = i + 1;
  content_start = j;
  while (j < s.size() && s[j] != quote && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
  if (j > s.size()) j = s.size();
  content_end = j;
  return j < s.size() ? j + 1 : j;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> find_css_urls(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = s.size();
  bool pending = false;
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      std::size_t cs = 0, ce = 0;
      i = read_string(s, i, cs, ce);
      if (pending) out.emplace_back(cs, ce);
      pending = false;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      auto e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
      continue;
    }
    if (c == ';' || c == '{' || c == '}') {
      pending = false;
      ++i;
      continue;
    }
    if (c == '@') {
      std::size_t j = i + 1;
      while (j < n && is_ident(s[j])) ++j;
      if (core::iequals_ascii(s.substr(i + 1, j - i - 1), "import")) pending = true;
      i = j;
      continue;
    }
    // The look back at the previous byte keeps the end of a longer name, as in myurl(, from
    // matching.
    if ((c == 'u' || c == 'U') && i + 3 < n && s[i + 3] == '(' && core::iequals_ascii(s.substr(i, 3), "url") &&
        !(i > 0 && is_ident(s[i - 1]))) {
      std::size_t j = i + 4;
      while (j < n && is_ws(s[j])) ++j;
      if (j >= n) break;
      std::size_t cs = 0, ce = 0;
      if (s[j] == '"' || s[j] == '\'') {
        j = read_string(s, j, cs, ce);
        while (j < n && is_ws(s[j])) ++j;
        if (j < n && s[j] == ')') ++j;
      } else {
        cs = j;
        while (j < n && !is_ws(s[j]) && s[j] != ')') ++j;
        ce = j;
        auto close = s.find(')', j);
        j = close == std::string_view::npos ? n : close + 1;
      }
      if (ce > cs) out.emplace_back(cs, ce);
      pending = false;
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

}  // namespace brinvalk::mirror::css
