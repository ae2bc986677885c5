#pragma once
// Small helpers of the mirror: the URL key, the host key and file-name globs.
#include <string>
#include <string_view>

#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::mirror::util {

// The URL's text without its fragment: the key of every URL-keyed map.
std::string url_without_fragment(const core::Url& url);

// Host in ASCII lower case, then ":port" for an explicit non-default port;
// empty without a host.
std::string url_host_lower(const core::Url& url);

// Whole-text glob match ("*", "?", "[…]" classes, "\" escapes) over
// characters. fold_case lower-cases both sides first; in path_mode no
// wildcard matches "/".
bool glob_match(std::string_view pattern, std::string_view text, bool fold_case, bool path_mode);
// glob_match in path mode of the directory, then of each folder above it
// (the text before one of its '/', unless that '/' comes first), longest
// first. The directory is read once, so a path of many folders costs its
// length per pattern, not its square.
bool glob_match_folders(std::string_view pattern, std::string_view directory, bool fold_case);

// A user-given value as a quoted string literal for messages: in double
// quotes, with quotes, backslashes and control characters escaped.
std::string quoted_literal(std::string_view text);

}  // namespace brinvalk::mirror::util
