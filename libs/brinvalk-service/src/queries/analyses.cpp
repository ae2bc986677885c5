/*
 * N-gram counts, keyword grades and comparisons for open crawls, mostly thin calls into analysis
 * and store code that turn store errors into ServiceError. internal_html_ngrams and
 * internal_html_urls choose their pages through the same test, ngram_page, so a change to that
 * rule reaches both.
 */
#include "brinvalk/service/analyses.hpp"

#include "brinvalk/analysis/post/ngrams.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::service::analyses {

Result<std::vector<analysis::ngrams::NgramRow>> crawl_ngrams(OpenCrawlHandle& crawl,
                                                            const analysis::ngrams::NgramOptions& options,
                                                            const std::vector<std::string>& urls) {
  auto rows = analysis::ngrams::collect_crawl_ngrams(*crawl.store, urls, options);
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

namespace {

// The status must be exactly 200: an internal HTML page that answered 204 or 301 is left out, and
// so is an external page that answered 200.
bool ngram_page(bool is_internal, core::ResourceType type, std::uint16_t status) {
  return is_internal && type == core::ResourceType::Html && status == 200;
}

}  // namespace

// Returns true for a skipped row too: the result goes back to the walk in internal_html_urls and
// does not tell whether the URL was added.
bool add_ngram_page_url(std::vector<std::string>& urls, const store::PageRow& row) {
  if (ngram_page(row.is_internal, row.resource_type, row.status)) urls.push_back(row.url);
  return true;
}

Result<std::vector<analysis::ngrams::NgramRow>> internal_html_ngrams(OpenCrawlHandle& crawl,
                                                                    const analysis::ngrams::NgramOptions& options) {
  // The URL list stays empty and the predicate picks the pages. It is given full page records,
  // where the status sits under fetch, and not the PageRow that add_ngram_page_url reads.
  auto rows = analysis::ngrams::collect_crawl_ngrams(*crawl.store, {}, options, [](const core::PageRecord& r) {
    return ngram_page(r.is_internal, r.resource_type, r.fetch.status);
  });
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

Result<std::vector<std::string>> internal_html_urls(OpenCrawlHandle& crawl) {
  std::vector<std::string> urls;
  auto walked =
      crawl.store->all_page_rows([&](const store::PageRow& row) { return add_ngram_page_url(urls, row); });
  if (!walked) return unexpected(error::from_store_error(walked.error()));
  return urls;
}

Result<std::optional<analysis::keyword::KeywordGrade>> grade_page(OpenCrawlHandle& crawl, std::string_view url,
                                                                 std::optional<std::string_view> keyword) {
  auto stored = store::url_as_stored(*crawl.store, url);
  if (!stored) return unexpected(error::from_store_error(stored.error()));
  auto grade = analysis::keyword::grade_keyword(*crawl.store, *stored, keyword);
  if (!grade) return unexpected(error::from_store_error(grade.error()));
  // An empty optional is passed on as a success; only a store error makes this function fail.
  return std::move(*grade);
}

Result<queries::CrawlComparisonView> compare_open_crawls(OpenCrawlHandle& baseline, OpenCrawlHandle& current) {
  return queries::compare_crawls(*baseline.store, *current.store);
}

// Each row fills the five columns of the header. New and removed URLs leave the last three empty,
// and a changed URL takes one row per changed field: two changes give two rows with the same URL,
// and an empty list of changes gives none.
Status write_comparison_csv(const queries::CrawlComparisonView& c, const std::filesystem::path& path) {
  auto text = [](const std::string& s) { return exports::text_cell(s); };
  const auto none = exports::empty_cell();
  std::vector<exports::Row> rows;
  for (const auto& url : c.new_urls) rows.push_back({text("new"), text(url), none, none, none});
  for (const auto& url : c.removed_urls) rows.push_back({text("removed"), text(url), none, none, none});
  for (const auto& changed : c.changed)
    for (const auto& e : changed.changes)
      rows.push_back({text("changed"), text(changed.url), text(e.field), text(e.old_value), text(e.new_value)});
  auto written = exports::writers::write_table_rows({"change", "url", "field", "old", "new"}, rows, core::Format::Csv,
                                                    path);
  if (!written) return unexpected(error::from_store_error(written.error()));
  return {};
}

}  // namespace brinvalk::service::analyses
