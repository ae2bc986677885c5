#pragma once
// The escapes of SpreadsheetML text: "_xHHHH_" stands for the character
// U+HHHH (writers use it for control characters such as a carriage return),
// and an underscore that begins such a sequence in the text itself is
// written "_x005F_".
#include <cstddef>
#include <string>
#include <string_view>

namespace brinvalk::core::sheets {

// The text a spreadsheet shows for a stored string: every "_xHHHH_" becomes
// its character (a surrogate pair of two escapes one character; a lone
// surrogate U+FFFD).
std::string decode_ooxml_escapes(std::string_view text);

// The stored form of a text whose own "_xHHHH_" sequences must read back as
// written, at most `max_chars` characters long (the escapes counted): the
// text is cut where the next character or escape would not fit.
std::string escape_ooxml_text(std::string_view text, std::size_t max_chars);

}  // namespace brinvalk::core::sheets
