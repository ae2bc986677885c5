#pragma once
// The patterns that hide URLs from findings (`issue_exclude_url_patterns` and
// the settings' list): a text with * or ? and no other pattern syntax is a
// wildcard, anything else a regular expression, matched anywhere in the URL.
#include <string>
#include <string_view>

namespace brinvalk::core {

// The RE2 source a trimmed pattern text stands for.
std::string hide_pattern_regex(std::string_view text);

// Whether a trimmed, non-empty pattern text compiles.
bool hide_pattern_compiles(std::string_view text);

}  // namespace brinvalk::core
