/*
 * Builds the crawl listing from two sources: the files in the data directory's `crawls` folder and
 * the crawls the service holds open. list_crawls reads the folder in a blocking job, copies the
 * open handles under their mutex, drops a file that an open handle already covers, and sorts the
 * rest together with the live entries. The state functions at the top decide what a stored state
 * means once it is known whether a process still writes the file; the summary of an open crawl
 * uses them too, so both read a cut-off run alike.
 */
#include "brinvalk/service/crawl_list.hpp"

#include <algorithm>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/store/files.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::CrawlState;

bool run_in_progress(CrawlState stored) {
  return stored == CrawlState::Running || stored == CrawlState::Paused || stored == CrawlState::Analysing;
}

// The state is tested first: a lock held on a finished crawl does not count as a run, and the lock
// is not asked for at all.
bool written_now(const fs::path& path, CrawlState stored) {
  return run_in_progress(stored) && store::writer_lock_held(path.string());
}

// With a writer the stored state stands. Without one, Running becomes Paused, but Analysing
// becomes Failed.
core::CrawlState settled_state(CrawlState stored, bool written) {
  if (written) return stored;
  switch (stored) {
    case CrawlState::Running:
    case CrawlState::Paused:
      return CrawlState::Paused;
    case CrawlState::Analysing:
      return CrawlState::Failed;
    default:
      return stored;
  }
}

// While the stored state is one of a run, `work_left` plays no part: the missing writer alone
// decides. A Finished or Failed crawl counts as stopped early only with work left, and an Idle one
// does not count at all.
bool stopped_early(CrawlState stored, bool work_left, bool written) {
  if (run_in_progress(stored)) return !written;
  return work_left && (stored == CrawlState::Finished || stored == CrawlState::Failed);
}

namespace {

// A stem that is not valid UTF-8 gives an empty name; the entry still has its path.
std::string file_stem_text(const fs::path& path) {
  auto stem = path.stem().native();
  return core::is_valid_utf8(stem) ? stem : std::string();
}

// `written`: a live process writes the file.
CrawlListEntry entry_of_file(const store::CrawlFileSummary& s, bool written) {
  CrawlListEntry e;
  e.path = s.path;
  e.name = file_stem_text(e.path);
  e.start_url = s.start_url;
  e.mode = s.mode;
  e.created = s.created_at;
  e.pages = s.page_count;
  e.state = settled_state(s.state, written);
  e.size_bytes = s.size_bytes;
  e.elapsed_secs = s.elapsed_secs;
  e.health = s.health_score;
  e.damaged = s.damaged;
  // Takes the stored state, not the settled one: Analysing without a writer settles to Failed,
  // which with no work left would give false here instead of true.
  e.interrupted = !s.damaged && stopped_early(s.state, s.work_left, written);
  return e;
}

}  // namespace

void sort_crawls_newest_first(std::vector<CrawlListEntry>& entries) {
  // Stable, so crawls created at the same moment keep the order list_crawls gave them: files
  // first, then open crawls.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CrawlListEntry& a, const CrawlListEntry& b) { return a.created > b.created; });
}

