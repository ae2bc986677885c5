#include "brinvalk/parse/css.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse {

namespace {

bool is_ident_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u >= 0x80;
}
bool is_css_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The end of a string whose opening quote is at i: after its closing quote,
// or at the line feed or end that stops it.
std::size_t string_end(const std::string& s, std::size_t i) {
  const char quote = s[i++];
  while (i < s.size() && s[i] != quote && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
  return i < s.size() && s[i] == quote ? i + 1 : std::min(i, s.size());
}

}  // namespace

void blank_css_comments(std::string& css) {
  if (css.find("/*") == std::string::npos) return;
  std::string out;
  out.reserve(css.size());
  std::size_t i = 0;
  const std::size_t n = css.size();
  while (i < n) {
    const char c = css[i];
    if (c == '"' || c == '\'') {
      const std::size_t e = string_end(css, i);
      out.append(css, i, e - i);
      i = e;
      continue;
    }
    if (c == '/' && i + 1 < n && css[i + 1] == '*') {
      const std::size_t e = css.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
      out += ' ';
      continue;
    }
    // An unquoted url( value runs to its ")", comment marks and all.
    if ((c == 'u' || c == 'U') && i + 4 <= n && core::iequals_ascii(std::string_view(css).substr(i, 4), "url(") &&
        (i == 0 || !is_ident_char(css[i - 1]))) {
      std::size_t j = i + 4;
      while (j < n && is_css_ws(css[j])) ++j;
      if (j < n && css[j] != '"' && css[j] != '\'') {
        const std::size_t close = css.find(')', j);
        j = close == std::string::npos ? n : close + 1;
      }
      out.append(css, i, j - i);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  css = std::move(out);
}

}  // namespace brinvalk::parse
