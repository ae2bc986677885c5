#include <algorithm>
#include "engine/sitemap_seeding.hpp"

#include <deque>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "engine/until_stop.hpp"

namespace brinvalk::crawler::engine {

namespace {

std::optional<std::string> resolve(const UrlSeam& urls, const core::CrawlConfig& config, std::string_view base,
                                   std::string_view link) {
  auto r = urls.resolve_and_normalize_link(base, link, config);
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

// Sitemaps are fetched beside the workers, one at a time, without a place of theirs.
asio::awaitable<core::FetchResult> fetch_on_own_task(StatePtr c, std::string url) {
  FreeSlot slot(&c->requests_dropped);
  FetchSeam& fetch = **c->seams.fetch;
  co_return co_await fetch.fetch_page_in_slot(url, slot);
}

// The fetch, or nothing once a stop is requested.
asio::awaitable<std::optional<core::FetchResult>> fetch_unless_stopped(const StatePtr& c, const std::string& url) {
  auto work = fetch_on_own_task(c, url);
  auto got = co_await until_stop(c, std::move(work));
  if (got || stop_requested(*c)) co_return got;
  // The task failed (it threw): the sitemap is one that did not answer.
  core::FetchResult failed;
  failed.url = url;
  failed.final_url = url;
  co_return failed;
}

}  // namespace

std::size_t sitemap_fetch_budget(const core::CrawlConfig& config) {
  if (!config.max_urls) return kMaxSitemapFetches;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*config.max_urls, kMaxSitemapFetches));
}

