/*
 * Turns free text into strings fit for file names, XML names and sheet names, and measures, cuts
 * and cleans UTF-8 text. The sanitizers share replace_chars and differ just in the predicate that
 * says which code points stay. None of them limits the length or makes names unique: take_chars
 * and piece_end shorten, and insert_name tells whether a name was taken before. No state is kept
 * between calls.
 */
#include "brinvalk/export/names.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::exports {

namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_letter_or_number(char32_t c) {
  if (is_ascii_alnum(c)) return true;
  // The bounds 0xAA and 0xB2 are the first non-ASCII letter and the first non-ASCII number, so
  // lower code points skip the ICU lookups.
  if (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  if (c < 0xB2) return false;
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// NameChar of XML 1.0 (fifth edition), colon excluded.
bool xml_name_char(char32_t c) {
  return xml_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Works by code point, not by byte: a rejected two-byte character becomes one underscore, not two.
template <class Keep>
std::string replace_chars(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = core::utf8_next(text, i);
    if (keep(c))
      out.append(text.substr(start, i - start));
    else
      out += '_';
  }
  return out;
}

}  // namespace

bool xml_name_start_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

std::string xml_name_chars(std::string_view text) {
  return replace_chars(text, [](char32_t c) {
    // Both tests are needed: U+00B2 counts as a number but is no XML name character, so it becomes
    // an underscore. The first character gets no special check, so the result may start with a
    // digit, which xml_name_start_char rejects.
    return (c == '-' || c == '.' || c == '_' || is_letter_or_number(c)) && xml_name_char(c);
  });
}

std::string sanitize_file_name(std::string_view text) {
  return replace_chars(text, [](char32_t c) { return c == '-' || c == '.' || c == '_' || is_letter_or_number(c); });
}

std::string sanitize_ascii_file_name(std::string_view text) {
  // An underscore fails this test but is replaced by an underscore, so it comes out unchanged.
  return replace_chars(text, [](char32_t c) { return c == '-' || c == '.' || is_ascii_alnum(c); });
}

std::string sheet_name_chars(std::string_view text) {
  return replace_chars(text, [](char32_t c) {
    switch (c) {
      case '*': case '/': case ':': case '?': case '[': case '\\': case ']': return false;
      default: return !(c <= 0x1F || (c >= 0x7F && c <= 0x9F));
    }
  });
}

// n counts code points, so no character is split: two from "née" gives "né", three bytes.
std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) core::utf8_next(text, i);
  return std::string(text.substr(0, i));
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that start a character; continuation bytes have the form 10xxxxxx.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t piece_end(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  // The text is longer than max_bytes here, so text[end] can be read. In "abc€" with max_bytes 4,
  // that byte is inside the euro sign, and the end moves back to 3.
  std::size_t end = max_bytes;
  while (end > max_bytes - 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string strip_xml_invalid_chars(std::string_view text) {
  auto bad = [](char32_t c) {
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
  };
  std::size_t i = 0;
  // Text that is valid and holds no forbidden character is returned as it is; the rebuild below
  // runs just for the rest.
  bool clean = core::is_valid_utf8(text);
  while (clean && i < text.size()) {
    if (bad(core::utf8_next(text, i))) {
      clean = false;
      break;
    }
  }
  if (clean) return std::string(text);
  std::string out;
  out.reserve(text.size());
  i = 0;
  while (i < text.size()) {
    // Re-encoding also replaces invalid UTF-8 with U+FFFD.
    char32_t c = core::utf8_next(text, i);
    if (!bad(c)) core::utf8_append(out, c);
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  // The root locale keeps the result the same on any machine; Turkish rules would lower "I" to a
  // dotless i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool insert_name(std::unordered_set<std::string>& names, const std::string& name) {
  // True means the name was already there, the reverse of what the set's insert reports.
  return !names.insert(name).second;
}

}  // namespace brinvalk::exports
