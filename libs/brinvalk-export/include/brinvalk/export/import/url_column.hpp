#pragma once
// Which column of a data file holds the URLs: the column where at least 80 %
// of the sampled rows hold an absolute http(s) URL, else a site path.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/import/table.hpp"

namespace brinvalk::exports::import {

inline constexpr double kUrlColumnShare = 0.8;
// Rows after the header that the search looks at.
inline constexpr std::size_t kUrlSampleRows = 100;

struct UrlColumn {
  std::size_t index = 0;
  double share = 0;
  bool site_paths = false;  // the caller resolves them against the crawl start URL
  bool operator==(const UrlColumn&) const = default;
};

// Trimmed; "http://" or "https://" (any case) and a URL with a host.
bool is_absolute_url(std::string_view cell);
// Trimmed; starts with "/" but not with "//".
bool is_site_path(std::string_view cell);
// A header row holds no absolute URL (an empty row is one too).
bool is_header_row(const Row& row);
// No cell holds more than white space: the record of delimiters alone that
// spreadsheets write for an emptied row.
bool is_blank_row(const Row& row);

// For each column in [first, end) the share of rows whose cell passes (a
// short row tests the empty text); the highest share at or above 0.8 wins,
// the later column on a tie. None for an empty range or sample.
std::optional<std::pair<std::size_t, double>> best_column_by_share(const std::vector<Row>& sample, std::size_t first,
                                                                   std::size_t end,
                                                                   const std::function<bool(std::string_view)>& test);

// The rows read so far (the first is a header unless it holds an absolute
// URL; blank rows after it are no sample) and the crawl's start URL when known. Parse errors with the texts
// users see ("the file has no data rows: …", "no URL column found: …").
core::Result<UrlColumn> find_url_column(const std::vector<Row>& rows, std::optional<std::string_view> start_url);

}  // namespace brinvalk::exports::import
