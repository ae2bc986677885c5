/*
 * Holds small text helpers for the mirror: URL keys, shell-style glob matching and quoting with
 * escapes. Both glob functions first turn pattern and text into code points, lower-cased on
 * request, so that "?" and a range in brackets act on a whole character and not on a byte.
 * glob_match_chars then walks the two and asks match_one about everything but a star.
 */
#include "brinvalk/mirror/util.hpp"

#include "brinvalk/core/text.hpp"
#include "unicode_case.hpp"

namespace brinvalk::mirror::util {

std::string url_without_fragment(const core::Url& url) {
  auto href = url.href();
  // For "/p#top" this cuts 3 + 1 characters, the 1 being the "#", which goes even when the
  // fragment is empty.
  if (auto frag = url.fragment()) return std::string(href.substr(0, href.size() - frag->size() - 1));
  return std::string(href);
}

std::string url_host_lower(const core::Url& url) {
  std::string key = core::ascii_lowercase(url.hostname());
  if (auto port = url.port()) key += ":" + std::to_string(*port);
  return key;
}

namespace {

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(core::utf8_next(s, i));
  return out;
}

// Whether pattern element at p[pi] matches ch; `next` is the index after it.
bool match_one(std::u32string_view p, std::size_t pi, char32_t ch, bool path_mode, std::size_t& next) {
  char32_t c = p[pi];
  if (c == U'?') {
    next = pi + 1;
    return !(path_mode && ch == U'/');
  }
  if (c == U'\\') {
    // A backslash takes the next character literally; at the end of the pattern it stands for
    // itself.
    if (pi + 1 < p.size()) {
      next = pi + 2;
      return ch == p[pi + 1];
    }
    next = pi + 1;
    return ch == U'\\';
  }
  if (c == U'[') {
    std::size_t j = pi + 1, n = p.size();
    bool negate = false;
    if (j < n && (p[j] == U'!' || p[j] == U'^')) {
      negate = true;
      ++j;
    }
    bool matched = false, first = true, closed = false;
    while (j < n) {
      // A "]" right after the opening is a member of the set, so "[]a]" matches "]" or "a".
      if (!first && p[j] == U']') {
        closed = true;
        break;
      }
      first = false;
      char32_t lo = p[j];
      // A "-" just before the closing bracket makes no range: "[a-]" matches "a" or "-".
      if (j + 2 < n && p[j + 1] == U'-' && p[j + 2] != U']') {
        if (ch >= lo && ch <= p[j + 2]) matched = true;
        j += 3;
      } else {
        if (ch == lo) matched = true;
        ++j;
      }
    }
    if (!closed) {  // a lone "[" is literal
      next = pi + 1;
      return ch == U'[';
    }
    next = j + 1;
    if (negate) matched = !matched;
    // In path mode no bracket set takes a "/", not even "[!a]".
    return matched && !(path_mode && ch == U'/');
  }
  next = pi + 1;
  return ch == c;
}

std::u32string glob_chars(std::string_view text, bool fold_case) {
  return fold_case ? to_chars(detail::unicode_lower(text)) : to_chars(text);
}

bool glob_match_chars(std::u32string_view p, std::u32string_view t, bool path_mode) {
  constexpr std::size_t kNone = std::size_t(-1);
  std::size_t pi = 0, ti = 0, star_p = kNone, star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      if (p[pi] == U'*') {
        while (pi < p.size() && p[pi] == U'*') ++pi;
        star_p = pi;
        star_t = ti;
        continue;
      }
      std::size_t next = 0;
      if (match_one(p, pi, t[ti], path_mode, next)) {
        pi = next;
        ++ti;
        continue;
      }
    }
    if (star_p == kNone) return false;
    if (path_mode && t[star_t] == U'/') return false;  // a star never takes a "/"
    // The last star takes one more character and the pattern resumes behind it: for "a*c" on
    // "abbc" it grows twice until "c" fits.
    ti = ++star_t;
    pi = star_p;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool fold_case, bool path_mode) {
  return glob_match_chars(glob_chars(pattern, fold_case), glob_chars(text, fold_case), path_mode);
}

bool glob_match_folders(std::string_view pattern, std::string_view directory, bool fold_case) {
  const auto p = glob_chars(pattern, fold_case);
  // Folded whole, then cut: a '/' ends every case context, so each cut is
  // what folding the shorter text alone gives.
  const auto whole = glob_chars(directory, fold_case);
  // For "a/b/c" this tries "a/b/c", "a/b" and "a", so a pattern that fits a parent folder is
  // enough.
  for (std::u32string_view d = whole;;) {
    if (glob_match_chars(p, d, true)) return true;
    const auto slash = d.rfind(U'/');
    if (slash == std::u32string_view::npos || slash == 0) return false;
    d = d.substr(0, slash);
  }
}

std::string quoted_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u{";
          if (u >= 16) out += kHex[u >> 4];
          out += kHex[u & 15];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace brinvalk::mirror::util
