#pragma once
// The crawls there are: every crawl file of the data directory's crawls
// folder and every crawl open in the service, each once, newest first.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

struct CrawlListEntry {
  std::optional<std::string> id;  // only while the crawl is open
  std::string name;               // the file stem; the id of an open crawl
  std::filesystem::path path;
  std::string start_url;
  std::optional<core::CrawlMode> mode;  // site crawl or URL list; absent when unknown
  core::DateTime created;  // when the crawl was made
  std::uint64_t pages = 0;
  core::CrawlState state = core::CrawlState::Idle;
  std::uint64_t size_bytes = 0;
  bool open = false;
  std::optional<std::uint64_t> elapsed_secs;
  std::optional<std::uint8_t> health;
  std::optional<std::string> damaged;  // SQLite's reason for a damaged file
  // Stopped before its end (a process that died, or a stop with URLs still
  // queued): `crawl --resume` goes on with it.
  bool interrupted = false;
};

// Newest first by creation time (fractions of a second count); equal
// times keep their order.
void sort_crawls_newest_first(std::vector<CrawlListEntry>& entries);

// Running, paused or analysing: the file says a run is going on.
bool run_in_progress(core::CrawlState stored);
// Whether a live process writes the crawl file now: its stored state is a
// run in progress and its writer lock is held. Blocking.
bool written_now(const std::filesystem::path& path, core::CrawlState stored);
// A stored state as it is shown, the same wherever it is: as stored while a
// live process writes the file (`written`); otherwise, as a file that no
// process runs, running and paused are paused, analysing is failed.
core::CrawlState settled_state(core::CrawlState stored, bool written = false);
// Whether a crawl with that stored state stopped before its end: a run left
// in progress that nobody writes, or `work_left` (URLs still queued below the
// page limit, or sitemaps a run did not read to the end) in a finished or
// failed crawl.
bool stopped_early(core::CrawlState stored, bool work_left, bool written = false);

// With a cache, crawl files that did not change since the last listing are
// not opened again. The paths of crawl files that could not be read (left
// out, with a logged warning) go to `skipped` when given.
boost::asio::awaitable<Result<std::vector<CrawlListEntry>>> list_crawls(
    std::shared_ptr<Service> service, store::CrawlSummaryCache* cache = nullptr,
    std::vector<std::string>* skipped = nullptr);
boost::asio::awaitable<Result<CrawlListEntry>> open_crawl_entry(std::shared_ptr<Service> service,
                                                               CrawlHandle handle);

}  // namespace brinvalk::service::crawls

BRINVALK_JSON_ENUM(brinvalk::core::CrawlState, "CrawlState", "idle", "running", "paused", "analysing", "finished",
                   "failed")
BRINVALK_JSON_RECORD(brinvalk::service::crawls::CrawlListEntry)
