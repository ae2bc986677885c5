#pragma once
// The open crawls of a service: each under a short id (the file's stem, made
// unique with "-2", "-3", …), with its store, plugin data and running state.
// Almost every crawl operation starts with get_open_crawl.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/hook_failures.hpp"
#include "brinvalk/service/seams.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/start_failures.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service {

namespace health {
struct HealthSummary;
}
namespace queries {
struct IssueSummary;
}

struct OpenCrawlHandle {
  std::string id;
  std::filesystem::path path;  // canonical when it could be resolved
  std::shared_ptr<store::CrawlStore> store;
  std::filesystem::path plugin_db_path;  // the crawl file's path + "-plugins.db"
  std::shared_ptr<PluginData> plugin_db;
  // Every event of the running engine, for this crawl's listeners.
  static constexpr std::size_t kEventCapacity = 8192;
  CrawlEventSender events{kEventCapacity};

  std::mutex crawler_mu;
  std::optional<crawler::Crawler> crawler;
  std::mutex renderer_mu;
  std::shared_ptr<CrawlRenderer> renderer;
  std::mutex last_error_mu;
  std::optional<std::string> last_error;
  // The start URLs of the run that ended, as looked at once (the error names
  // them when none answered; a list's millions took seconds a look); cleared
  // when a run starts.
  std::mutex start_check_mu;
  std::optional<crawls::StartUrlFailures> start_failures;
  // The plugin hooks that failed in the current run.
  std::shared_ptr<HookFailures> failed_hooks = std::make_shared<HookFailures>();
  std::atomic<bool> starting{false};
  // Asked for by open_crawl while already open (a window or a tool looking
  // at a running scheduled crawl): whoever opened it first must not close it.
  std::atomic<bool> opened_again{false};
  // A run_analysis is under way (with or without an engine).
  std::atomic<bool> analysing{false};
  // What the file held when the current run started: the engine counts its
  // own run, the crawl's totals add these.
  std::atomic<std::uint64_t> errors_before_run{0};
  // Not whole seconds: a crawl stopped and resumed often would lose up to a
  // second a run.
  std::atomic<double> secs_before_run{0};
  std::atomic<std::uint64_t> pages_before_run{0};
  // The active time this process last stored: a run that ended writes its
  // total late, maybe after the next run stored a larger one.
  std::mutex active_secs_mu;
  std::uint64_t active_secs_stored = 0;

  // The last answer of each exclusion-aware query, with what it depended on.
  struct ExcludedUrls {
    std::string issue_id;
    std::uint64_t row_count = 0;
    std::vector<std::string> patterns;
    std::vector<std::string> urls;
  };
  struct IssueSummary {
    std::uint64_t pages = 0;
    std::vector<store::IssueCount> counts;
    std::vector<std::string> patterns;
    std::vector<store::IssueCount> filtered;
  };
  std::mutex excluded_urls_mu;
  std::optional<ExcludedUrls> excluded_urls_cache;
  // The ids of the URLs the exclusion patterns match, with the patterns and
  // the file's stamp they were found with: the findings summary, its
  // priority numbers and the health summary each matched every URL (a
  // second each on a million-page crawl). Only kept while no run changes
  // the crawl.
  struct ExcludedIds {
    std::vector<std::string> patterns;
    store::CrawlFileStamp stamp;
    std::shared_ptr<const std::vector<std::int64_t>> ids;
  };
  std::mutex excluded_ids_mu;
  std::optional<ExcludedIds> excluded_ids_cache;
  // The findings' counts as stored, with the stamp of the file they were
  // read from: only kept while no run changes the crawl.
  struct StoredIssueCounts {
    store::CrawlFileStamp stamp;
    std::vector<store::IssueCount> counts;
  };
  std::mutex issue_summary_mu;
  std::optional<IssueSummary> issue_summary_cache;
  std::optional<StoredIssueCounts> stored_issue_counts_cache;
  // The findings summary and the health summary of a crawl that no run
  // changes, with the exclusion patterns they were made with and the stamp
  // of the file then (another program may write it: a run resumed or
  // analysed there, an import). Dropped with the other caches and at every
  // state change of a run.
  struct SummaryCache {
    std::vector<std::string> patterns;
    store::CrawlFileStamp stamp;
    std::shared_ptr<const queries::IssueSummary> issues;
    std::shared_ptr<const health::HealthSummary> health;
  };
  std::mutex summary_mu;
  std::optional<SummaryCache> summary_cache;
  // The pages of the last listing's selection (its filter, tab, excluded
  // URLs and search), with the file's stamp then: each window of one table
  // counted them again (a filter of a million pages, up to a second). Only
  // kept while no run changes the crawl.
  struct PageTotal {
    std::string selection;
    store::CrawlFileStamp stamp;
    std::uint64_t total = 0;
  };
  std::mutex page_total_mu;
  std::optional<PageTotal> page_total_cache;
  // Held while a health summary is made: a second asker waits for it and
  // takes it from the cache (the end of a run and the command line's summary
  // after it ask at once, and one takes seconds on a large crawl).
  std::mutex health_mu;
  // The stored error pages of a crawl no run changes, with its page count then.
  std::mutex error_pages_mu;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> error_pages_cache;
  // Where the last page of a finding's URL walk ended, by finding id.
  struct IssueUrlCursor {
    std::uint64_t row_count = 0;  // the finding's stored rows then
    std::vector<std::string> patterns;
    std::uint64_t total = 0;  // rows after exclusions
    std::uint64_t next_offset = 0;
    std::optional<store::IssueKey> after;
  };
  std::mutex issue_url_cursors_mu;
  std::map<std::string, IssueUrlCursor> issue_url_cursors;

