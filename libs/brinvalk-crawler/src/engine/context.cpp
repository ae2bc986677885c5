/*
 * Decides what a crawl does with a URL and keeps the set of URLs its sitemaps list.
 * build_crawl_context derives three variants of the configuration once, and scope_decision puts a
 * URL to the URL seam under the ones that apply. Sitemap URLs are added in batches under an
 * exclusive lock and read under a shared one; the numbers given at insertion later serve to get
 * the texts back.
 */
#include "brinvalk/crawler/context.hpp"

#include <mutex>

namespace brinvalk::crawler::engine {

bool CrawlContext::in_sitemap(std::string_view url) const {
  std::shared_lock lock(sitemap_mu_);
  return sitemap_urls_.contains(url);
}

std::vector<std::uint32_t> CrawlContext::add_sitemap_urls(const std::vector<std::string_view>& urls) {
  // Only a URL this call inserts gets a number: for {a, b, a} with a new and b known, the result
  // is {number of a, kListedBefore, kListedBefore}.
  std::vector<std::uint32_t> numbers(urls.size(), kListedBefore);
  std::unique_lock lock(sitemap_mu_);
  for (std::size_t i = 0; i < urls.size(); ++i)
    if (auto [number, added] = sitemap_urls_.insert(urls[i]); added) numbers[i] = number;
  return numbers;
}

std::vector<std::string> CrawlContext::sitemap_urls(std::span<const std::uint32_t> numbers) const {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  std::shared_lock lock(sitemap_mu_);
  for (auto n : numbers) out.emplace_back(sitemap_urls_[n]);
  return out;
}

std::shared_ptr<CrawlContext> build_crawl_context(std::shared_ptr<const core::CrawlConfig> config,
                                                  std::shared_ptr<UrlSeam> url_seam,
                                                  std::shared_ptr<ParseSeam> parse_seam,
                                                  std::shared_ptr<AnalysisSeam> analysis_seam, UrlSet start_urls) {
  auto ctx = std::make_shared<CrawlContext>();
  ctx->list_mode = config->mode == core::CrawlMode::List;
  // Only a site crawl asks these (scope_decision): a list-mode crawl's
  // list is not copied into them.
  if (!ctx->list_mode) {
    // The start folder rule is lifted here but kept in folder_config, so that scope_decision can
    // tell a URL refused only for its folder from one refused by another rule.
    ctx->scope_config = *config;
    ctx->scope_config.crawl_outside_start_folder = true;
    ctx->external_config = ctx->scope_config;
    ctx->external_config.include.clear();
    ctx->folder_config = *config;
    // Which start URL a folder comes from does not matter: any one admits.
    if (!start_urls.empty()) ctx->folder_config.start_urls.assign(start_urls.begin(), start_urls.end());
  }
  // Moved last, because the copies above still read config and start_urls.
  ctx->base_config = std::move(config);
  ctx->url_seam = std::move(url_seam);
  ctx->parse_seam = std::move(parse_seam);
  ctx->analysis_seam = std::move(analysis_seam);
  ctx->start_url_set = std::move(start_urls);
  return ctx;
}

ScopeDecision scope_decision(const CrawlContext& ctx, std::string_view url) {
  if (ctx.list_mode) return ScopeDecision::Crawl;
  if (!ctx.start_url_set.empty() && ctx.start_url_set.contains(url)) return ScopeDecision::Crawl;
  const UrlSeam& seam = *ctx.url_seam;
  // Past the start URLs, an external URL is at most checked, and the include patterns do not apply
  // to it.
  if (!seam.is_internal_url(url, *ctx.base_config))
    return seam.should_crawl_url(url, ctx.external_config) ? ScopeDecision::CheckOnly : ScopeDecision::Skip;
  if (!seam.should_crawl_url(url, ctx.scope_config)) return ScopeDecision::Skip;
  if (seam.should_crawl_url(url, ctx.folder_config)) return ScopeDecision::Crawl;
  return ctx.base_config->check_outside_start_folder ? ScopeDecision::CheckOnly : ScopeDecision::Skip;
}

}  // namespace brinvalk::crawler::engine
