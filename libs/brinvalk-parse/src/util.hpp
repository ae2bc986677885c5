#pragma once
// Small text helpers of the parser.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::parse {

// A text in double quotes with escapes, as warnings show user input.
std::string debug_quote(std::string_view s);

// The largest character boundary of s at or before `at` (at most s.size()).
inline std::size_t utf8_floor(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

inline bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The offset of the first byte from `from` that is below 0x21 or above 0x7F
// (ASCII white space and control characters, or a byte of a non-ASCII
// character), else s.size(): eight bytes at a time. In each word the lowest
// flagged byte is exact (a borrow only runs up from a flagged byte).
inline std::size_t find_space_or_high(std::string_view s, std::size_t from) {
  const std::size_t n = s.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t flagged = ((w - 0x2121212121212121ull) | w) & 0x8080808080808080ull;
    if (flagged) return i + static_cast<std::size_t>(__builtin_ctzll(flagged) >> 3);
  }
  while (i < n && static_cast<unsigned char>(s[i]) - 0x21u < 0x5Fu) ++i;
  return i;
}

// Calls f(word) for each maximal run without Unicode white space.
template <class F>
void for_each_word(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  auto ascii_ws = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  // Whether the character at i is white space; moves i past it if so (ws)
  // or if not (!ws).
  auto step = [&](std::size_t& i, bool ws) {
    if (p[i] < 0x80) {
      if (ascii_ws(p[i]) != ws) return false;
      ++i;
      return true;
    }
    std::size_t j = i;
    if (core::is_unicode_whitespace(core::utf8_next(s, j)) != ws) return false;
    i = j;
    return true;
  };
  std::size_t i = 0;
  while (i < n) {
    while (i < n && step(i, true)) {
    }
    if (i == n) break;
    const std::size_t start = i;
    // Printable ASCII is never white space: skipped by the word.
    for (;;) {
      i = find_space_or_high(s, i);
      if (i == n || !step(i, false)) break;
    }
    f(s.substr(start, i - start));
  }
}

// The end of the run of ASCII bytes that starts at `from`.
inline std::size_t ascii_run_end(std::string_view s, std::size_t from) {
  const std::size_t n = s.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {  // eight bytes at a time
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The code points of valid UTF-8: its bytes less the continuation bytes
// (10xxxxxx), counted eight at a time.
inline std::size_t code_points(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t continuation = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // The top bit of each byte whose top bit is set and whose next is clear.
    const std::uint64_t marks = w & ~(w << 1) & 0x8080808080808080ull;
    continuation += static_cast<std::size_t>(((marks >> 7) * 0x0101010101010101ull) >> 56);
  }
  for (; i < n; ++i) continuation += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return n - continuation;
}

// Whether a style attribute's value hides its element (display:none or
// visibility:hidden, white space and letter case aside).
bool hides_by_style(std::string_view style);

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
