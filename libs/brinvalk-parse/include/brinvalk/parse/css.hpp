#pragma once
// Style sheet text as the link scans read it.
#include <string>

namespace brinvalk::parse {

// Replaces every comment (/* … */, or to the end of an unclosed one) with one
// space, in place: a url() or @import inside a comment is no reference.
// Quoted strings and unquoted url() values keep a "/*" they hold.
void blank_css_comments(std::string& css);

}  // namespace brinvalk::parse
