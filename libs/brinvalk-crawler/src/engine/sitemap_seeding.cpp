#include "engine/sitemap_seeding.hpp"

#include <deque>
#include <set>
#include <unordered_set>

#include "brinvalk/core/robots/robots_txt.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"

namespace brinvalk::crawler::engine {

namespace {

std::optional<std::string> resolve(const UrlSeam& urls, const core::CrawlConfig& config, std::string_view base,
                                   std::string_view link) {
  auto r = urls.resolve_and_normalize_link(base, link, config);
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const noexcept {
    return std::hash<std::string>{}(p.first) * 31 + std::hash<std::string>{}(p.second);
  }
};

}  // namespace

asio::awaitable<SitemapSeeding> seed_from_sitemaps(const std::vector<std::string>& start_urls, FetchSeam& fetch,
                                                   const UrlSeam& urls, const core::CrawlConfig& config) {
  SitemapSeeding out;
  std::vector<std::string> origins;
  for (const auto& u : start_urls) {
    auto origin = sitemap::origin_of(u);
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  }

  std::deque<std::pair<std::string, std::uint32_t>> queue;
  for (const auto& origin : origins) {
    const std::string robots_url = origin + "/robots.txt";
    core::FetchResult robots = co_await fetch.fetch_page(robots_url);
    if (robots.status >= 200 && robots.status <= 299) {
      const auto file = core::robots::RobotsTxt::parse(core::lossy_utf8(robots.body));
      for (const auto& value : file.sitemaps())
        if (auto u = resolve(urls, config, origin, value)) queue.emplace_back(std::move(*u), 0);
    }
    queue.emplace_back(origin + "/sitemap.xml", 0);
  }

  std::unordered_set<std::string> fetched;
  std::unordered_set<std::pair<std::string, std::string>, PairHash> seen_pairs;
  while (!queue.empty()) {
    auto [url, depth] = std::move(queue.front());
    queue.pop_front();
    if (!fetched.insert(url).second) continue;
    core::FetchResult res = co_await fetch.fetch_page(url);
    if (res.status == 0 || res.status == 404) continue;
    if (res.status < 200 || res.status > 299) {
      out.notes.push_back("sitemap " + url + ": HTTP " + std::to_string(res.status));
      continue;
    }
    auto doc = sitemap::parse_sitemap_xml(res.body);
    if (!doc) {
      out.notes.push_back("sitemap " + url + ": " + doc.error().display());
      continue;
    }
    if (doc->kind == sitemap::SitemapKind::SitemapIndex) {
      if (depth >= kMaxSitemapNesting) {
        out.notes.push_back("sitemap " + url + ": nesting deeper than " + std::to_string(kMaxSitemapNesting) +
                            ", skipped");
        continue;
      }
      for (const auto& e : doc->entries)
        if (auto child = resolve(urls, config, url, e.loc)) queue.emplace_back(std::move(*child), depth + 1);
      continue;
    }
    for (auto& e : doc->entries) {
      if (out.records.size() >= kMaxSitemapRecords) {
        out.notes.push_back("sitemap URL cap reached");
        co_return out;
      }
      auto page = resolve(urls, config, url, e.loc);
      if (!page) continue;
      if (!seen_pairs.emplace(*page, url).second) continue;
      SitemapUrl rec;
      rec.priority = e.priority;
      rec.url = std::move(*page);
      rec.sitemap = url;
      rec.lastmod = std::move(e.lastmod);
      rec.changefreq = std::move(e.changefreq);
      out.records.push_back(std::move(rec));
    }
  }
  co_return out;
}

std::vector<core::Link> sitemap_link_rows(std::span<const SitemapUrl> records) {
  std::vector<core::Link> rows;
  rows.reserve(records.size());
  for (const auto& r : records) {
    core::Link l;
    l.from = r.sitemap;
    l.to = r.url;
    l.kind = core::LinkKind::Sitemap;
    l.position = core::LinkPosition::Unknown;
    l.path_type = core::LinkPathType::Absolute;
    rows.push_back(std::move(l));
  }
  return rows;
}

core::Status record_sitemap_urls(StoreSeam& store, const std::vector<SitemapUrl>& records, bool links) {
  if (auto st = store.write_sitemap_urls(records); !st) return st;
  if (records.empty() || !links) return {};
  std::span<const SitemapUrl> all(records);
  for (std::size_t at = 0; at < all.size(); at += kSitemapLinkChunk) {
    auto rows = sitemap_link_rows(all.subspan(at, std::min(kSitemapLinkChunk, all.size() - at)));
    if (auto st = store.queue_links(std::move(rows)); !st) return st;
  }
  return {};
}

}  // namespace brinvalk::crawler::engine
