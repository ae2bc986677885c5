#pragma once
// Constant regular expressions: compiled once per process on first use and
// shared read-only. RE2's \s is ASCII only, so patterns that need Unicode
// white space spell it out with WS.
#include <re2/re2.h>

#include <string_view>

// The Unicode White_Space characters, as the inside of an RE2 class and as
// a class.
#define WS_CHARS "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define WS "[" WS_CHARS "]"

// "charset=" and the label it names, group 1, as a meta element declares it:
// the label may stand in quotes (content="text/html; charset='koi8-r'").
#define CHARSET_LABEL "charset" WS "*=" WS "*[\"']?" WS "*([A-Za-z0-9_:.\\-]+)"

namespace brinvalk::parse {

// Compiles a constant pattern; a pattern that does not compile is a
// programming error and stops the program with "static regex".
const re2::RE2& static_regex(std::string_view pattern);

}  // namespace brinvalk::parse
