#include "engine/sitemap_feed.hpp"

#include <spdlog/spdlog.h>

#include "engine/sitemap_seeding.hpp"

namespace brinvalk::crawler::engine {

namespace {

// Entries are stored a chunk at a time, or once this long has passed since
// the last store: a commit per sitemap of a large index would cost the
// crawl's own grouped writes.
constexpr std::chrono::seconds kStoreEvery{1};

struct ReadingEnds {
  WorkerContext& w;
  ~ReadingEnds() {
    {
      std::lock_guard lock(w.seeds_mu);
      w.sitemaps_reading = false;
    }
    w.crawler->wake.notify_waiters();
  }
};

}  // namespace

asio::awaitable<void> feed_sitemaps(std::shared_ptr<WorkerContext> w, std::vector<std::string> start_urls) {
  ReadingEnds ends{*w};
  CrawlerState& c = *w->crawler;
  CrawlContext& processing = *w->processing;
  const std::uint64_t most = c.config->max_urls.value_or(UINT64_MAX);
  std::uint64_t seeded = 0;
  bool any = false, persist = true;
  std::vector<SitemapUrl> unstored;
  auto stored_at = std::chrono::steady_clock::now();

  // False when the job itself failed: the run ends.
  auto store_unstored = [&]() -> asio::awaitable<bool> {
    stored_at = std::chrono::steady_clock::now();
    if (unstored.empty() || !persist) {
      unstored.clear();
      co_return true;
    }
    auto records = std::make_shared<std::vector<SitemapUrl>>(std::exchange(unstored, {}));
    auto record_job = [store = c.store, records] { return record_sitemap_urls(*store, *records); };
    auto recorded = co_await async::run_blocking(std::move(record_job));
    if (!recorded) {
      report_error(c, recorded.error().display());
      co_return false;
    }
    if (!*recorded) {
      // The rest is not offered: the crawl file would hold a random part.
      report_warning(c, "could not persist sitemap URLs: " + recorded->error().display());
      persist = false;
    }
    co_return true;
  };

  SitemapSink sink;
  sink.note = [&c](std::string note) { report_warning(c, std::move(note)); };
  sink.listed = [&](std::vector<SitemapUrl> records) -> asio::awaitable<bool> {
    any = true;
    std::vector<std::string_view> listed;
    listed.reserve(records.size());
    for (const auto& r : records) listed.push_back(r.url);
    // A URL the sitemaps listed before was weighed as a seed then: the set
    // of them is all that tells, rather than a second set of the seeds'
    // texts (a hostile index of long URLs fills each with a gigabyte).
    // The seeds are the set's numbers of their URLs: the set holds each
    // text once, for both.
    const std::vector<std::uint32_t> numbers = processing.add_sitemap_urls(listed);
    std::vector<std::uint32_t> seeds;
    for (std::size_t i = 0; i < records.size() && seeded < most; ++i) {
      if (numbers[i] == CrawlContext::kListedBefore || scope_decision(processing, records[i].url) != ScopeDecision::Crawl)
        continue;
      seeds.push_back(numbers[i]);
      ++seeded;
    }
    if (!seeds.empty()) {
      {
        std::lock_guard lock(w->seeds_mu);
        if (w->sitemap_seeds.empty()) w->sitemap_seeds = std::move(seeds);
        else w->sitemap_seeds.insert(w->sitemap_seeds.end(), seeds.begin(), seeds.end());
      }
      c.wake.notify_waiters();
    }
    unstored.insert(unstored.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    if (unstored.size() < kSitemapLinkChunk && std::chrono::steady_clock::now() - stored_at < kStoreEvery) co_return true;
    co_return co_await store_unstored();
  };
  // Entries held a while are not kept through a fetch that may be slow.
  sink.fetching = [&]() -> asio::awaitable<bool> {
    if (unstored.empty() || std::chrono::steady_clock::now() - stored_at < kStoreEvery) co_return true;
    co_return co_await store_unstored();
  };

  const SitemapReadEnd end = co_await seed_from_sitemaps(w->crawler, start_urls, sink);
  // What was read before a stop is kept too; the next run reads it again.
  if (!co_await store_unstored() || end == SitemapReadEnd::Stopped) co_return;
  // A sitemap that gave no answer stays to read: the crawl keeps work for a
  // resume, which reads the sitemaps again.
  if (end == SitemapReadEnd::Whole) {
    auto read_job = [store = c.store] { return store->set_sitemaps_unread(false); };
    if (auto cleared = step_result(co_await async::run_blocking(std::move(read_job))); !cleared)
      spdlog::warn("could not persist the sitemap reading: {}", cleared.error().display());
  }
  if (any) report_info(c, std::to_string(seeded) + " URLs found in sitemaps");
}

}  // namespace brinvalk::crawler::engine
