// The job driver: restores an earlier run, seeds from sitemaps, keeps up to
// `concurrency` downloads going, checkpoints the state, and ends the run
// with the conversion pass, the final save and the report.
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/task.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/sitemap.hpp"
#include "brinvalk/mirror/util.hpp"
#include "job.hpp"

namespace brinvalk::mirror::engine {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using core::async::run_blocking;

constexpr auto kCheckpointEvery = std::chrono::seconds(3);
// Progress also comes while downloads run, so that one long download shows
// its bytes.
constexpr auto kProgressEvery = std::chrono::seconds(1);

// What ended the driver's wait.
enum class Wake { Stop, Worker, Tick };

// The caller holds job.mu. Items being fetched still count as queued: 3 waiting and 2 running give
// 5, so starting a download leaves the figure as it was.
core::MirrorProgress current_progress(const RunState& st) {
  return {st.files_saved, st.bytes_downloaded, st.queue.size() + st.in_progress.size()};
}

std::uint64_t pacer_seed() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives a negative count, so a fixed seed is used then.
  if (ns.count() < 0) return 0x9e3779b97f4a7c15ull;
  // Setting the lowest bit keeps the seed from being zero: 1000 becomes 1001.
  return static_cast<std::uint64_t>(ns.count()) | 1u;
}

