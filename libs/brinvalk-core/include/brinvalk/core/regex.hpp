#pragma once
// Regular expressions from users, profiles and MCP clients run with RE2: it
// matches in linear time, so no pattern can stall a crawl. Deliberate
// differences from backtracking engines: back-references and look-around do
// not compile, and \d, \w, \s and \b are ASCII-only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace brinvalk::core {

// Rewrites the named-group form "(?<name>" as RE2's "(?P<name>", and RE2's
// single-byte escape \C as any character: a byte match can end inside a
// character, and a value cut there is no text any more (it cannot be stored).
// Other escapes, character classes and \Q…\E quotes are left alone.
std::string to_re2_syntax(std::string_view pattern);

// Compiles a pattern with RE2's default options (after to_re2_syntax);
// nullptr when it does not compile.
std::unique_ptr<const re2::RE2> compile_regex(std::string_view pattern);

// Replacement texts: `$1` or `${1}` inserts group 1, `$name` or `${name}` the
// named group, `$$` one `$`. After `$`, a name is the longest run of ASCII
// letters, digits and `_`; a run of digits only is a group number, anything
// else a name, so `$1a` is the group named "1a" (write `${1}a` for group 1
// followed by "a"). A group that does not exist or did not take part in the
// match inserts nothing. A `$` not followed by a name, `{name}` or `$` stays
// as it is.
//
// Appends `replacement` to `out`, expanded against `groups` (group 0 first,
// as RE2::Match fills them; `count` entries).
void append_replacement(std::string& out, std::string_view replacement, const re2::RE2& re,
                        const re2::StringPiece* groups, int count);

// Visits every non-overlapping match, leftmost first, scanning left to
// right; an empty match right where the previous match ended is skipped, so
// "[^,]*" finds "a" and "b" in "a,b" and nothing between them. `groups` (of
// `count` entries, group 0 first) holds the match during `visit`. `go_on` is
// asked before each search; the walk stops, answering false, when either
// answers false.
bool for_each_match(const re2::RE2& re, std::string_view text, re2::StringPiece* groups, int count,
                    const std::function<bool()>& go_on, const std::function<bool()>& visit);

// Replaces every match that for_each_match visits.
std::string regex_replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement);
// The same, giving up (none) once the result grows longer than `max_size`
// or `go_on` answers false; it is asked before each search.
std::optional<std::string> regex_replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement,
                                             std::size_t max_size, const std::function<bool()>& go_on);

}  // namespace brinvalk::core
