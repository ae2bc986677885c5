#pragma once
// The rules that cut typed or pasted text into lists, one function per rule.
// Plain C++: trimming is Unicode White_Space at both ends; the lines of a
// text are the pieces between line feeds, without a CR before the LF and
// without an empty line after a final LF; separators compare exactly; the
// order of the text is kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::desktop::ui {

std::string_view trim_white_space(std::string_view text);
std::vector<std::string_view> text_lines(std::string_view text);

// Cut at any of `separators`, trimmed, empty pieces dropped.
std::vector<std::string> split_list(std::string_view text, std::string_view separators);
// The separator sets of the forms that read lists.
inline constexpr std::string_view kEntrySeparators = ";\n";     // AI pages forms
inline constexpr std::string_view kOptionSeparators = ",;\n";   // download form list options
// Cut at ',', trimmed, every piece kept (an empty text is one empty piece):
// the server-log import's paths, and lists set by the screenshot mode.
std::vector<std::string> split_commas_keep_empty(std::string_view text);

// The lines, trimmed, blank ones dropped: the configuration dialog's
// line-per-entry fields, the download form's URLs and headers.
std::vector<std::string> non_empty_lines(std::string_view text);
// The lines whose trimmed text is not blank, kept as written (release notes).
std::vector<std::string> nonblank_lines(std::string_view text);

// Sitemap text: what follows each "<loc>" up to its "</loc>", trimmed,
// entities still encoded; empty ones stay.
std::vector<std::string> loc_entries(std::string_view text);
// Plain text: per line the part before its first tab, ',' or ';', trimmed,
// quotes removed from both ends; blank lines give blank entries.
std::vector<std::string> line_entries(std::string_view text);
// The five predefined XML entities and numeric character references; none
// when a reference does not decode.
std::optional<std::string> decode_xml_entities(std::string_view text);

struct UrlList {
  std::vector<std::string> urls;  // distinct, in first-seen order
  std::uint64_t invalid = 0;      // entries that are not http(s) URLs or do not decode
  bool operator==(const UrlList&) const = default;
};
// Sitemap text when it holds "<loc>" anywhere, else lines. Blank entries and
// "#" comments are skipped, repeats dropped uncounted; only entries starting
// "http://" or "https://" (case as written) are kept.
UrlList parse_url_list(std::string_view text);
// Text that parse_url_list reads back as exactly `urls`: one per line, or,
// when one would be cut at a ',', ';' or tab, one "<loc>" element a line.
std::string url_list_text(const std::vector<std::string>& urls);

using TextPair = std::pair<std::string, std::string>;
// Each line cut at its first `separator` into trimmed halves; lines without
// one give nothing. ':' for request headers, "=>" for URL rewrites.
std::vector<TextPair> split_pairs(const std::vector<std::string>& lines, std::string_view separator);
// The other way round: "name: value" (separator ": ") or "a => b" (" => ").
std::vector<std::string> pair_lines(const std::vector<TextPair>& pairs, std::string_view separator);

// The segments after the host of a " › " breadcrumb, at most two.
std::vector<std::string_view> breadcrumb_tail(std::string_view breadcrumb);
// The entries whose trimmed text is not blank, as references into `entries`.
std::vector<const std::string*> nonblank_entries(const std::vector<std::string>& entries);

}  // namespace brinvalk::desktop::ui