// Holds the output folder for one job: a second job there is refused.
class FolderLock {
 public:
  // Opens the folder itself and locks that descriptor, so no lock file is left in the output. The
  // folder must exist by now, and an empty path means the current directory. The lock is advisory:
  // it holds off those who also ask for it.
  static core::Result<FolderLock> take(const fs::path& dir) {
    // O_CLOEXEC matters for the lock too: a descriptor inherited by a started program would keep
    // the folder locked after this job closed its own.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(core::CoreError::io(errno));
    // LOCK_NB makes a held lock fail at once, where a plain flock would block this thread until
    // the other job ended.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        return tl::unexpected(core::CoreError::other("another mirror job is writing into " + dir.string()));
      }
      return tl::unexpected(core::CoreError::io(err));
    }
    return FolderLock(fd);
  }
  // The source is left with -1, so of the two destructors just one closes the descriptor and the
  // lock is not dropped by a move.
  FolderLock(FolderLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    // Closing the descriptor releases the lock, so the object has to live as long as the job
    // writes.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Compares whole components as text, without touching the disk: "a/b" and "a..b" pass, while
// "a/../b", "/a" and the empty string are refused.
bool plain_relative(const std::string& p) {
  if (p.empty() || p[0] == '/') return false;
  std::size_t start = 0;
  // The bound includes p.size() so that the empty component after a trailing slash is still a
  // legal place to start: for "a/" the second round begins at 2.
  while (start <= p.size()) {
    auto slash = p.find('/', start);
    auto comp = std::string_view(p).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (comp == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Runs before sitemap seeding and before the first download, because both rely on seen, the claims
// and the queue restored here.
void init_state(JobShared& job) {
  std::lock_guard lock(job.mu);
  auto& st = job.st;
  if (!job.options().ignore_state) {
    if (auto loaded = load_state(job.output_dir)) {
      for (auto& f : loaded->files) {
        // Paths read from the state file are checked before they are used to reach the disk, first
        // as text and then through safe_local_file.
        if (!plain_relative(f.path)) continue;
        auto file = safe_local_file(job, f.path);
        std::error_code ec;
        // An entry whose file has gone is dropped, so the state does not list a file that is not
        // there.
        if (!file || !fs::is_regular_file(*file, ec)) continue;
        // The restored file claims its path for its URL before this run hands out paths to new
        // downloads.
        paths::claim_path(st.claims, f.path, f.url);
        for (auto& l : f.links) l.url = job.link_urls.intern(l.url.str());
        // Copied first, because f is moved from in the next statement and the order in which
        // arguments are evaluated is not fixed.
        std::string key = f.url;
        st.files.insert_or_assign(std::move(key), std::make_shared<const FileEntry>(std::move(f)));
      }
      for (auto& [from, to] : loaded->redirects) st.redirects.insert_or_assign(from, to);
      // Files and redirects carry over from both kinds of run, but seen and the queue just from
      // one that was cut short. After a finished run seen is empty here, so the seeds below are
      // queued afresh and the site is walked again.
      if (!loaded->finished) {
        for (auto& k : loaded->seen) st.seen.insert(std::move(k));
        for (auto& item : loaded->queue) st.queue.push_back(std::move(item));
        // Needs both seen and the redirects in place, so it comes after them. It notes the
        // redirects whose target the earlier run had already seen.
        for (const auto& [from, to] : st.redirects) {
          if (st.seen.contains(to)) st.resumed_hops.insert(from);
        }
      }
    }
  }
  for (const auto& seed : job.job.seeds) {
    auto key = util::url_without_fragment(seed);
    // Seeds that differ just in their fragment share a key and give one item. A seed already seen
    // by the resumed run is not queued again either; its item, if still waiting, came back with
    // the queue.
    if (!st.seen.insert(key).second) continue;
    st.queue.push_back(Item{std::string(seed.href()), 0, false, std::nullopt, false, true});
  }
}

// Collects pages in local lists while it reads from the network and takes job.mu just at the end,
// so the state is not locked during the fetches.
void seed_from_sitemaps(JobShared& job) {
  std::vector<core::Url> candidates;
  std::unordered_set<std::string> origins;
  for (const auto& seed : job.job.seeds) {
    if (!origins.insert(origin_key(seed)).second) continue;
    ensure_robots_entry(job, seed);
    if (auto sm = core::Url::parse("/sitemap.xml", &seed)) candidates.push_back(std::move(*sm));
  }
  {
    std::lock_guard lock(job.sitemap_mu);
    // Read after the loop over the seeds, so whatever ensuring the robots entries added to the
    // list is included. Texts that do not parse as a URL are passed over.
    for (const auto& text : job.sitemap_list) {
      if (auto u = core::Url::parse(text)) candidates.push_back(std::move(*u));
    }
  }
  // At most 200 sitemaps, three indexes deep, 100,000 pages: the queue
  // never holds more sitemaps than are left to read, so that indexes that
  // each list thousands of new ones cost no more than that. A sitemap is
  // queued once, so repeats take no room from the others.
  constexpr std::size_t kMaxSitemaps = 200;
  constexpr std::size_t kMaxSitemapPages = 100000;
  std::deque<SitemapQueueEntry> work;
  std::unordered_set<std::string> queued;  // read or waiting to be
  auto enqueue = [&](core::Url url, std::uint32_t level) {
    // queued is not reduced when a sitemap is read, so the cap is on the total: with 150 read and
    // 50 waiting, nothing more is taken. The size is tested first, so a refused URL is not
    // recorded as queued.
    if (queued.size() < kMaxSitemaps && queued.insert(std::string(url.href())).second)
      work.push_back({std::move(url), level});
  };
  for (auto& entry : seed_sitemap_queue(std::move(candidates))) enqueue(std::move(entry.url), entry.depth);
  std::vector<core::Url> pages;
  // A stop is noticed between two sitemaps, and pages found so far are still queued below.
  while (!work.empty() && !job.stop->stopped() && pages.size() < kMaxSitemapPages) {
    auto [url, level] = std::move(work.front());
    work.pop_front();
    auto body = fetch_small_resource(job, url, 3, 67108864);
    // A sitemap that cannot be fetched costs its own pages and no others.
    if (!body) continue;
    auto locs = sitemap::sitemap_locs(*body);
    for (const auto& loc : locs.locs) {
      // The condition depends on the kind of sitemap. For an index it ends at level 3 or when no
      // place is left; for a page list, at the page limit. Starting sitemaps have level 0, so
      // indexes at levels 0, 1 and 2 are followed and one at level 3 is not.
      if (locs.is_index ? level >= 3 || queued.size() >= kMaxSitemaps : pages.size() >= kMaxSitemapPages) break;
      auto u = core::Url::parse(loc);
      if (!u) continue;
      if (locs.is_index) {
        enqueue(std::move(*u), level + 1);
      } else {
        pages.push_back(std::move(*u));
      }
    }
  }
  std::lock_guard lock(job.mu);
  for (const auto& page : pages) {
    auto key = util::url_without_fragment(page);
    // Tested before the filter, and a rejected page is not added to seen, so this rejection does
    // not shut it out if it turns up by another way.
    if (job.st.seen.contains(key)) continue;
    auto verdict = filter::check_url(*job.job.filter, page, false, false, false);
    if (verdict.kind == filter::FilterVerdict::Kind::Reject) continue;
    job.st.seen.insert(key);
    job.st.queue.push_back(Item{std::string(page.href()), 1, false, std::nullopt,
                                verdict.kind == filter::FilterVerdict::Kind::TraversalOnly, false});
    job.st.changed = true;
  }
}

// Counts under job.mu but publishes after releasing it, so the event sink is not called with the
// state locked. Outcomes other than these three are neither counted nor announced here.
void note(JobShared& job, const Item& item, const FetchOutcome& outcome) {
  if (const auto* s = std::get_if<Skipped>(&outcome)) {
    {
      std::lock_guard lock(job.mu);
      ++job.st.files_skipped;
    }
    job.publish(events::event::Skipped{item.url, s->reason});
  } else if (const auto* u = std::get_if<Unchanged>(&outcome)) {
    {
      std::lock_guard lock(job.mu);
      ++job.st.files_unchanged;
    }
    // Unchanged files have their own counter, yet are announced with the same event as skipped
    // ones.
    job.publish(events::event::Skipped{item.url, u->reason});
  } else if (const auto* f = std::get_if<Failed>(&outcome)) {
    {
      std::lock_guard lock(job.mu);
      ++job.st.files_failed;
      job.st.failures.push_back({item.url, f->error});
    }
    job.publish(events::event::Failed{item.url, f->error});
  }
}

// Runs on a blocking thread for the whole download. The ticket is the key under which run_job
// entered the item in in_progress.
void worker_task(JobShared& job, std::uint64_t ticket, const Item& item) {
  auto outcome = fetch_item(job, item);
  // Leaves the ticket in in_progress on purpose: requeue_in_progress puts the item back in the
  // queue, so a later run fetches it.
  if (std::holds_alternative<Stopped>(outcome)) return;
  note(job, item, outcome);
  std::lock_guard lock(job.mu);
  // Erased after the outcome is noted. Until then a snapshot still lists the item as queued, so a
  // killed run repeats the download and does not lose it.
  job.st.in_progress.erase(ticket);
  job.st.changed = true;
}

// Sorted by URL text, then ahead of the waiting items.
void requeue_in_progress(RunState& st) {
  std::vector<Item> items;
  for (auto& [ticket, item] : st.in_progress) items.push_back(std::move(item));
  st.in_progress.clear();
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.url < b.url; });
  st.queue.insert(st.queue.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

}  // namespace

// Copies the state under job.mu so that the slow writing can happen without the lock.
StateSnapshot take_snapshot(JobShared& job, bool finished) {
  StateSnapshot s;
  s.finished = finished;
  for (const auto& seed : job.job.seeds) s.seeds.emplace_back(seed.href());
  std::lock_guard lock(job.mu);
  auto& st = job.st;
  // Cleared under the same lock as the copying: a change made after this copy sets it again and is
  // seen by the next checkpoint.
  st.changed = false;
  s.files.reserve(st.files.size());
  // Copies pointers, not entries. The entries are const and get replaced, not edited, so the
  // snapshot stays as it was while the run goes on.
  for (const auto& [key, entry] : st.files) s.files.push_back(entry);
  s.redirects.insert(st.redirects.begin(), st.redirects.end());
  s.queue.reserve(st.in_progress.size() + st.queue.size());
  // Items being fetched go first, so a resumed run begins with the downloads that were cut off.
  for (const auto& [ticket, item] : st.in_progress) s.queue.push_back(item);
  s.queue.insert(s.queue.end(), st.queue.begin(), st.queue.end());
  s.seen.assign(st.seen.begin(), st.seen.end());
  s.bytes_downloaded = st.bytes_downloaded;
  return s;
}

namespace {

// A failed save is logged and does not end the run. The result matters to the final save, which
// keeps the backups when this returns false.
bool write_snapshot(const JobShared& job, const StateSnapshot& s) {
  if (auto saved = save_state(s, job.output_dir); !saved) {
    spdlog::warn("cannot save mirror state: {}", saved.error().display());
    return false;
  }
  return true;
}

// Follows recorded redirects from the first seed to the file it ended in, and gives nothing if no
// file was saved for it. The job must have at least one seed.
std::optional<fs::path> root_index_path(JobShared& job) {
  std::lock_guard lock(job.mu);
  auto entry = entry_through_redirects(job.st, util::url_without_fragment(job.job.seeds.front()));
  if (!entry) return std::nullopt;
  return paths::join_local_path(job.output_dir, entry->path);
}

// Shared with the background save, which updates it from a blocking thread. run_job touches it
// again after joining that save, so it needs no lock.
struct Timings {
  double checkpoint_secs = 0;
  std::size_t checkpoints = 0;
};

asio::awaitable<core::MirrorReport> run_job(std::shared_ptr<JobShared> job) {
  using core::MirrorStopReason;
  // Lambdas are named before they are awaited: GCC 12 destroys a temporary
  // of a co_await expression twice.
  auto init = [job] { init_state(*job); };
  // Restoring reads files and checks paths, so it runs on a blocking thread and not on the
  // executor.
  co_await run_blocking(std::move(init));
  {
    std::vector<std::string> urls;
    for (const auto& s : job->job.seeds) urls.emplace_back(s.href());
    job->publish(events::event::Started{std::move(urls), job->output_dir});
  }
  if (job->options().use_sitemaps) {
    auto seed = [job] { seed_from_sitemaps(*job); };
    co_await run_blocking(std::move(seed));
  }

  auto timings = std::make_shared<Timings>();
  auto ex = co_await asio::this_coro::executor;
  MirrorStopReason reason = MirrorStopReason::Completed;
  // Taken as 1: 0 would end the run "completed" with its queue untouched.
  // Each download holds a thread of the blocking pool for as long as it
  // waits (on the network, or its --wait): a job takes at most half of them,
  // so the tools and the shutdown that share the pool keep the rest.
  std::size_t concurrency = std::max<std::size_t>(1, job->options().concurrency);
  // With 8 pool threads and a concurrency of 16, the job runs 4 downloads. A pool of one thread
  // gives 0 after the division, which is raised to 1.
  if (auto rt = core::async::RuntimeHandle::current())
    concurrency = std::min(concurrency, std::max<std::size_t>(1, rt->blocking_threads() / 2));
  core::async::TaskSet<Wake> tasks;
  // Wakes the loop when a stop comes while it waits for a download. The job is passed as a
  // parameter, not captured, because captures live in the temporary lambda, which is gone before
  // the coroutine resumes.
  tasks.spawn(ex, [](std::shared_ptr<JobShared> j) -> asio::awaitable<Wake> {
    co_await j->stop->wait_stopped();
    co_return Wake::Stop;
  }(job));
  // Each tick is a task that ends after one second, so the loop has to start the next one itself.
  auto tick = [&] {
    tasks.spawn(ex, []() -> asio::awaitable<Wake> {
      asio::steady_timer timer(co_await asio::this_coro::executor, kProgressEvery);
      co_await timer.async_wait(asio::use_awaitable);
      co_return Wake::Tick;
    }());
  };
  tick();
  core::MirrorProgress published{};
  std::size_t running = 0;
  std::uint64_t tickets = 0;
  std::optional<core::async::Task<void>> pending_save;

  for (;;) {
    if (job->stop->stopped()) {
      reason = MirrorStopReason::Cancelled;
      break;
    }
    while (running < concurrency) {
      Item item;
      std::uint64_t ticket;
      {
        std::lock_guard lock(job->mu);
        // Leaves just the filling loop. Once the quota is hit no download is started, but those
        // running are waited for as usual.
        if (job->st.quota_hit || job->st.queue.empty()) break;
        // The item moves from queue to in_progress under one lock, so no snapshot or progress
        // count finds it missing from both.
        item = std::move(job->st.queue.front());
        job->st.queue.pop_front();
        ticket = ++tickets;
        job->st.in_progress.emplace(ticket, item);
      }
      ++running;
      tasks.spawn(ex, [](std::shared_ptr<JobShared> j, std::uint64_t t, Item it) -> asio::awaitable<Wake> {
        auto work = [j, t, it = std::move(it)] { worker_task(*j, t, it); };
        co_await run_blocking(std::move(work));
        co_return Wake::Worker;
      }(job, ticket, std::move(item)));
    }
    // The stop watcher and the timer remain in the set, so it is this count, and not an empty set,
    // that shows the work is done.
    if (running == 0) break;
    auto next = co_await tasks.join_next();
    if (!next || (*next && **next == Wake::Stop)) {
      reason = MirrorStopReason::Cancelled;
      break;
    }
    if (*next && **next == Wake::Tick) {
      core::MirrorProgress progress;
      {
        std::lock_guard lock(job->mu);
        progress = current_progress(job->st);
      }
      // A tick in which nothing moved publishes nothing.
      if (progress.files != published.files || progress.bytes != published.bytes || progress.queued != published.queued) {
        published = progress;
        job->publish(events::event::Progress{progress});
      }
      tick();
      // A tick is not a finished download, so it must not reach the decrement of running below.
      continue;
    }
    --running;

    // Progress, the quota, and at most one checkpoint every 3 seconds.
    core::MirrorProgress progress;
    {
      std::lock_guard lock(job->mu);
      const auto quota = job->options().quota;
      // A quota of 0 means no limit. The test comes after a download ends, so the total can pass
      // the quota by what was in flight.
      if (quota > 0 && job->st.bytes_downloaded >= quota) job->st.quota_hit = true;
      progress = current_progress(job->st);
    }
    published = progress;
    job->publish(events::event::Progress{progress});
    bool due = false;
    {
      std::lock_guard lock(job->checkpoint_mu);
      auto now = SteadyClock::now();
      if (now - job->checkpoint_clock >= kCheckpointEvery) {
        // Moved on as soon as a checkpoint is due, even if it is then skipped because a save is
        // still running or nothing changed; the next chance comes 3 seconds later.
        job->checkpoint_clock = now;
        due = true;
      }
    }
    if (due && (!pending_save || pending_save->is_finished())) {
      bool changed;
      {
        std::lock_guard lock(job->mu);
        changed = job->st.changed;
      }
      if (changed) {
        // Written beside the downloads; saves of one job never overlap.
        pending_save = core::async::spawn(ex, [](std::shared_ptr<JobShared> j,
                                                 std::shared_ptr<Timings> t) -> asio::awaitable<void> {
          auto save = [j, t] {
            auto begin = SteadyClock::now();
            write_snapshot(*j, take_snapshot(*j, false));
            t->checkpoint_secs += std::chrono::duration<double>(SteadyClock::now() - begin).count();
            ++t->checkpoints;
          };
          co_await run_blocking(std::move(save));
        }(job, timings));
      }
    }
  }
  // Downloads still running were told to stop; they end within about a
  // second, and the state is saved only after them. What they counted and
  // took back is told, so the job's progress ends as its report.
  while (running > 0) {
    auto next = co_await tasks.join_next();
    if (!next) break;
    // The stop watcher and the last tick also end in this set, and counting them would end the
    // wait with downloads still running.
    if (*next && **next != Wake::Worker) continue;
    --running;
    core::MirrorProgress progress;
    {
      std::lock_guard lock(job->mu);
      progress = current_progress(job->st);
    }
    if (progress != published) {
      published = progress;
      job->publish(events::event::Progress{progress});
    }
  }
  // Joined before the saves below, so an older snapshot cannot land on top of a newer one.
  if (pending_save) (void)co_await pending_save->join();

  {
    std::lock_guard lock(job->mu);
    // A quota reached by the very last download leaves the queue empty and the run counts as
    // completed. With items still waiting it becomes QuotaReached, which skips conversion and
    // saves the state as unfinished, so the next run takes up the queue.
    if (reason == MirrorStopReason::Completed && job->st.quota_hit && !job->st.queue.empty()) {
      reason = MirrorStopReason::QuotaReached;
    }
    requeue_in_progress(job->st);
  }
  std::uint64_t converted = 0;
  double conversion_secs = 0;
  // Converted documents whose backups go once the state records them.
  auto recorded_later = std::make_shared<std::vector<std::shared_ptr<const FileEntry>>>();
  std::shared_ptr<const std::unordered_set<std::string>> shared_lowered;
  if (reason == MirrorStopReason::Completed && job->options().convert_links) {
    auto context = std::make_shared<links::ConversionContext>();
    std::vector<std::shared_ptr<const FileEntry>> docs;
    {
      std::lock_guard lock(job->mu);
      for (const auto& [key, entry] : job->st.files) {
        // Link targets may be files of any kind, so the context gets every path, while the list to
        // convert leaves out FileKind::Other.
        context->files.emplace(key, entry->path);
        if (entry->kind != FileKind::Other) docs.push_back(entry);
      }
      context->redirects = job->st.redirects;
    }
    // A pass cut short (killed) leaves backups beside the documents it
    // converted; the next run tells them from backups -K kept by the state
    // recording those documents unconverted, so the state is on disk first.
    bool unsaved = false;
    {
      std::lock_guard lock(job->mu);
      unsaved = job->st.changed;
    }
    if (unsaved) {
      auto save = [job] { write_snapshot(*job, take_snapshot(*job, false)); };
      co_await run_blocking(std::move(save));
    }
    job->publish(events::event::Converting{docs.size()});
    auto begin = SteadyClock::now();
    // Documents are independent: the pass is split over a few blocking
    // threads. Each converted entry replaces its original in the state at
    // once, and the pass lets go of the original: holding every converted
    // copy (links and all) until a thread's share was done kept each
    // document twice at the end of a large mirror.
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    core::async::TaskSet<std::uint64_t> converters;
    using Docs = std::vector<std::shared_ptr<const FileEntry>>;
    auto shared_docs = std::make_shared<Docs>(std::move(docs));
    using Lowered = std::unordered_set<std::string>;
    auto lower = [context] { return links::lowered_paths(context->files); };
    auto lowered = co_await run_blocking(std::move(lower));
    shared_lowered = std::make_shared<const Lowered>(lowered ? std::move(*lowered) : Lowered{});
    for (std::size_t part = 0; part < parts; ++part) {
      converters.spawn(ex, [](std::shared_ptr<JobShared> j, std::shared_ptr<links::ConversionContext> c,
                              std::shared_ptr<const Lowered> low, std::shared_ptr<Docs> d, std::size_t first,
                              std::size_t step, std::shared_ptr<Docs> later) -> asio::awaitable<std::uint64_t> {
        // Each thread touches only its own elements of the list.
        auto convert = [j, c, low, d, first, step, later] {
          std::uint64_t done = 0;
          // The threads take turns through the list: with 4 parts, part 1 converts documents 1, 5,
          // 9 and so on.
          for (std::size_t i = first; i < d->size(); i += step) {
            auto converted = links::convert_file(*(*d)[i], j->output_dir, j->options().backup_converted, *c, *low);
            // A backup beside a document converted before is one -K kept.
            const bool transient_backup = !j->options().backup_converted && !(*d)[i]->converted;
            (*d)[i].reset();
            // With no converted entry to store, the state simply keeps the original one.
            if (!converted) continue;
            ++done;
            std::string key = converted->first.url;
            auto entry = std::make_shared<const FileEntry>(std::move(converted->first));
            // Taken after the conversion, so threads wait for each other just while storing. It
            // guards the shared list of backups as well as the state.
            std::lock_guard lock(j->mu);
            if (transient_backup) later->push_back(entry);
            j->st.files.insert_or_assign(std::move(key), std::move(entry));
            j->st.changed = true;
          }
          return done;
        };
        auto out = co_await run_blocking(std::move(convert));
        co_return out ? *out : 0;
      }(job, context, shared_lowered, shared_docs, part, parts, recorded_later));
    }
    while (auto next = co_await converters.join_next()) {
      // A part that failed adds nothing, and the others still count.
      if (*next) converted += **next;
    }
    conversion_secs = std::chrono::duration<double>(SteadyClock::now() - begin).count();
  }
  {
    auto begin = SteadyClock::now();
    auto save = [job, finished = reason == MirrorStopReason::Completed, recorded_later, shared_lowered] {
      // The order matters: backups are dropped once the state on disk records their documents as
      // converted. If the save fails they stay, since the older state on disk still describes
      // those documents as unconverted.
      if (!write_snapshot(*job, take_snapshot(*job, finished))) return;
      for (const auto& entry : *recorded_later) links::drop_backup(*entry, job->output_dir, *shared_lowered);
    };
    co_await run_blocking(std::move(save));
    timings->checkpoint_secs += std::chrono::duration<double>(SteadyClock::now() - begin).count();
    ++timings->checkpoints;
  }
  {
    std::error_code ec;
    fs::remove(job->output_dir / kPartsFolder, ec);  // only when empty
  }
  job->publish(events::event::Finished{reason});
  spdlog::debug("mirror of {}: {} state saves in {:.3f} s, link conversion {:.3f} s", job->output_dir.string(),
               timings->checkpoints, timings->checkpoint_secs, conversion_secs);

  core::MirrorReport report;
  report.stop_reason = reason;
  report.root_index_path = root_index_path(*job);
  {
    std::lock_guard lock(job->mu);
    report.files_saved = job->st.files_saved;
    report.files_skipped = job->st.files_skipped;
    report.files_unchanged = job->st.files_unchanged;
    report.files_failed = job->st.files_failed;
    report.bytes_downloaded = job->st.bytes_downloaded;
    report.failures = job->st.failures;
  }
  report.documents_converted = converted;
  auto secs = std::chrono::duration<double>(SteadyClock::now() - job->started).count();
  report.duration_secs = secs >= 0 ? secs : 0;
  report.output_dir = job->output_dir;
  report.state_file = job->output_dir / kStateFileName;
  co_return report;
}

}  // namespace

std::deque<SitemapQueueEntry> seed_sitemap_queue(std::vector<core::Url> urls) {
  std::deque<SitemapQueueEntry> queue;
  for (auto& u : urls) queue.push_back({std::move(u), 0});
  return queue;
}

// The later initialisers read the member job, not the parameter j, which has been moved from.
// Members are set in the order the class declares them, so job has to be declared ahead of those
// that use it. The engine:: prefix picks the function, as the member of the same name hides it.
JobShared::JobShared(PreparedJob j, events::MirrorEventSink s, std::shared_ptr<events::StopSignal> st,
                     fs::path dir)
    : output_dir(std::move(dir)),
      started(SteadyClock::now()),
      job(std::move(j)),
      sink(std::move(s)),
      stop(std::move(st)),
      pacer(job.options.wait, job.options.random_wait, pacer_seed(), job.clock),
      rate_limiter(job.options.limit_rate),
      credential_origins(job.credential_origins),
      header_origins(engine::credential_origins(job.seeds)),
      checkpoint_clock(started) {
  std::error_code ec;
  // Resolves links in the part of the path that exists and accepts a tail that does not. If that
  // fails, the plain absolute path is used.
  canonical_dir = fs::weakly_canonical(output_dir.empty() ? fs::path(".") : output_dir, ec);
  if (ec) canonical_dir = fs::absolute(output_dir, ec);
}

asio::awaitable<void> PageRenderer::shutdown() { co_return; }

PreparedJob with_renderer(PreparedJob job, std::shared_ptr<PageRenderer> renderer) {
  job.renderer = std::move(renderer);
  return job;
}

// Checks the options before touching the disk, then creates and locks the folder, and only then
// builds the shared state and runs the job.
asio::awaitable<core::Result<core::MirrorReport>> run_mirror(PreparedJob job, events::MirrorEventSink sink,
                                                             std::shared_ptr<events::StopSignal> stop) {
  if (job.options.use_renderer && !job.renderer) {
    co_return tl::unexpected(core::CoreError::config("use_renderer is set but no PageRenderer was provided"));
  }
  fs::path dir = job.options.directory_prefix;
  auto make_folder = [dir]() -> core::Result<FolderLock> {
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec)
      return tl::unexpected(
          core::CoreError{core::ErrorKind::Io, "cannot create " + dir.string() + ": " + ec.message(), ec.value()});
    return FolderLock::take(dir);
  };
  auto prepared = co_await run_blocking(std::move(make_folder));
  // Two results are nested here: the outer one tells whether the blocking call itself worked, the
  // inner one whether the folder could be created and locked.
  if (!prepared) co_return tl::unexpected(core::CoreError::other(prepared.error().display()));
  if (!*prepared) co_return tl::unexpected(prepared->error());
  // Held in this coroutine's frame until run_job has returned, so the folder stays locked through
  // the conversion and the final save.
  FolderLock lock = std::move(**prepared);
  auto shared = std::make_shared<JobShared>(std::move(job), std::move(sink), std::move(stop), dir);
  auto report = co_await run_job(shared);
  co_return report;
}

}  // namespace brinvalk::mirror::engine
