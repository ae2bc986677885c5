/*
 * Parses Chromium's JSON strictly first, and only when that fails rewrites the lone surrogate
 * escapes and parses once more, so ordinary messages pay for a single parse.
 */
#include "devtools/lone_surrogates.hpp"

namespace brinvalk::render::devtools {

namespace {

// The four hex digits of a \u escape whose "u" is at `u`.
bool escape_value(std::string_view text, std::size_t u, unsigned& value) {
  // The length is tested first, so `u` may lie past the end of the text.
  if (u + 5 > text.size() || text[u] != 'u') return false;
  value = 0;
  for (std::size_t k = u + 1; k < u + 5; ++k) {
    const char c = text[k];
    const unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                           : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                           : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                  : 16u;
    if (digit == 16) return false;
    value = value * 16 + digit;
  }
  return true;
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::string out;
  bool changed = false;
  // A backslash only ever stands inside a string, and starts an escape.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    unsigned high = 0, low = 0;
    if (escape_value(text, i + 1, high) && high >= 0xD800 && high <= 0xDFFF) {
      if (high <= 0xDBFF && i + 6 < text.size() && text[i + 6] == '\\' && escape_value(text, i + 7, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out.append("\\uFFFD");
        i += 6;
        changed = true;
      }
      continue;
    }
    out.push_back(text[i++]);
    if (i < text.size()) out.push_back(text[i++]);
  }
  if (!changed) return std::nullopt;
  return out;
}

core::json::Result<core::json::Value> parse_chromium_json(std::string_view text) {
  auto value = core::json::parse(text);
  // With nothing to mend, the first parse's error is returned.
  if (!value)
    if (auto mended = mend_lone_surrogates(text)) return core::json::parse(*mended);
  return value;
}

}  // namespace brinvalk::render::devtools
