#pragma once
// Character classes and small byte helpers shared by the URL sources.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/percent_encoding.hpp"

namespace brinvalk::core {

inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline void append_percent_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

namespace url_detail {

constexpr bool one_of(std::string_view chars, unsigned char c) {
  for (char x : chars)
    if (static_cast<unsigned char>(x) == c) return true;
  return false;
}

constexpr bool in_set(unsigned char c, PercentEncodeSet set) {
  const bool c0 = c < 0x20 || c > 0x7E;
  const bool query = c0 || one_of(" \"#<>", c);
  const bool path = query || one_of("?^`{}", c);
  const bool userinfo = path || one_of("/:;=@[\\]^|", c);
  const bool component = userinfo || one_of("$%&+,", c);
  switch (set) {
    case PercentEncodeSet::C0Control: return c0;
    case PercentEncodeSet::Fragment: return c0 || one_of(" \"<>`", c);
    case PercentEncodeSet::Query: return query;
    case PercentEncodeSet::SpecialQuery: return query || c == '\'';
    case PercentEncodeSet::Path: return path;
    case PercentEncodeSet::Userinfo: return userinfo;
    case PercentEncodeSet::Component: return component;
    case PercentEncodeSet::FormUrlencoded: return component || one_of("!'()~", c);
  }
  return false;
}

// Byte classes for scanning a component: copied as is, percent-encoded, or
// ending the component.
enum ByteClass : std::uint8_t { kCopy = 0, kEncode = 1, kStop = 2 };
using ClassTable = std::array<std::uint8_t, 256>;

constexpr ClassTable class_table(PercentEncodeSet set, std::string_view stops) {
  ClassTable t{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    t[c] = one_of(stops, b) ? kStop : in_set(b, set) ? kEncode : kCopy;
  }
  return t;
}

// Appends in[p…] to `out` up to the first byte of class kStop, encoding the
// bytes of class kEncode; returns the index of that byte (or in.size()).
inline std::size_t encode_until(std::string& out, std::string_view in, std::size_t p, const ClassTable& table) {
  std::size_t run = p, i = p;
  for (; i < in.size(); ++i) {
    const std::uint8_t k = table[static_cast<unsigned char>(in[i])];
    if (k == kCopy) continue;
    if (k == kStop) break;
    out.append(in.data() + run, i - run);
    append_percent_byte(out, static_cast<unsigned char>(in[i]));
    run = i + 1;
  }
  out.append(in.data() + run, i - run);
  return i;
}

}  // namespace url_detail

}  // namespace brinvalk::core
