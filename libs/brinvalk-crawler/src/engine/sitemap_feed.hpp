#pragma once
// The sitemaps read beside the crawl: their entries stored with their links
// as they are read, their crawlable URLs handed to the workers.
#include <string>
#include <vector>

#include "engine/worker_context.hpp"

namespace brinvalk::crawler::engine {

// Reads the start origins' sitemaps (seed_from_sitemaps) while the workers
// crawl. Each URL set's crawlable URLs join the seeds the workers take once
// they have nothing else to do, in record order, without repeats and no more
// than max_urls; the entries go to the crawl file in chunks. The workers'
// `sitemaps_reading` is cleared at the end, whatever ends it.
asio::awaitable<void> feed_sitemaps(std::shared_ptr<WorkerContext> w, std::vector<std::string> start_urls);

}  // namespace brinvalk::crawler::engine
