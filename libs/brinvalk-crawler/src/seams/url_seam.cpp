#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/crawler/seams.hpp"

namespace brinvalk::crawler {

namespace url_utils = core::url_utils;

namespace {

// A scope decision asks about one URL several times in a row (internal, then
// the filters of two configurations): it is parsed once per thread. Only a
// URL written as its own serialisation is taken parsed; the tests of any
// other read its text.
const core::Url* parsed_as_written(std::string_view text) {
  thread_local std::string last_text;
  thread_local std::optional<core::Url> last_url;
  thread_local bool valid = false;
  if (!valid || text != last_text) {
    last_text.assign(text);
    last_url.reset();
    if (auto url = core::Url::parse(text); url && url->href() == text) last_url = std::move(*url);
    valid = true;
  }
  return last_url ? &*last_url : nullptr;
}

}  // namespace

struct CoreUrlSeam::Prepared {
  explicit Prepared(const core::CrawlConfig& c)
      : config(c), urls_seen(c.start_urls.data()), normalizer(c.url_rewrite, url_utils::keeps_url_logins(c.start_urls)),
        scope(c) {}
  // Asked again at the same address with the same list of start URLs, the
  // configuration is taken as this one: comparing it whole would compare a
  // list-mode crawl's every URL for every link.
  bool asked_as(const core::CrawlConfig& c, const core::CrawlConfig* at) const {
    if (at != &c) return false;
    if (c.start_urls.size() < kLongList) return config == c;
    return urls_seen == c.start_urls.data() && config.start_urls.size() == c.start_urls.size();
  }
  static constexpr std::size_t kLongList = 64;
  core::CrawlConfig config;
  const std::string* urls_seen;  // the start URL list of the configuration last asked about
  url_utils::LinkNormalizer normalizer;
  url_utils::UrlScope scope;
};

struct CoreUrlSeam::Cache {
  std::shared_mutex mu;
  // A crawl asks about a handful of configurations, each many times.
  std::vector<std::pair<const core::CrawlConfig*, std::unique_ptr<Prepared>>> entries;
};

CoreUrlSeam::CoreUrlSeam() : cache_(std::make_unique<Cache>()) {}
CoreUrlSeam::~CoreUrlSeam() = default;

const CoreUrlSeam::Prepared& CoreUrlSeam::prepared(const core::CrawlConfig& config) const {
  {
    std::shared_lock lock(cache_->mu);
    for (const auto& [addr, p] : cache_->entries)
      if (p->asked_as(config, addr)) return *p;
  }
  std::unique_lock lock(cache_->mu);
  for (auto& [addr, p] : cache_->entries)
    if (p->config == config) {
      addr = &config;
      p->urls_seen = config.start_urls.data();
      return *p;
    }
  cache_->entries.emplace_back(&config, std::make_unique<Prepared>(config));
  return *cache_->entries.back().second;
}

core::Result<std::optional<std::string>> CoreUrlSeam::resolve_and_normalize_link(
    std::optional<std::string_view> base, std::string_view link, const core::CrawlConfig& config) const {
  const auto& p = prepared(config);
  if (!base) return p.normalizer.resolve(nullptr, link);
  url_utils::LinkBase parsed(*base);
  return p.normalizer.resolve(&parsed, link);
}

bool CoreUrlSeam::is_internal_url(std::string_view url, const core::CrawlConfig& config) const {
  const auto& scope = prepared(config).scope;
  if (const core::Url* parsed = parsed_as_written(url)) return scope.is_internal_url(*parsed);
  return scope.is_internal_url(url);
}

bool CoreUrlSeam::should_crawl_url(std::string_view url, const core::CrawlConfig& config) const {
  const auto& scope = prepared(config).scope;
  if (const core::Url* parsed = parsed_as_written(url)) return scope.should_crawl_url(*parsed);
  return scope.should_crawl_url(url);
}

}  // namespace brinvalk::crawler
