#pragma once
// What the workers of one run share.
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <xxhash.h>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

// A mutual-exclusion lock that tasks wait for without blocking a thread.
class AsyncLock {
 public:
  asio::awaitable<void> lock() {
    for (;;) {
      if (locked_.modify([](bool& l) {
            if (l) return false;
            l = true;
            return true;
          }))
        co_return;
      auto unlocked = [](bool l) { return !l; };
      co_await locked_.wait_until(unlocked);
    }
  }
  void unlock() { locked_.set(false); }

 private:
  async::WatchCell<bool> locked_{false};
};

// Pages from 256 KiB on are processed while their bodies together stay
// within 2 MiB (a larger one alone): a parse tree and link list take some
// forty times their page's size (a 500 KB category page of 10,000 links,
// 20 MB), and a site's large pages (category pages, indexes, "uses of"
// listings, often linked side by side) processed all at once set the
// crawl's peak memory. Pages below a megabyte and those above have a budget
// each, so that the many of the first kind keep none of the second waiting.
inline constexpr std::size_t kLargePageBytes = 256 << 10;
inline constexpr std::size_t kLargestPageBytes = 1 << 20;
inline constexpr int kLargePageBudgetKiB = 2 << 10;
// The units of its budget a page of `size` bytes takes (0: none needed).
inline int large_page_kib(std::size_t size) {
  return size >= kLargePageBytes ? static_cast<int>(std::min<std::size_t>(size >> 10, kLargePageBudgetKiB)) : 0;
}

// URLs a worker sets aside while they wait (a retry delay, a back-off, an
// outside check's turn) before it waits for the oldest of them: at the
// default four threads, eight workers, as many as 256 per network place.
// Every URL set aside to wait for a lookup looks again at each lookup's
// end, so more of them cost CPU time.
inline constexpr std::size_t kParkedPerWorker = 128;

// Network places: `threads` in all, and at most half of them (one at least)
// for outside checks, so that checks of slow or dead hosts leave the others
// to the site's own pages.
inline int outside_check_places(std::size_t threads) { return static_cast<int>(std::max<std::size_t>(1, threads / 2)); }

// Workers: one per network place, and as many again, up to eight, whose
// URLs wait at the request for a place while the others' requests run, so
// that one request follows another without a hand-over between threads
// between them (claiming, starting the URL's task, the trip to the blocking
// pool). A URL waiting there holds a thread of the blocking pool: a few of
// them leave its other threads to the rest of the crawl at any setting.
inline constexpr std::size_t kWaitingForNetwork = 8;
inline std::size_t worker_count(std::size_t threads) {
  threads = std::max<std::size_t>(1, threads);
  return threads + std::min(threads, kWaitingForNetwork);
}

// Pages from their fetch to the end of their processing: one per core, and
// one more than the network places, besides the URLs that wait for a
// network place. More pages processed at once than there are cores kept
// the fetches from a core: a transfer that waits its turn for a core at
// every read took seven times as long.
inline int processing_places(std::size_t threads) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max(cores, threads + 1) + worker_count(threads) - threads);
}

// A worker's wake-up: the URLs it started poke it when their stage changes,
// and the run's stop watch pokes every worker at a stop. A worker waits on
// it for "this URL's stage, or a stop" rather than racing a wait for the
// stage against a wait for the stop: the race cancels one of the two for
// every URL, and a cancelled wait ends by an exception (with the race's own
// machinery, some 3 % of a crawl's CPU time).
class WorkerWake {
 public:
  void poke() {
    cell_.modify([](std::uint64_t& v) {
      ++v;
      return true;
    });
  }
  // Until pred() holds, looked at again at every poke.
  template <class Pred>
  asio::awaitable<void> wait_until(Pred pred) {
    auto ready = [&](std::uint64_t) { return pred(); };
    (void)co_await cell_.wait_until(ready);
  }

 private:
  async::WatchCell<std::uint64_t> cell_{0};
};

