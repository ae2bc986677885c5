#pragma once
// Following and steering an open crawl from outside its run: its status, the
// end of its run, a stop, the post-crawl analysis of a crawl that ended
// without it, and resuming a stored crawl.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/crawler/events.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/hook_failures.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::crawls {

struct CrawlStatus {
  core::CrawlState state = core::CrawlState::Idle;
  crawler::CrawlProgress counters;
  std::filesystem::path path;
  std::optional<std::string> error;  // the run's last error
  bool resumable = false;
  // The file says running, paused or analysing but no engine runs it here.
  bool left_active = false;
  // The post-crawl analysis was cut off and is still to run.
  bool needs_analysis = false;
  // The plugin hooks that failed in the last run; the crawl went on.
  std::vector<FailedHook> failed_hooks;
  // Writes into the open file since it was opened here (store edit_count).
  std::uint64_t edits = 0;
};

boost::asio::awaitable<Result<CrawlStatus>> crawl_status(std::shared_ptr<Service> service, std::string id);

// The state in which the crawl's current run ended.
boost::asio::awaitable<Result<core::CrawlState>> wait_for_crawl_end(std::shared_ptr<Service> service,
                                                                    std::string id);

// Asks a running or paused engine to stop; "crawl '<id>' is not running" otherwise.
Status stop_crawl(Service& service, std::string_view id);
// Pauses a running engine; "crawl '<id>' is not running" otherwise.
Status pause_crawl(Service& service, std::string_view id);
// Lets a paused engine go on; a crawl without a running engine is resumed
// from its file (resume_crawl).
boost::asio::awaitable<Status> continue_crawl(std::shared_ptr<Service> service, std::string id);

// At the end of a process: asks every running crawl to stop, waits at most
// `limit` for the runs to wind down (what they fetched reaches their files,
// which can be resumed), then closes every open crawl.
boost::asio::awaitable<void> stop_open_crawls(std::shared_ptr<Service> service, std::chrono::milliseconds limit);

// Runs the post-crawl analyses of a crawl whose run ended without them (the
// file says analysing until they are done), then answers its status. Phase
// events go to the crawl's listeners.
boost::asio::awaitable<Result<CrawlStatus>> run_analysis(std::shared_ptr<Service> service, std::string id);

// Launches a stored crawl again from its frontier, or, when its analysis was
// cut off, just to finish it. "the crawl is complete: nothing to resume" for
// a finished crawl with nothing left.
boost::asio::awaitable<Status> resume_crawl(std::shared_ptr<Service> service, std::string id);

}  // namespace brinvalk::service::crawls
