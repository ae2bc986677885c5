// The two byte scans over a page's source that run before tree building.
#include <array>
#include <cstring>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/parse.hpp"

namespace brinvalk::parse {

namespace {

// A byte that continues a word for the purpose of a tag name's end: ASCII
// letters, digits, "_", and any non-ASCII byte (letters beyond ASCII).
inline bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Containers, and the formatting elements that HTML tree building keeps
// open (and reopens) when they are never closed.
constexpr std::array<std::string_view, 29> kNestingNames = {
    "div", "span", "section", "article", "ul", "ol", "table", "blockquote", "form", "font", "center", "main",
    "aside", "nav", "header", "footer", "a", "b", "big", "code", "em", "i", "nobr", "s", "small", "strike",
    "strong", "tt", "u",
};

// Every name starts with one of these letters.
bool may_start_nesting_name(char c) {
  switch (core::ascii_lower(c)) {
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'h': case 'i': case 'm':
    case 'n': case 'o': case 's': case 't': case 'u': return true;
    default: return false;
  }
}

bool is_nesting_name(std::string_view name) {
  if (name.size() > 10 || !may_start_nesting_name(name[0])) return false;
  char lower[10];
  for (std::size_t i = 0; i < name.size(); ++i) lower[i] = core::ascii_lower(name[i]);
  std::string_view l(lower, name.size());
  for (auto n : kNestingNames)
    if (n.size() == l.size() && n[0] == l[0] && n == l) return true;
  return false;
}

bool istarts(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && core::iequals_ascii(s.substr(at, prefix.size()), prefix);
}

bool ws_at(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return false;
  std::size_t j = i;
  if (!core::is_unicode_whitespace(core::utf8_next(s, j))) return false;
  i = j;
  return true;
}

// End of the first "</name" + white space + ">" at or after `from`, or npos.
std::size_t find_end_tag(std::string_view s, std::size_t from, std::string_view name) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const void* lt = std::memchr(s.data() + i, '<', s.size() - i);
    if (!lt) return std::string_view::npos;
    i = std::size_t(static_cast<const char*>(lt) - s.data());
    if (s.size() - i < 2 + name.size() || s[i + 1] != '/' || !istarts(s, i + 2, name)) continue;
    std::size_t j = i + 2 + name.size();
    while (ws_at(s, j)) {
    }
    if (j < s.size() && s[j] == '>') return j + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t nesting_cut(std::string_view s) {
  std::size_t depth = 0;
  const char* base = s.data();
  std::size_t i = 0;
  while (i < s.size()) {
    const void* lt = std::memchr(base + i, '<', s.size() - i);
    if (!lt) break;
    std::size_t at = std::size_t(static_cast<const char*>(lt) - base);
    std::size_t j = at + 1;
    bool end_tag = j < s.size() && s[j] == '/';
    if (end_tag) ++j;
    std::size_t name_start = j;
    i = at + 1;
    if (j == s.size() || !may_start_nesting_name(s[j])) continue;
    while (j < s.size() && word_byte(static_cast<unsigned char>(s[j]))) ++j;
    if (j == name_start || !is_nesting_name(s.substr(name_start, j - name_start))) continue;
    i = j;
    if (end_tag) {
      if (depth > 0) --depth;
    } else if (++depth > kMaxNesting) {
      return at;
    }
  }
  return std::string_view::npos;
}

HeadBodyCount count_head_body_tags(std::string_view s) {
  HeadBodyCount out;
  const char* base = s.data();
  std::size_t i = 0;
  while (i < s.size()) {
    const void* lt = std::memchr(base + i, '<', s.size() - i);
    if (!lt) break;
    std::size_t at = std::size_t(static_cast<const char*>(lt) - base);
    i = at + 1;
    // Only "<!--", "<script", "<style", "<head" and "<body" matter.
    if (at + 1 < s.size()) {
      char c = core::ascii_lower(s[at + 1]);
      if (c != '!' && c != 's' && c != 'h' && c != 'b') continue;
    }
    if (s.compare(at, 4, "<!--") == 0) {
      auto end = s.find("-->", at + 4);
      if (end != std::string_view::npos) i = end + 3;
      continue;
    }
    bool matched = false;
    for (std::string_view raw : {std::string_view("script"), std::string_view("style")}) {
      std::size_t after = at + 1 + raw.size();
      if (!istarts(s, at + 1, raw) || (after < s.size() && word_byte(static_cast<unsigned char>(s[after])))) continue;
      auto end = find_end_tag(s, after, raw);
      if (end != std::string_view::npos) {
        i = end;
        matched = true;
      }
      break;
    }
    if (matched) continue;
    for (std::string_view name : {std::string_view("head"), std::string_view("body")}) {
      std::size_t after = at + 1 + name.size();
      if (!istarts(s, at + 1, name) || after >= s.size()) continue;
      std::size_t k = after;
      if (s[after] == '>' || s[after] == '/' || ws_at(s, k)) {
        ++(name == "head" ? out.head : out.body);
        i = s[after] == '>' || s[after] == '/' ? after + 1 : k;
      }
      break;
    }
  }
  return out;
}

}  // namespace brinvalk::parse