asio::awaitable<SitemapReadEnd> seed_from_sitemaps(StatePtr c, const std::vector<std::string>& start_urls,
                                                   SitemapSink sink) {
  const core::CrawlConfig& config = *c->config;
  const UrlSeam& urls = *c->seams.url;
  // The progress shows the reading meanwhile, until any way out of here.
  struct Reading {
    CrawlerState& c;
    explicit Reading(CrawlerState& state) : c(state) { c.reading_sitemaps = true; }
    ~Reading() { c.reading_sitemaps = false; }
  } reading(*c);
  std::vector<std::string> origins;
  for (const auto& u : start_urls) {
    auto origin = sitemap::origin_of(u);
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  }

  // Every sitemap URL queued so far: a repeat is neither queued nor fetched
  // again, and the queue never holds more than the fetches left.
  const std::size_t budget = sitemap_fetch_budget(config);
  std::unordered_set<std::string> known;
  std::deque<std::pair<std::string, std::uint32_t>> queue;
  std::size_t fetched = 0, not_read = 0, too_long = 0;
  bool unanswered = false;
  auto enqueue = [&](std::string url, std::uint32_t depth) {
    // A sitemap at an address longer than the crawl fetches is not read
    // either. Counted as named, repeats too: the URLs are not kept.
    if (config.max_url_length != 0 && url.size() > config.max_url_length) {
      ++too_long;
      return;
    }
    if (known.contains(url)) return;
    if (fetched + queue.size() >= budget) {
      ++not_read;
      return;
    }
    known.insert(url);
    queue.emplace_back(std::move(url), depth);
  };
  for (const auto& origin : origins) {
    const std::string robots_url = origin + "/robots.txt";
    auto robots = co_await fetch_unless_stopped(c, robots_url);
    if (!robots) co_return SitemapReadEnd::Stopped;
    // The sitemaps it may name are not known either.
    if (robots->status == 0) unanswered = true;
    if (robots->status >= 200 && robots->status <= 299) {
      for (const auto& value : sitemap::robots_sitemap_urls(core::lossy_utf8(robots->body)))
        if (auto u = resolve(urls, config, origin, value)) enqueue(std::move(*u), 0);
    }
    enqueue(origin + "/sitemap.xml", 0);
  }

  // A page URL listed twice by one sitemap gives one record; sitemaps are
  // read once each, so the pairs already met are those of this sitemap.
  std::unordered_set<std::string> listed_here;
  std::size_t records = 0;
  std::uint64_t record_bytes = 0;
  auto finish = [&] {
    if (too_long > 0)
      sink.note(std::to_string(too_long) + " sitemap URLs not read: longer than max_url_length (" +
                std::to_string(config.max_url_length) + " bytes)");
    if (not_read > 0)
      sink.note("sitemap limit reached: " + std::to_string(not_read) + " more sitemaps not read (at most " +
                std::to_string(budget) + " per crawl)");
  };
  auto not_paused = [](CrawlControl v) { return v != CrawlControl::Pause; };
  while (!queue.empty()) {
    auto [url, depth] = std::move(queue.front());
    queue.pop_front();
    ++fetched;
    c->sitemaps_read = fetched - 1;
    c->sitemaps_waiting = queue.size() + 1;
    (void)co_await c->control.wait_until(not_paused);
    if (sink.fetching && !co_await sink.fetching()) co_return SitemapReadEnd::Stopped;
    auto res = co_await fetch_unless_stopped(c, url);
    if (!res) co_return SitemapReadEnd::Stopped;
    c->sitemaps_read = fetched;
    c->sitemaps_waiting = queue.size();
    // Only the crawl's own sites count: a sitemap on a host that never
    // answers (another site's, a dead CDN) would keep every crawl of the
    // site unfinished, and each resume would wait on it again.
    if (res->status == 0 && std::any_of(origins.begin(), origins.end(), [&u = url](const std::string& o) {
          return u.size() > o.size() && u.starts_with(o) && u[o.size()] == '/';
        }))
      unanswered = true;
    if (res->status == 0 || res->status == 404) continue;
    if (res->status < 200 || res->status > 299) {
      sink.note("sitemap " + url + ": HTTP " + std::to_string(res->status));
      continue;
    }
    // A sitemap refused for its announced size has no bytes to read: the
    // refusal is the news, not "not a sitemap".
    if (res->error && res->body.empty()) {
      sink.note("sitemap " + url + ": " + res->error->second);
      continue;
    }
    // A body cut short (past the page size limit, or a connection lost)
    // still gives the entries that came whole.
    std::optional<std::string> cut;
    if (res->error) cut = res->error->second;
    auto doc = sitemap::SitemapRuns::open(res->body);
    res.reset();
    if (!doc) {
      sink.note("sitemap " + url + ": " + (cut ? *cut + ", " : std::string()) + doc.error().display());
      continue;
    }
    sitemap::SitemapRuns& runs = **doc;
    // What came is read, but the rest of the list is lost: the user hears of it.
    if (cut || runs.broken())
      sink.note("sitemap " + url + ": " + (cut ? *cut : *runs.broken()) + "; only its first " +
                std::to_string(runs.entries()) + " entries were read");
    if (runs.kind() == sitemap::SitemapKind::SitemapIndex) {
      if (depth >= kMaxSitemapNesting) {
        sink.note("sitemap " + url + ": nesting deeper than " + std::to_string(kMaxSitemapNesting) + ", skipped");
        continue;
      }
      for (auto run = runs.next(kSitemapLinkChunk); !run.empty(); run = runs.next(kSitemapLinkChunk))
        for (const auto& e : run)
          if (auto child = resolve(urls, config, url, e.loc)) enqueue(std::move(*child), depth + 1);
      continue;
    }
    // The entries a run at a time: a sitemap of millions is never held whole
    // as entries or records.
    listed_here.clear();
    bool capped = false;
    for (auto run = runs.next(kSitemapLinkChunk); !capped && !run.empty(); run = runs.next(kSitemapLinkChunk)) {
      std::vector<SitemapUrl> found;
      for (auto& e : run) {
        if (records >= kMaxSitemapRecords) {
          capped = true;
          break;
        }
        auto page = resolve(urls, config, url, e.loc);
        if (!page) continue;
        const std::uint64_t bytes = page->size() + url.size() + e.lastmod.value_or("").size() +
                                    e.changefreq.value_or("").size();
        if (record_bytes + bytes > kMaxSitemapRecordBytes) {
          capped = true;
          break;
        }
        if (!listed_here.insert(*page).second) continue;
        record_bytes += bytes;
        SitemapUrl rec;
        rec.priority = e.priority;
        rec.url = std::move(*page);
        rec.sitemap = url;
        rec.lastmod = std::move(e.lastmod);
        rec.changefreq = std::move(e.changefreq);
        found.push_back(std::move(rec));
        ++records;
      }
      if (!found.empty() && !co_await sink.listed(std::move(found))) co_return SitemapReadEnd::Stopped;
    }
    if (capped) {
      sink.note("sitemap URL cap reached");
      break;
    }
  }
  finish();
  co_return unanswered ? SitemapReadEnd::Unanswered : SitemapReadEnd::Whole;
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

core::Status record_sitemap_urls(StoreSeam& store, const std::vector<SitemapUrl>& records) {
  std::span<const SitemapUrl> all(records);
  for (std::size_t at = 0; at < all.size(); at += kSitemapLinkChunk) {
    auto chunk = all.subspan(at, std::min(kSitemapLinkChunk, all.size() - at));
    if (auto st = store.write_sitemap_urls({chunk.begin(), chunk.end()}, sitemap_link_rows(chunk)); !st) return st;
  }
  return {};
}

}  // namespace brinvalk::crawler::engine
