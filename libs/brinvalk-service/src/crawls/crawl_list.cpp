#include "brinvalk/service/crawl_list.hpp"

#include <algorithm>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/store/files.hpp"
#include "fs_util.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::CrawlState;

core::CrawlState settled_state(CrawlState stored) {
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

bool stopped_early(CrawlState stored, bool work_left) {
  if (settled_state(stored) != stored) return true;
  return work_left && (stored == CrawlState::Finished || stored == CrawlState::Failed);
}

namespace {

std::string file_stem_text(const fs::path& path) {
  auto stem = path.stem().native();
  return core::is_valid_utf8(stem) ? stem : std::string();
}

CrawlListEntry entry_of_file(const store::CrawlFileSummary& s) {
  CrawlListEntry e;
  e.path = s.path;
  e.name = file_stem_text(e.path);
  e.start_url = s.start_url;
  e.created = s.created_at;
  e.pages = s.page_count;
  e.state = settled_state(s.state);
  e.size_bytes = s.size_bytes;
  e.elapsed_secs = s.elapsed_secs;
  e.health = s.health_score;
  e.damaged = s.damaged;
  e.interrupted = !s.damaged && stopped_early(s.state, s.work_left);
  return e;
}

}  // namespace

void sort_crawls_newest_first(std::vector<CrawlListEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CrawlListEntry& a, const CrawlListEntry& b) { return a.created > b.created; });
}

asio::awaitable<Result<CrawlListEntry>> open_crawl_entry(std::shared_ptr<Service> service, CrawlHandle handle) {
  (void)service;
  auto job = [handle]() -> Result<CrawlListEntry> {
    auto& store = *handle->store;
    CrawlListEntry e;
    e.id = handle->id;
    e.name = handle->id;
    e.path = handle->path;
    e.open = true;
    auto config = store.config();
    if (!config.start_urls.empty()) e.start_url = config.start_urls.front();
    if (auto t = fsutil::modified_time(handle->path)) e.created = t->to_datetime();
    auto flushed = store.flush();
    e.pages = flushed ? store.page_count() : 0;
    auto state = store.crawl_state();
    auto stored = state ? *state : CrawlState::Idle;
    e.state = settled_state(stored);
    auto max_urls = config.max_urls;
    bool queued = store.pending_frontier_count() > 0 || store.frontier_in_progress() > 0;
    e.interrupted = stopped_early(stored, queued && !(max_urls && e.pages >= *max_urls));
    std::error_code ec;
    auto length = fs::file_size(handle->path, ec);
    e.size_bytes = std::max<std::uint64_t>(ec ? 0 : length, store::crawl_file_size(handle->path.string()));
    if (auto secs = store.elapsed_secs(); secs) e.elapsed_secs = *secs;
    if (auto health = store.health_score(); health && *health) e.health = (*health)->score;
    return e;
  };
  co_return job_result(co_await core::async::run_blocking(std::move(job)));
}

asio::awaitable<Result<std::vector<CrawlListEntry>>> list_crawls(std::shared_ptr<Service> service,
                                                                 store::CrawlSummaryCache* cache) {
  auto folder = service->data_dir() / "crawls";
  auto list_job = [folder, cache]() -> Result<std::vector<store::CrawlFileSummary>> {
    auto files = store::list_crawl_files(folder.string(), cache);
    if (!files) return unexpected(error::from_store_error(files.error()));
    return std::move(*files);
  };
  auto files = job_result(co_await core::async::run_blocking(std::move(list_job)));
  if (!files) co_return unexpected(files.error());

  std::vector<CrawlHandle> open;
  {
    std::lock_guard lock(service->open_crawls_mu);
    for (const auto& [id, h] : service->open_crawls) open.push_back(h);
  }

  std::vector<CrawlListEntry> entries;
  entries.reserve(files->size() + open.size());
  for (const auto& summary : *files) {
    std::error_code ec;
    fs::path path = fs::canonical(summary.path, ec);
    if (ec) path = summary.path;
    bool is_open = std::any_of(open.begin(), open.end(), [&](const CrawlHandle& h) {
      return h->path.native() == path.native() || h->path == path;
    });
    if (!is_open) entries.push_back(entry_of_file(summary));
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
