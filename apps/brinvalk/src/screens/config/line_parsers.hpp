#pragma once
// How the form's typed lists become configuration values: lines, comma
// lists, "Name: value" headers, "pattern => replacement" rules, and the
// regular-expression check of the include, exclude and search patterns.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::desktop::screens::config {

using TextPair = std::pair<std::string, std::string>;  // as ui::TextPair

// Lines, each trimmed, blank ones dropped (the shared text rule).
std::vector<std::string> form_lines(std::string_view text);
// Pieces between "," trimmed, empty pieces dropped.
std::vector<std::string> split_comma_list(std::string_view text);

// Split at the first ":" / "=>", both sides trimmed; later separators belong
// to the value. Nothing when the line has no separator.
std::optional<TextPair> parse_header_line(std::string_view line);
std::optional<TextPair> parse_regex_replace_line(std::string_view line);
std::vector<TextPair> header_lines_to_pairs(const std::vector<std::string>& lines);
std::vector<TextPair> rewrite_lines_to_pairs(const std::vector<std::string>& lines);
// The rules as lines that rewrite_lines_to_pairs reads back as the same
// rules: a "=>" of a pattern is written "=\>", which the regex engine reads
// as the same two characters, so the line's first "=>" is its separator.
std::vector<std::string> rewrite_pairs_to_lines(const std::vector<TextPair>& pairs);

// The crawler's own regex engine decides: nothing when the pattern compiles,
// else "config.error.invalid_regex" with the pattern.
std::optional<std::string> validate_regex(std::string_view pattern);
// The same for a "Hide from Findings" line, which may also be a wildcard.
std::optional<std::string> validate_hide_pattern(std::string_view pattern);
// A CSS selector list as the crawl parses it; the crawl skips one that does
// not parse (a content selector, a CSS-path extractor) with only a log line.
std::optional<std::string> validate_selector(std::string_view selector);
// An XPath extractor's expression as the crawl compiles it: one that does
// not would extract nothing, with only a log line on every page.
std::optional<std::string> validate_xpath(std::string_view expression);

}  // namespace brinvalk::desktop::screens::config
