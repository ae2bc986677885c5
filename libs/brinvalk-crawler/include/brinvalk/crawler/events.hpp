#pragma once
// What a crawl publishes on its event channel, and its progress snapshot.
#include <cstdint>
#include <string>
#include <variant>

#include <optional>

#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/host_wait.hpp"
#include "brinvalk/core/records/sitemap_reading.hpp"

namespace brinvalk::crawler {

using core::CrawlState;

// The request the workers obey.
enum class CrawlControl : std::uint8_t { None, Pause, Stop };

struct CrawlProgress {
  std::uint64_t crawled = 0;
  std::uint64_t queued = 0;  // waiting frontier entries
  std::uint64_t errors = 0;  // stored pages with status >= 400 or a failed fetch
  double urls_per_sec = 0;   // smoothed
  double elapsed_secs = 0;   // running time only
  std::uint64_t memory_bytes = 0;  // resident memory of this process
  std::uint64_t db_bytes = 0;      // crawl file and its write-ahead log
  std::uint64_t active_threads = 0;
  // The host whose back-off lasts longest, while one is backed off: why
  // the crawl may show no progress.
  std::optional<core::HostWait> waiting;
  // While the sitemaps are read beside the crawl: why it is not over yet.
  std::optional<core::SitemapReading> sitemaps;
  // Of the errors, internal pages lost to a name lookup, a time-out or a
  // refused connection: a crawl with any is not whole. Counted once a run
  // has ended.
  std::uint64_t network_failures = 0;
};

struct CrawlEvent {
  struct State {
    CrawlState state;
  };
  struct Progress {
    CrawlProgress progress;
  };
  struct PageWritten {
    std::uint16_t status = 0;  // 0 without a response
    std::string url;
  };
  struct Phase {
    float percent = 0;
    std::string text;
  };
  struct Log {
    std::string level;  // "info", "warn" or "error"
    std::string message;
  };
  std::variant<State, Progress, PageWritten, Phase, Log> value;
};

}  // namespace brinvalk::crawler
