#pragma once
// The per-run context that the workers and the page processing share, and
// the scope decision that says what the crawl does with a URL.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/crawler/numbered_texts.hpp"
#include "brinvalk/crawler/seams.hpp"

namespace brinvalk::crawler::engine {

// Crawl: fetch, render when configured, parse, follow links. CheckOnly:
// fetch and record the response only. Skip: leave alone.
enum class ScopeDecision : std::uint8_t { Crawl, CheckOnly, Skip };

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using UrlSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

class CrawlContext {
 public:
  core::CrawlConfig scope_config;     // crawl_outside_start_folder set
  core::CrawlConfig external_config;  // scope_config with `include` emptied
  // The configuration with the prepared start URLs in place of those typed:
  // the start folders are taken from them, so that a start URL written with
  // other percent escapes or letter case than the URL rewriting gives its
  // links ("/%73hop/", "/SHOP/" with lower-casing) still holds its folder.
  core::CrawlConfig folder_config;
  std::shared_ptr<const core::CrawlConfig> base_config;
  std::shared_ptr<UrlSeam> url_seam;
  std::shared_ptr<ParseSeam> parse_seam;
  std::shared_ptr<AnalysisSeam> analysis_seam;
  UrlSet start_url_set;  // the run's prepared start URLs
  bool list_mode = false;

  // The URLs the site's sitemaps list, as far as they were read: a page
  // processed before its sitemap is marked by the analysis at the run's end.
  bool in_sitemap(std::string_view url) const;
  // Adds the URLs; answers for each the number the set gave it, or
  // kListedBefore when the set held it already.
  static constexpr std::uint32_t kListedBefore = UINT32_MAX;
  std::vector<std::uint32_t> add_sitemap_urls(const std::vector<std::string_view>& urls);
  // The URLs of those numbers, in their order.
  std::vector<std::string> sitemap_urls(std::span<const std::uint32_t> numbers) const;

 private:
  mutable std::shared_mutex sitemap_mu_;
  NumberedTexts sitemap_urls_;
};

std::shared_ptr<CrawlContext> build_crawl_context(std::shared_ptr<const core::CrawlConfig> config,
                                                  std::shared_ptr<UrlSeam> url_seam,
                                                  std::shared_ptr<ParseSeam> parse_seam,
                                                  std::shared_ptr<AnalysisSeam> analysis_seam, UrlSet start_urls);

// In list mode, and for a start URL, Crawl. An external URL is CheckOnly
// when it passes the crawl filter without the include patterns, else Skip.
// An internal URL that fails the filter outside the folder rule is Skip;
// one inside the start folders is Crawl; one outside them is CheckOnly or
// Skip by `check_outside_start_folder`.
ScopeDecision scope_decision(const CrawlContext& ctx, std::string_view url);

}  // namespace brinvalk::crawler::engine
