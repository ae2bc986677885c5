// Grouped commits: the crawl's writes share one transaction for about a
// second instead of committing each batch, claim and enqueue.
#include <spdlog/spdlog.h>

#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/write/checkpointer.hpp"
#include "brinvalk/store/write/list_moves.hpp"

namespace brinvalk::store {

using core::unexpected;

using write::prepend;

void CrawlStore::set_commit_interval(std::chrono::milliseconds every) {
  std::unique_lock lock(writer_mu_);
  commit_every_ = every < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : every;
  if (!grouping()) {
    if (auto st = commit_group(); !st) spdlog::warn("crawl rows not written yet: {}", st.error().display());
    set_writer_scale(1);
    return;
  }
  if (!group_timer_.joinable()) group_timer_ = std::thread([this] { run_group_timer(); });
  group_cv_.notify_all();
}

// Commits a group once it is due when the writes that would commit it stop.
void CrawlStore::run_group_timer() {
  std::unique_lock lock(writer_mu_);
  while (!group_timer_stop_) {
    if (!group_ || !grouping()) {
      group_cv_.wait(lock);
      continue;
    }
    const auto due = group_->began + commit_every_ * static_cast<int>(group_scale());
    if (std::chrono::steady_clock::now() < due) {
      group_cv_.wait_until(lock, due);
      continue;
    }
    // The rows are back in the buffer; the next write or flush tries again.
    if (auto st = commit_group(); !st) {
      spdlog::warn("crawl rows not written yet: {}", st.error().display());
      if (!group_failure_) group_failure_ = std::move(st.error());
    }
  }
}

core::Result<std::unique_lock<std::mutex>> CrawlStore::lock_writer_for_crawl(bool keep_failure) {
  auto lock = lock_writer_in_group();
  if (!lock) return lock;
  if (group_failure_) {
    if (keep_failure) return unexpected(*group_failure_);
    core::CoreError failed = std::move(*group_failure_);
    group_failure_.reset();
    return unexpected(std::move(failed));
  }
  if (!grouping())
    if (auto st = commit_group(); !st) return unexpected(std::move(st.error()));
  return lock;
}

// A group at a scale above one changes more pages than the writer's cache
// holds (some 90 MiB at a million pages, the cache 32): the pages SQLite let
// go of mid-group went to the log, and most were changed again and logged
// again at the commit (new URLs land all over the URLs' index, new rows
// beside the rows before). The cache may grow by its size for each step of
// the scale before it lets changed pages go, and shrinks back as the group
// commits. Each commit still rewrites most leaves of the URLs' index (new
// URLs come in no order); a log copied every commit or two copied them to
// the file as often: the log may hold as many times more before it is
// copied.
void CrawlStore::set_writer_scale(std::uint64_t scale) {
  if (scale == writer_scale_ || !writer_.handle() || !checkpointer_) return;
  const std::string spill = scale <= 1 ? std::string("1") : "-" + std::to_string(32768 * scale);
  const auto log = static_cast<std::int64_t>(scale) * kWalAutocheckpointPages;
  if (auto st = writer_.exec("PRAGMA cache_spill=" + spill); !st) return;
  log_backstop_.install(writer_, log);
  checkpointer_->set_scale(static_cast<std::int64_t>(scale));
  writer_scale_ = scale;
}

core::Status CrawlStore::begin_group() {
  set_writer_scale(group_scale());
  const std::int64_t written = log_pages_written();
  checkpointer_->before_batch(written, last_batch_pages_);
  if (auto st = writer_.exec("BEGIN IMMEDIATE"); !st) return st;
  group_.emplace();
  group_->began = std::chrono::steady_clock::now();
  group_->written_at_begin = written;
  group_open_ = true;
  group_cv_.notify_all();
  if (group_retry_.empty()) return {};
  // A failed group's frontier writes come first: nothing else writes them.
  write::GroupRetry retry = std::move(group_retry_);
  group_retry_ = {};
  std::uint64_t added = 0;
  std::vector<std::int64_t> asked;
  std::int64_t done_queued = 0, done_in_progress = 0, claimed = 0;
  // Claims after the rows they claimed were queued, marks after the claims
  // they end: the order every URL's writes had in the failed group.
  core::Status st = enqueue_rows(retry.entries, added, asked);
  if (st) st = claim_rows_again(retry.claims, claimed);
  if (st) st = mark_done_rows(retry.done_urls, done_queued, done_in_progress);
  if (!st) {
    group_retry_ = std::move(retry);
    give_back_group();
    return st;
  }
  const std::int64_t queued = static_cast<std::int64_t>(added) - claimed - done_queued;
  group_->count(0, queued, claimed - done_in_progress);
  frontier_queued_ += queued;
  frontier_in_progress_ += claimed - done_in_progress;
  group_->known_ids = std::move(asked);
  group_->claims = std::move(retry.claims);
  group_->keep_frontier_writes(std::move(retry.entries), std::move(retry.done_urls));
  return {};
}

core::Status CrawlStore::write_in_group(const std::function<core::Status()>& body) {
  if (!group_)
    if (auto st = begin_group(); !st) return st;
  if (auto st = writer_.exec("SAVEPOINT grouped"); !st) return st;
  auto st = body();
  if (st) st = writer_.exec("RELEASE grouped");
  if (st) return {};
  forget_url_ids();
  // Some errors (a full disk, a failed read) end the whole transaction.
  if (!writer_.in_transaction()) {
    give_back_group();
    return st;
  }
  if (auto undone = writer_.exec("ROLLBACK TO grouped; RELEASE grouped"); !undone) give_back_group();
  return st;
}

core::Status CrawlStore::commit_group_if_due() {
  if (!group_) return {};
  // The rows a group keeps to give back bound it too (some 30 MB at this
  // weight and scale 1; a 100,000-page crawl peaked 33 MB higher in its
  // crawl phase, which holds less than the analysis after it). Its frontier
  // writes weigh as links do, by their size: a list crawl's set-up queues
  // its whole list.
  // What it keeps is bounded in bytes too, at most twice over whatever the
  // scale: at scale 4 a group of long links kept some 120 pages' link rows
  // and next URLs, 280 MB for links of 450 bytes. At one bound for every
  // scale, a 300,000-page site's groups closed at some 3,800 pages, twice a
  // second, each commit rewriting most of the URLs' index while the site was
  // being found; twice as much held keeps the crawl below the analysis's peak.
  constexpr std::uint64_t kMostWeight = 12 * kBatchLimit;
  const std::uint64_t scale = group_scale();
  const std::uint64_t weight = group_->weight + group_->frontier_units / 10;
  // At scale one a group may weigh as much as at scale two: a 100,000-page
  // crawl closed its groups by weight six times a second, each commit
  // rewriting the ends of the findings' key and most of the URLs' index
  // (0.1 GB of its 2.3 written). Its crawl phase then peaked some 40 MB
  // higher, as high as the analysis; the interval bounds what a crash loses.
  if (weight < kMostWeight * std::max<std::uint64_t>(scale, 2) &&
      group_->bytes < kMostGroupBytes * std::min<std::uint64_t>(scale, 2) &&
      std::chrono::steady_clock::now() - group_->began < commit_every_ * static_cast<int>(scale))
    return {};
  return commit_group();
}

core::Status CrawlStore::commit_group() {
  if (!group_) {
    if (group_retry_.empty()) return {};
    if (auto st = begin_group(); !st) return st;
  }
  if (auto st = sqlite::commit_or_rollback(writer_); !st) {
    give_back_group();
    return st;
  }
  write::CommitGroup g = std::move(*group_);
  group_.reset();
  group_open_ = false;
  group_links_ = false;
  group_failure_.reset();
  remember_known(g.known_ids);
  const std::int64_t written = log_pages_written();
  last_batch_pages_ = written - g.written_at_begin;
  checkpointer_->committed(written, commit_every_ * static_cast<int>(group_scale()));
  if (!g.batches.empty()) keep_spare(std::move(g.batches.back()));
  return {};
}

void CrawlStore::give_back_group() {
  if (writer_.in_transaction()) (void)writer_.exec("ROLLBACK");
  forget_url_ids();
  if (!group_) return;
  write::CommitGroup g = std::move(*group_);
  group_.reset();
  // The counts went ahead of the commit (the engine reads them as it claims).
  page_count_ -= g.new_pages;
  frontier_queued_ -= g.queued;
  frontier_in_progress_ -= g.in_progress;
  prepend(group_retry_.entries, std::move(g.entries));
  prepend(group_retry_.done_urls, std::move(g.done_urls));
  prepend(group_retry_.claims, std::move(g.claims));
  group_open_ = !group_retry_.empty();
  if (g.batches.empty()) {
    group_links_ = false;
    return;
  }
  // Oldest first, ahead of the rows queued since.
  write::PendingWrites back;
  for (auto& b : g.batches) {
    for (auto& p : b.pages) back.pages.push_back(std::move(p));
    for (auto& l : b.links) back.links.push_back(std::move(l));
    for (auto& i : b.issues) back.issues.push_back(std::move(i));
    if (!back.first_queued_at) back.first_queued_at = b.first_queued_at;
  }
  std::lock_guard lock(buffer_mu_);
  prepend(pending_.pages, std::move(back.pages));
  prepend(pending_.links, std::move(back.links));
  prepend(pending_.issues, std::move(back.issues));
  pending_link_units_ = pending_.link_units();
  if (back.first_queued_at) pending_.first_queued_at = back.first_queued_at;
  group_links_ = false;  // back in the buffer
}

}  // namespace brinvalk::store