struct ClaimedEntry {
  FrontierEntry entry;
  DepthHold hold;
};

struct WorkerContext {
  StatePtr crawler;
  std::shared_ptr<CrawlContext> processing;
  std::shared_ptr<FetchSeam> fetch;
  std::shared_ptr<RenderSeam> render;
  std::optional<WriterSender> writer;
  AsyncLock claim_lock;  // claiming and the exhaustion decision
  // Entries claimed ahead (state 1 in the store), taken under claim_lock.
  // One claim per `claim_batch` URLs instead of one per URL: each claim
  // waits for the store's writer, which may be busy with a batch write.
  std::deque<ClaimedEntry> claimed;
  std::size_t claim_batch = 1;
  std::size_t max_tails = 1;  // pages of one worker in processing beside its fetch
  bool refilling = false;  // `refill` is claiming more, outside the lock
  std::optional<async::Task<void>> refill;
  AsyncSlots large_pages{kLargePageBudgetKiB};    // pages below kLargestPageBytes
  AsyncSlots largest_pages{kLargePageBudgetKiB};  // and from it on
  AsyncSlots& large_page_budget(std::size_t size) { return size >= kLargestPageBytes ? largest_pages : large_pages; }
  AsyncSlots processing_slots{1}; // held from before a URL's fetch to the end of its processing
  AsyncSlots network{1};         // held while a URL's request runs, taken on its blocking thread
  AsyncSlots outside_checks{1};  // held besides by URLs outside the site
  std::vector<std::shared_ptr<WorkerWake>> wakes;  // every worker's, set before they start
  // The sitemaps' crawlable URLs read so far, by their numbers in the
  // processing context's sitemap URL set, taken by the first worker that
  // finds nothing else to do; while the sitemaps are still read, workers
  // with nothing to do wait for more.
  std::mutex seeds_mu;
  std::vector<std::uint32_t> sitemap_seeds;
  bool sitemaps_reading = false;

  // Links already handed to the frontier in this run, each with the lowest
  // depth it was handed at: most links of a site point at pages it knows,
  // and the store would refuse them one by one; one found again by a
  // shorter path goes on, to lower its waiting depth. 64-bit hashes keep
  // the map small on large sites; past `queued_memo_limit` URLs it starts
  // again empty, for a trap's frontier grows without end and the crawl file,
  // not memory, holds it: a URL forgotten that way goes to the store again,
  // which keeps the row it has.
  std::vector<FrontierEntry> not_yet_queued(std::vector<FrontierEntry> entries) {
    std::unique_lock lock(queued_mu);
    std::erase_if(entries, [&](const FrontierEntry& e) {
      if (queued_depths.size() >= queued_memo_limit) queued_depths.clear();
      auto [it, added] = queued_depths.try_emplace(XXH3_64bits(e.url.data(), e.url.size()), e.depth);
      if (added) return false;
      if (e.depth >= it->second) return true;
      it->second = e.depth;
      return false;
    });
    return entries;
  }
  // Asked for every link of every page by the processing jobs at once.
  bool queued(std::string_view url, std::uint32_t depth) {
    const std::uint64_t hash = XXH3_64bits(url.data(), url.size());
    std::shared_lock lock(queued_mu);
    auto it = queued_depths.find(hash);
    return it != queued_depths.end() && it->second <= depth;
  }
  std::shared_mutex queued_mu;
  // The keys are XXH3 hashes already: used as they are. Open addressing
  // (one probe of a group for most lookups, no node per URL) instead of a
  // node map: a lookup for every link of every page.
  struct AsIs {
    using is_avalanching = void;
    std::size_t operator()(std::uint64_t h) const { return static_cast<std::size_t>(h); }
  };
  boost::unordered_flat_map<std::uint64_t, std::uint32_t, AsIs> queued_depths;
  std::size_t queued_memo_limit = std::size_t{1} << 22;  // some 100 MB of map
};

}  // namespace brinvalk::crawler::engine
