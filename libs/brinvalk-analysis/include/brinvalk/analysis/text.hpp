#pragma once
// Text operations of the rules and analyses. Texts are UTF-8; white space is
// Unicode White_Space; characters are Unicode scalar values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::analysis::text {

// Unicode words (default word boundaries) holding a letter or a number, in order.
std::vector<std::string_view> text_words(std::string_view text);
std::size_t count_words(std::string_view text);

// Characters counted as Unicode scalar values (bytes that are not UTF-8
// continuation bytes).
std::size_t char_count(std::string_view text);

// White-space runs reduced to one space, both ends trimmed.
std::string collapse_whitespace(std::string_view text);
// collapse_whitespace, then lower-cased.
std::string normalise_text(std::string_view text);
// Full Unicode lower-case mapping.
std::string lowercase(std::string_view text);
// A word lower-cased as a reader sees it: soft hyphens (U+00AD), which only
// show where a line breaks, are left out.
std::string lowercase_word(std::string_view word);
// Every white-space character removed.
std::string remove_white_space(std::string_view text);
// The ASCII digits 0 to 9 of the text, in order; other Unicode digits dropped.
std::string ascii_digits(std::string_view text);
// Equal once each is trimmed and its white-space runs reduced to one space.
bool same_text_ignoring_whitespace(std::string_view a, std::string_view b);

// "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#x27;" and "&nbsp;" replaced,
// in that order, each over the whole text.
std::string decode_basic_entities(std::string_view text);
// The words of an HTML fragment joined by single spaces: scripts, styles,
// comments and tags dropped, the basic entities decoded.
std::string html_to_text(std::string_view html);
// The same with its character references left as written.
std::string html_to_text_as_written(std::string_view html);
// The HTML with each script and style element and each comment replaced by
// a space: markup no reader or search engine takes as the page's.
std::string drop_scripts_styles_comments(std::string_view html);

// The items joined with ", "; beyond `limit` items, the first `limit` and
// " (+N more)".
std::string join_limited(const std::vector<std::string>& items, std::size_t limit = 3);
// The same for `total` items of which `first` holds the first ones.
std::string join_limited(const std::vector<std::string>& first, std::size_t limit, std::size_t total);

}  // namespace brinvalk::analysis::text
