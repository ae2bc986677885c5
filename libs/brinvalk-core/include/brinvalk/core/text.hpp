#pragma once
// Small text helpers shared by every library: UTF-8 stepping and repair,
// Unicode White_Space trimming, ASCII case folding and full lower-casing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::core {

// Decodes one code point at s[i], advancing i. Invalid bytes give U+FFFD and
// advance by one byte.
char32_t utf8_next(std::string_view s, std::size_t& i);
void utf8_append(std::string& out, char32_t cp);
// The character a numeric character reference names, from its body between
// "&" and ";" ("#8211", "#x2019", "#+65"), when that is a Unicode scalar value.
std::optional<char32_t> numeric_reference(std::string_view body);
// Where the HTML comment whose "<!--" stands at `open` ends, as browsers
// read it: just past its "-->" or "--!>", or npos when it never ends. The
// dashes of "<!--" may be those of "-->": "<!-->" and "<!--->" are whole.
std::size_t html_comment_end(std::string_view s, std::size_t open);
bool is_valid_utf8(std::string_view s);
// The text with each run of bytes above 0x7F, and of percent-escapes of such
// bytes, replaced by one U+FFFD: what every ASCII-compatible reading of the
// same bytes has in common ("Caf\u00e9", "Caf\u00c3\u00a9" and "Caf%C3%A9"
// all give "Caf\uFFFD").
std::string ascii_skeleton(std::string_view text);
// The bytes as UTF-8, each byte that starts no valid sequence replaced by
// U+FFFD (as utf8_next reads them).
std::string lossy_utf8(std::string_view bytes);
// UTF-16 code units, little- or big-endian, as UTF-8; an unpaired surrogate
// and an odd last byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);
// Bytes that begin with a UTF-16 byte-order mark (as spreadsheet programs
// save "Unicode text") as UTF-8 without the mark; none without such a mark.
std::optional<std::string> utf16_text_by_bom(std::string_view bytes);

// lossy_utf8 of bytes that come in pieces: a sequence cut at the end of a
// piece waits for the next, so the pieces decode as their whole would.
class LossyUtf8Stream {
 public:
  std::string decode(std::string_view piece);
  // What the last piece left undecided.
  std::string finish();

 private:
  std::string held_;
};

// Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);
std::string_view trim_unicode_ws(std::string_view s);
// The pieces of a text between runs of Unicode white space.
std::vector<std::string_view> unicode_ws_words(std::string_view s);
std::string_view trim_ascii_ws(std::string_view s);

// The value of a hexadecimal digit, -1 for any other character.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
std::string ascii_lowercase(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

// Full Unicode lower-casing (root locale); ASCII lower-casing should ICU fail.
std::string utf8_lowercase(std::string_view s);
// Full Unicode upper-casing (root locale, "straße" -> "STRASSE"); ASCII
// upper-casing should ICU fail.
std::string utf8_uppercase(std::string_view s);

}  // namespace brinvalk::core
