#pragma once
// Analyses read from stored crawls on demand: the n-grams of a crawl's
// pages, the keyword grade of one page, and the comparison of two crawls
// written to a file. All block: run them on the blocking pool.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/keyword.hpp"
#include "brinvalk/analysis/ngrams.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::analyses {

// Every page of the crawl (or the pages of `urls`), rows in the analysis order.
Result<std::vector<analysis::ngrams::NgramRow>> crawl_ngrams(OpenCrawlHandle& crawl,
                                                            const analysis::ngrams::NgramOptions& options,
                                                            const std::vector<std::string>& urls = {});
// The row step of the n-gram job: the URL of an internal HTML page answered
// with 200 is added; always goes on.
bool add_ngram_page_url(std::vector<std::string>& urls, const store::PageRow& row);
// The URLs of the crawl's internal HTML pages answered with 200, in page order.
Result<std::vector<std::string>> internal_html_urls(OpenCrawlHandle& crawl);
// The n-grams of those pages, read in one pass over the crawl.
Result<std::vector<analysis::ngrams::NgramRow>> internal_html_ngrams(OpenCrawlHandle& crawl,
                                                                    const analysis::ngrams::NgramOptions& options);

// None when the URL is not a parsed HTML page of the crawl. Without a
// keyword the page's main keyword is graded; the grade has no keyword when
// the page has none.
Result<std::optional<analysis::keyword::KeywordGrade>> grade_page(OpenCrawlHandle& crawl, std::string_view url,
                                                                 std::optional<std::string_view> keyword);

// The baseline (older) crawl first.
Result<queries::CrawlComparisonView> compare_open_crawls(OpenCrawlHandle& baseline, OpenCrawlHandle& current);

// "change","url","field","old","new": new URLs, removed URLs, then one
// record per changed field; fields a spreadsheet would run as a formula are
// guarded. The parent folder is created.
Status write_comparison_csv(const queries::CrawlComparisonView& comparison, const std::filesystem::path& path);

}  // namespace brinvalk::service::analyses
