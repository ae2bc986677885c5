#pragma once
// Starting crawls and following them: the launch builds the crawl engine
// with its seams and a supervision task that relays the engine's events,
// keeps the active time, and does the end-of-crawl work.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/crawler/crawler.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::crawls {

// What no crawl can start from: a limit of 0 URLs, more threads than the
// engine allows, a URL or issue-exclusion pattern that does not compile, or
// custom searches and extractors that do not compile or share a name.
Status check_crawl_limits(const core::CrawlConfig& config);
// A configuration saved to start crawls later (a profile, a schedule's): its
// proxy and the limits above, so that it is refused where it is saved rather
// than at every start.
Status check_saved_config(const core::CrawlConfig& config);

// Checks the configuration, creates <crawls>/<time>-<label>.brinvalk with
// the accepted findings of the previous crawl of the same target, opens it,
// and launches it. Returns the new crawl's id. A failed launch leaves the
// crawl open with its error in last_error.
boost::asio::awaitable<Result<std::string>> start_crawl(std::shared_ptr<Service> service, core::CrawlConfig config,
                                                        std::optional<std::string> name,
                                                        std::optional<std::filesystem::path> list_file);

// Runs an open crawl: a new one (fresh) or a stored one resumed from its frontier.
boost::asio::awaitable<Status> launch_crawl(std::shared_ptr<Service> service, CrawlHandle crawl, bool fresh);

// The run a supervision task follows: its own engine (held weakly, so the
// task keeps no engine alive; the crawl may hold a later run's by then) and
// the crawl's active time when the run was launched.
struct SupervisedRun {
  std::weak_ptr<crawler::engine::CrawlerState> engine;
  double secs_before = 0;
};

// A run's total for the crawl: the time before it plus the engine's running time.
double active_secs_after(double before, const crawler::Crawler& engine);

// Follows one launched crawl until its engine's channel closes or the crawl is closed.
boost::asio::awaitable<void> supervise_crawl(std::string crawl_id, std::shared_ptr<Service> service,
                                             std::weak_ptr<OpenCrawlHandle> crawl,
                                             crawler::CrawlEventReceiver events, SupervisedRun run);

// Computes and stores the crawl's health score on the blocking pool.
boost::asio::awaitable<Result<health::HealthSummary>> refresh_health_score(std::shared_ptr<Service> service,
                                                                           std::string crawl_id);

// A receiver of the open crawl's events from now on.
Result<crawler::CrawlEventReceiver> subscribe_crawl(const Service& service, std::string_view id);

// Settled: idle, finished or failed, readable in `state`. Closed: the engine
// went away first.
struct SettleOutcome {
  bool closed = false;
  core::CrawlState state = core::CrawlState::Idle;
};
boost::asio::awaitable<SettleOutcome> wait_until_settled(const crawler::Crawler& crawler);

}  // namespace brinvalk::service::crawls