asio::awaitable<Result<CrawlListEntry>> open_crawl_entry(std::shared_ptr<Service> service, CrawlHandle handle) {
  (void)service;
  // The live state, as the crawl's status tells it.
  auto summary = co_await summarize_open_crawl(handle);
  if (!summary) co_return unexpected(summary.error());
  auto job = [handle, summary = std::move(*summary)]() -> Result<CrawlListEntry> {
    auto& store = *handle->store;
    CrawlListEntry e;
    e.id = handle->id;
    e.name = handle->id;
    e.path = handle->path;
    e.open = true;
    if (!summary.config.start_urls.empty()) e.start_url = summary.config.start_urls.front();
    e.mode = summary.config.mode;
    if (summary.created) e.created = *summary.created;
    e.pages = summary.progress.crawled;
    e.state = summary.state;
    const auto& max_urls = summary.config.max_urls;
    // Of the stored pages, the external ones are not counted against the limit.
    bool at_limit = false;
    // The cheap comparison comes first, and the store is asked only when it could matter. With a
    // limit of 500 and 620 stored pages, 200 of them external, only 420 count, so the limit is not
    // reached and the frontier is work left. A failed query counts as at the limit.
    if (summary.frontier_remaining > 0 && max_urls && e.pages >= *max_urls) {
      auto reached = store.url_limit_reached(max_urls);
      at_limit = !reached || *reached;
    }
    // Unread sitemaps are work left even at the limit.
    bool work_left = (summary.frontier_remaining > 0 && !at_limit) || summary.sitemaps_unread;
    // The summary judges interruption without looking at work left, so the ended states are
    // checked for it here, by the same rule as stopped_early.
    e.interrupted = summary.interrupted ||
                    (work_left && (e.state == CrawlState::Finished || e.state == CrawlState::Failed));
    std::error_code ec;
    auto length = fs::file_size(handle->path, ec);
    // The largest of three readings. On failure file_size returns the highest value of its type,
    // which would win, so 0 takes its place.
    e.size_bytes = std::max<std::uint64_t>(
        {ec ? 0 : length, summary.progress.db_bytes, store::crawl_file_size(handle->path.string())});
    if (auto secs = store.elapsed_secs(); secs) e.elapsed_secs = *secs;
    if (auto health = store.health_score(); health && *health) e.health = (*health)->score;
    return e;
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

// The caller keeps `cache` and `skipped` alive until the call ends, as the job uses the bare
// pointers. A damaged file still gets an entry, but a folder that cannot be listed, or one open
// crawl whose summary fails, ends the whole listing with that error.
asio::awaitable<Result<std::vector<CrawlListEntry>>> list_crawls(std::shared_ptr<Service> service,
                                                                 store::CrawlSummaryCache* cache,
                                                                 std::vector<std::string>* skipped) {
  auto folder = service->data_dir() / "crawls";
  using Listed = std::vector<std::pair<store::CrawlFileSummary, bool>>;  // with: a live process writes it
  // `skipped` stays valid: this frame waits for the job.
  auto list_job = [service, folder, cache, skipped]() -> Result<Listed> {
    // Both clean-ups run before the files are listed, so the listing sees the folder as they leave
    // it.
    finish_interrupted_renames_in(*service, folder);
    // What a killed start left is no crawl, and could not be named to delete it.
    remove_abandoned_claims(folder);
    auto files = store::list_crawl_files(folder.string(), cache, skipped);
    if (!files) return unexpected(error::from_store_error(files.error()));
    Listed listed;
    listed.reserve(files->size());
    for (auto& summary : *files) {
      // Asked at every listing: a cached summary says nothing of who writes the file now.
      bool written = !summary.damaged && written_now(summary.path, summary.state);
      listed.emplace_back(std::move(summary), written);
    }
    return listed;
  };
  auto files = job_result(co_await core::async::run_blocking(std::move(list_job)));
  if (!files) co_return unexpected(files.error());

  std::vector<CrawlHandle> open;
  {
    // Copied out because the loop below awaits, and a mutex must not stay locked across a
    // suspension. Taken after the folder was read, so a crawl opened meanwhile is found here.
    std::lock_guard lock(service->open_crawls_mu);
    for (const auto& [id, h] : service->open_crawls) open.push_back(h);
  }

  std::vector<CrawlListEntry> entries;
  entries.reserve(files->size() + open.size());
  for (const auto& [summary, written] : *files) {
    std::error_code ec;
    fs::path path = fs::canonical(summary.path, ec);
    // The file may have gone since it was listed; the listed path then stands in.
    if (ec) path = summary.path;
    // Equal text settles it quickly; comparing as paths goes by element, so `a//b` also matches
    // `a/b`.
    bool is_open = std::any_of(open.begin(), open.end(), [&](const CrawlHandle& h) {
      return h->path.native() == path.native() || h->path == path;
    });
    if (is_open) continue;
    // Listed under the canonical path an open crawl has, so that a relative
    // data directory gives the same path in every listing and command.
    entries.push_back(entry_of_file(summary, written));
    // Only the path is replaced: the name still comes from the file as listed.
    entries.back().path = path;
  }
  for (const auto& h : open) {
    auto entry = co_await open_crawl_entry(service, h);
    if (!entry) co_return unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  sort_crawls_newest_first(entries);
  co_return entries;
}

}  // namespace brinvalk::service::crawls

using brinvalk::core::json::field;
using brinvalk::service::crawls::CrawlListEntry;

// A member added to CrawlListEntry reaches the JSON only when it is listed here.
BRINVALK_JSON_DESCRIBE(CrawlListEntry) {
  using T = CrawlListEntry;
  return brinvalk::core::json::record<T>("CrawlListEntry", {
                                                               field<&T::id>("id"),
                                                               field<&T::name>("name"),
                                                               field<&T::path>("path"),
                                                               field<&T::start_url>("start_url"),
                                                               field<&T::created>("created"),
                                                               field<&T::pages>("pages"),
                                                               field<&T::state>("state"),
                                                               field<&T::size_bytes>("size_bytes"),
                                                               field<&T::open>("open"),
                                                               field<&T::elapsed_secs>("elapsed_secs"),
                                                               field<&T::health>("health"),
                                                               field<&T::damaged>("damaged"),
                                                               field<&T::interrupted>("interrupted"),
                                                           });
}