  std::optional<std::string> get_last_error() {
    std::lock_guard lock(last_error_mu);
    return last_error;
  }
  void set_last_error(std::optional<std::string> e) {
    std::lock_guard lock(last_error_mu);
    last_error = std::move(e);
  }
};

namespace crawls {

using CrawlHandle = std::shared_ptr<OpenCrawlHandle>;

// How long close_crawl waits for other holders to let go.
struct CloseWait {
  int attempts = 250;
  std::chrono::milliseconds interval{20};
};

// Opens the plugin data and adds the crawl under a free id. Blocking. With
// `starting`, the crawl is added as being started (its launch follows), so
// that no close takes it between the two.
Result<CrawlHandle> register_open_crawl(Service& service, const std::filesystem::path& path,
                                        std::shared_ptr<store::CrawlStore> store, bool starting = false);
// "crawl '<id>' is not open (use open_crawl with its path)".
Result<CrawlHandle> get_open_crawl(const Service& service, std::string_view id);
// Ids in byte order.
std::vector<std::string> list_open_crawls(const Service& service);
// Refuses an output file that is the crawl's file, its plugin data or one
// of their SQLite side files: writing there destroys the crawl being read.
Status refuse_crawl_file_as_output(const OpenCrawlHandle& crawl, const std::filesystem::path& output);
// Refuses an output file that is, or sits beside as its plugin data or an
// SQLite side file, a crawl file some process holds for writing: replacing
// it under a running crawl fails that crawl and loses what it fetched.
Status refuse_written_crawl_as_output(const std::filesystem::path& output);

// "crawl '<id>' is running; stop it first" while a run of the crawl starts,
// runs, is paused or analyses: such a crawl is not closed.
Status refuse_running_crawl(OpenCrawlHandle& crawl);

// Once a run or an import is over, the crawl goes back to reading: its
// writer lock is let go, so the command line or another program may write
// it while it stays open here (the next write here takes the lock again).
// Nothing happens while a run is starting, running, paused or analysing.
// Blocking.
void release_writer_when_idle(OpenCrawlHandle& crawl);
// release_writer_when_idle at the end of a scope, whatever its outcome.
struct ReleaseWriterAtEnd {
  OpenCrawlHandle& crawl;
  explicit ReleaseWriterAtEnd(OpenCrawlHandle& c) : crawl(c) {}
  ReleaseWriterAtEnd(const ReleaseWriterAtEnd&) = delete;
  ReleaseWriterAtEnd& operator=(const ReleaseWriterAtEnd&) = delete;
  ~ReleaseWriterAtEnd() { release_writer_when_idle(crawl); }
};

// Held by open_crawl around its look-up, open and registration, and by a
// delete or rename around the moves of a closed crawl's files: an open in
// between kept a crawl whose file was then deleted or moved away.
std::mutex& crawl_files_mu();

// The id of the file's open crawl, opening it (on the blocking pool) when
// it is not open yet.
boost::asio::awaitable<Result<std::string>> open_crawl(std::shared_ptr<Service> service, std::filesystem::path path);
// Closes a crawl nobody else uses; returns its file's path.
boost::asio::awaitable<Result<std::filesystem::path>> close_crawl(std::shared_ptr<Service> service, std::string id,
                                                                  CloseWait wait = {});

}  // namespace crawls
}  // namespace brinvalk::service
