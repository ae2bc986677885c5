#pragma once
// URL list files loaded as a list of distinct absolute URLs: plain text (one
// entry a line, bare host names allowed), CSV and TSV, spreadsheets (through
// the data import's table reader) and sitemap XML, plain or gzip.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/import/table.hpp"

namespace brinvalk::exports::util {

using SeenUrls = std::unordered_set<std::string>;

// Trimmed and stripped of surrounding quotes and angle brackets; an http(s)
// entry is parsed as it stands, a bare one (when allowed) as "https://" and
// the entry, which must then have a host with a dot. None for anything else.
std::optional<std::string> parse_list_url(std::string_view entry, bool allow_bare);

// Lines, trimmed; blank ones and "#" comments are skipped; bare hosts allowed.
std::vector<std::string> urls_from_lines(std::string_view text, SeenUrls& seen);
// Per row the first cell that is an http(s) URL (repeats kept).
std::vector<std::string> first_url_per_row(const std::vector<exports::import::Row>& rows);
// Per row the first cell only, bare hosts allowed.
std::vector<std::string> urls_from_first_cells(const std::vector<exports::import::Row>& rows, SeenUrls& seen);
// The first list, then the second, each URL once.
std::vector<std::string> merge_url_lists(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                         SeenUrls& seen);

}  // namespace brinvalk::exports::util

namespace brinvalk::exports::url_list {

core::Result<std::vector<std::string>> load_url_list(const std::filesystem::path& path);
// By the lower-cased extension: "gz" and "xml" sitemaps, "csv" and "tsv"
// delimited text, anything else a text list (gunzipped when it is gzip).
core::Result<std::vector<std::string>> parse_url_list_bytes(std::string_view bytes, std::string_view extension);
std::vector<std::string> urls_from_text(std::string_view text);
// The first http(s) URL of each row; when no row has one, the first cells
// with bare hosts allowed.
std::vector<std::string> urls_from_rows(const std::vector<exports::import::Row>& rows);
inline std::optional<std::string> normalize_list_entry(std::string_view text, bool allow_bare_domain) {
  return util::parse_list_url(text, allow_bare_domain);
}
// The <loc> of every <url> of a URL set or <sitemap> of an index, in order.
core::Result<std::vector<std::string>> parse_sitemap(std::string_view bytes);
// The bytes unchanged when they are not gzip, else inflated (Io on a broken stream).
core::Result<std::string> gunzip_if_gzip(std::string_view bytes);

}  // namespace brinvalk::exports::url_list
