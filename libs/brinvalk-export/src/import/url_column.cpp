/*
 * Finds which column of an imported table holds the page URLs by testing a sample of its data
 * rows. Each column is scored by the share of its cells that pass, first as absolute URLs and
 * then, if no column qualifies, as site paths. Paths need the crawl's start URL, so the result
 * says which of the two was found.
 */
#include "brinvalk/export/import/url_column.hpp"

#include <algorithm>
#include <string>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"

namespace brinvalk::exports::import {

namespace {

constexpr const char* kNoDataRows = "the file has no data rows: add one row per URL";

}  // namespace

bool is_absolute_url(std::string_view cell) {
  const std::string_view t = core::trim_unicode_ws(cell);
  if (!core::istarts_with_ascii(t, "http://") && !core::istarts_with_ascii(t, "https://")) return false;
  auto url = core::Url::parse(t);
  return url && url->has_host();
}

bool is_site_path(std::string_view cell) {
  const std::string_view t = core::trim_unicode_ws(cell);
  // "//site.test/a" names a host and is therefore no path on the site.
  return t.starts_with('/') && !t.starts_with("//");
}

bool is_header_row(const Row& row) {
  // One absolute URL anywhere makes the row data. An empty row passes as a header.
  return std::none_of(row.begin(), row.end(), [](const std::string& c) { return is_absolute_url(c); });
}

bool is_blank_row(const Row& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& c) { return core::trim_unicode_ws(c).empty(); });
}

// Looks at the columns from `first` up to but not including `end`. Four passing cells in five rows
// score 0.8; a column below kUrlColumnShare is dropped, and no value is returned when none is
// left.
std::optional<std::pair<std::size_t, double>> best_column_by_share(const std::vector<Row>& sample, std::size_t first,
                                                                   std::size_t end,
                                                                   const std::function<bool(std::string_view)>& test) {
  // Also keeps the division below from having a zero divisor.
  if (sample.empty()) return std::nullopt;
  const double n = static_cast<double>(sample.size());
  std::optional<std::pair<std::size_t, double>> best;
  for (std::size_t c = first; c < end; ++c) {
    std::size_t passed = 0;
    // A row too short for the column counts as an empty cell, so ragged rows lower the share
    // instead of being read out of range.
    for (const auto& row : sample)
      if (test(c < row.size() ? std::string_view(row[c]) : std::string_view())) ++passed;
    const double share = static_cast<double>(passed) / n;
    if (share < kUrlColumnShare) continue;
    // On equal shares the column further right wins.
    if (!best || share >= best->second) best = std::pair{c, share};
  }
  return best;
}

core::Result<UrlColumn> find_url_column(const std::vector<Row>& rows, std::optional<std::string_view> start_url) {
  if (rows.empty()) return core::unexpected(core::CoreError::parse(kNoDataRows));
  // Blank rows are no data, as the import ignores them: a trailing ",,"
  // record made a file whose every row holds a URL miss the 80 %.
  std::vector<Row> sample;
  // Only the first row can be taken for a header, and the sample limit counts the rows kept, not
  // the blank ones passed over.
  for (std::size_t i = is_header_row(rows.front()) ? 1 : 0; i < rows.size() && sample.size() < kUrlSampleRows; ++i)
    if (!is_blank_row(rows[i])) sample.push_back(rows[i]);
  if (sample.empty()) return core::unexpected(core::CoreError::parse(kNoDataRows));
  std::size_t width = 0;
  // The widest sampled row sets the range, as rows may differ in length.
  for (const auto& row : sample) width = std::max(width, row.size());

  if (auto best = best_column_by_share(sample, 0, width, is_absolute_url))
    return UrlColumn{best->first, best->second, false};
  // Reached only when no column qualifies with absolute URLs, so a column of full URLs wins over
  // one of paths even if the paths have the higher share.
  if (auto best = best_column_by_share(sample, 0, width, is_site_path)) {
    if (!start_url)
      return core::unexpected(core::CoreError::parse(
          "column " + std::to_string(best->first) +
          " holds site paths but the crawl start URL is unknown: import a file of full URLs or choose the URL column"));
    // Checked here so that a bad start URL fails before any path is taken as usable.
    if (!core::Url::parse(*start_url))
      return core::unexpected(core::CoreError::parse("invalid crawl start URL '" + std::string(*start_url) +
                                                     "': expected an absolute http(s) URL"));
    return UrlColumn{best->first, best->second, true};
  }
  return core::unexpected(core::CoreError::parse(
      "no URL column found: no column has at least " + std::to_string(static_cast<int>(kUrlColumnShare * 100)) +
      "% of its cells as absolute http(s) URLs or site paths starting with '/'; choose the URL column yourself or "
      "export the file with a column of full URLs"));
}

}  // namespace brinvalk::exports::import
