#pragma once
// One open crawl described in one record: what it crawls, its state and
// progress, and whether it can be resumed. A crawl file left "running" by a
// process that ended is reported as interrupted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::crawls {

struct CrawlConfigSummary {
  core::CrawlMode mode = core::CrawlMode::Site;
  std::vector<std::string> start_urls;  // the first 20
  std::optional<std::uint64_t> max_urls;
  std::optional<std::uint32_t> max_depth;
  std::size_t threads = 0;
  core::RenderMode render = core::RenderMode::TextOnly;
  bool operator==(const CrawlConfigSummary&) const = default;
};
CrawlConfigSummary summarize_config(const core::CrawlConfig& config);

struct OpenCrawlSummary {
  CrawlConfigSummary config;
  std::string id;
  std::string name;
  std::string path;
  std::string plugin_db_path;
  std::optional<std::string> last_error;
  crawler::CrawlProgress progress;
  std::uint64_t frontier_remaining = 0;  // waiting plus claimed
  // When the crawl was made, as its file records it; else the file's birth
  // time, or its last change where the file system keeps no birth time.
  std::optional<core::DateTime> created;
  bool resumable = false;
  // A stopped run's sitemap reading was cut short: the next run reads them.
  bool sitemaps_unread = false;
  bool interrupted = false;
  bool interrupted_in_analysis = false;
  core::CrawlState state = core::CrawlState::Idle;
  std::vector<FailedHook> failed_hooks;  // in the last run
};

// Blocking. Once a run has ended finished: whether one of its start URLs
// answered; when none did, the run, and the file with it, ends failed and
// the crawl's error says why. Looked at once per run.
void check_run_start(OpenCrawlHandle& crawl, const crawler::Crawler& engine);

// Blocking.
Result<OpenCrawlSummary> build_open_crawl_summary(OpenCrawlHandle& crawl, const std::optional<crawler::Crawler>& engine,
                                                  bool starting, std::optional<std::string> last_error);
boost::asio::awaitable<Result<OpenCrawlSummary>> summarize_open_crawl(CrawlHandle crawl);

// The file's birth time, or its last change where the file system keeps none.
std::optional<core::DateTime> file_created_datetime(const std::filesystem::path& path);

}  // namespace brinvalk::service::crawls
