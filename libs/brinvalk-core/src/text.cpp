/*
 * Decodes, checks, repairs and trims text held as UTF-8, and converts UTF-16 and numeric character
 * references into it. Most of the Unicode work rests on utf8_next, which reads one code point and
 * moves the caller's index, and on utf8_append, which writes one. Malformed input is not an error
 * for the decoder: it yields U+FFFD and moves on by one byte, and the validity check, the lossy
 * conversion and the word splitter all build on that step.
 */
#include "brinvalk/core/text.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace brinvalk::core {

// Needs i < s.size(). A bad sequence uses up only its first byte, so a valid character right after
// a broken one is still read, and the index advances on every call, which lets callers loop on it.
char32_t utf8_next(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum of 0x80 for two bytes), values
  // past U+10FFFF and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Expects `open` at the "<" of "<!--" and returns the index just past the comment, or npos when it
// is not closed. Searching from open + 2 lets the opening dashes serve as the closing ones:
// "<!-->" at 0 ends at 5.
std::size_t html_comment_end(std::string_view s, std::size_t open) {
  constexpr auto npos = std::string_view::npos;
  const auto close = s.find("-->", open + 2);
  // "--!>" is looked for only up to that "-->": a search to the end of the
  // page for each of its comments grew with the square of the page.
  const auto bang = (close == npos ? s : s.substr(0, close + 3)).find("--!>", open + 4);
  if (bang != npos) return bang + 4;
  return close == npos ? npos : close + 3;
}

// Takes the body between "&" and ";": "#65" and "#x41" both give U+0041. One plus sign before the
// digits is accepted.
std::optional<char32_t> numeric_reference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  std::string_view digits = body.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * std::uint64_t(base) + std::uint64_t(d);
    // Checked after each digit, so v stays small and a long run of digits cannot overflow it.
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return char32_t(v);
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Stored texts are mostly ASCII: eight bytes at a time while no byte has
    // its top bit set.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t before = i;
    char32_t cp = utf8_next(s, i);
    // A real U+FFFD in the text takes three bytes; only a decoding failure returns it after a
    // single byte.
    if (cp == 0xFFFD && i == before + 1) return false;
  }
  return true;
}

// Replaces each run of non-ASCII bytes, raw or percent-encoded, with one U+FFFD, so "caf%C3%A9"
// and the same word in raw UTF-8 give the same result. Escapes below %80 are copied as they stand.
std::string ascii_skeleton(std::string_view text) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    if (static_cast<unsigned char>(text[i]) >= 0x80) n = 1;
    else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2]) && text[i + 1] >= '8')
      n = 3;  // %80 to %FF
    if (n == 0) {
      out.push_back(text[i++]);
      in_run = false;
      continue;
    }
    if (!in_run) out += "\xEF\xBF\xBD";
    in_run = true;
    i += n;
  }
  return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint16_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A surrogate without its
        // partner falls through to U+FFFD, and so does an odd last byte after the loop.
        utf8_append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    utf8_append(out, u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : char32_t(u));
  }
  if (i < bytes.size()) utf8_append(out, 0xFFFD);
  return out;
}

std::optional<std::string> utf16_text_by_bom(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true);
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) utf8_append(out, utf8_next(bytes, i));
  return out;
}

namespace {

// Bytes at the end that begin a sequence not complete yet.
std::size_t open_tail(std::string_view s) {
  // A sequence has at most four bytes, so an unfinished one has at most three. For a text ending
  // in E2 82, the lead byte is found at back = 2, needs 3 bytes, and 2 are held.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return len > back ? back : 0;
  }
  return 0;
}

}  // namespace

// Puts the bytes held from the last call before the new piece, so a character split across pieces
// is decoded whole. `joined` must outlive `piece`, which then points into it.
std::string LossyUtf8Stream::decode(std::string_view piece) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_) + std::string(piece);
    held_.clear();
    piece = joined;
  }
  const std::size_t tail = open_tail(piece);
  std::string out = lossy_utf8(piece.substr(0, piece.size() - tail));
  held_.assign(piece.substr(piece.size() - tail));
  return out;
}

// Call it after the last piece: bytes still held can no longer be completed and come out as
// U+FFFD.
std::string LossyUtf8Stream::finish() {
  std::string out = lossy_utf8(held_);
  held_.clear();
  return out;
}

bool is_unicode_whitespace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

// The views point into s, so its storage must outlive them.
std::vector<std::string_view> unicode_ws_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    const std::size_t at = i;
    const bool ws = is_unicode_whitespace(utf8_next(s, i));
    if (ws && in_word) words.push_back(s.substr(start, at - start));
    if (!ws && !in_word) start = at;
    in_word = !ws;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::string_view trim_unicode_ws(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t i = start;
    if (!is_unicode_whitespace(utf8_next(s, i))) break;
    start = i;
  }
  std::size_t end = s.size();
  while (end > start) {
    // step back to the start of the previous code point
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t i = b;
    // The decoded character must end exactly at `end`; stray continuation bytes after a space fail
    // this and stay in the text.
    if (!is_unicode_whitespace(utf8_next(s, i)) || i != end) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string_view trim_ascii_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace brinvalk::core
