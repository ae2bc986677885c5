/*
 * Quotes text with its control characters escaped, tests a string's edges for Unicode white space
 * by decoding one character there, and hands finished messages to spdlog.
 */
#include "util.hpp"

#include <spdlog/spdlog.h>

namespace brinvalk::parse {

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t cp = core::utf8_next(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(cp));
          out += buf;
        } else if (cp == 0xFFFD && i == at + 1 && static_cast<unsigned char>(s[at]) != 0xEF) {
          // A real U+FFFD takes three bytes (EF BF BD), so one that consumed a single byte stands
          // for a byte that did not decode.
          out += "\\u{fffd}";
        } else {
          out.append(s.substr(at, i - at));
        }
    }
  }
  out += '"';
  return out;
}

bool starts_with_unicode_ws(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  return core::is_unicode_whitespace(core::utf8_next(s, i));
}

bool ends_with_unicode_ws(std::string_view s) {
  if (s.empty()) return false;
  // Steps back over at most three continuation bytes to a lead byte: for 61 C2 A0, b goes from 2
  // to 1.
  std::size_t b = s.size() - 1;
  while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && s.size() - b < 4) --b;
  std::size_t i = b;
  // The character must also reach the end: in 20 80 the space decodes, but i stops at 1 of 2,
  // giving false.
  return core::is_unicode_whitespace(core::utf8_next(s, i)) && i == s.size();
}

// The message is an argument, not the format, so braces in it stay literal.
void log_warning(const std::string& message) { spdlog::warn("{}", message); }
void log_error(const std::string& message) { spdlog::error("{}", message); }

}  // namespace brinvalk::parse
