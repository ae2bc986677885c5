#pragma once
// Character-level cleaning of texts that become file names, sheet names, XML
// names and XML text. Every operation works on characters, never bytes: a
// replaced character becomes one "_", limits count characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brinvalk::exports {

// Unicode letters and numbers (Alphabetic; Nd, Nl, No), "-", "." and "_"
// stay; every other character becomes "_".
std::string sanitize_file_name(std::string_view text);
// As sanitize_file_name, but only characters XML 1.0 allows in a name stay
// ("²", "µ" or "½" are letters or numbers that it does not allow).
std::string xml_name_chars(std::string_view text);
// Whether an XML name may start with the character (colon excluded).
bool xml_name_start_char(char32_t c);
// Only ASCII letters, digits, "-" and "." stay.
std::string sanitize_ascii_file_name(std::string_view text);
// "*", "/", ":", "?", "[", "\", "]" and control characters become "_".
std::string sheet_name_chars(std::string_view text);
// The first n characters.
std::string take_chars(std::string_view text, std::size_t n);
std::size_t char_count(std::string_view text);
// Drops the characters XML 1.0 forbids: controls but tab, LF and CR, and
// U+FFFE, U+FFFF.
std::string strip_xml_invalid_chars(std::string_view text);
// Where a piece of at most `max_bytes` (at least 4) of the text may end:
// never inside a UTF-8 sequence. A long text is handled piece by piece.
std::size_t piece_end(std::string_view text, std::size_t max_bytes);
// Full Unicode lower case.
std::string unicode_lower(std::string_view text);
// Adds the name; true when the set held it already.
bool insert_name(std::unordered_set<std::string>& names, const std::string& name);

}  // namespace brinvalk::exports
