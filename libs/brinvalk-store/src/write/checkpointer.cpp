#include "brinvalk/store/write/checkpointer.hpp"

#include "brinvalk/store/db.hpp"

#include <algorithm>
#include <chrono>

namespace brinvalk::store::write {

using core::unexpected;

namespace {
// Pages a batch may write beyond its estimate before the log reaches the
// writer's automatic checkpoint.
constexpr std::int64_t kSlackFrames = 256;
constexpr std::chrono::milliseconds kFirstRetry{25}, kLastRetry{400};
constexpr int kMostTries = 40;
// Beyond the writer's next commit: a crawl that commits every few seconds
// is not quiet, and its log is copied once half full. Copied after each
// commit, the leaves every commit touches (the URLs' index while the site
// is being found, the ends of the findings' key) reached the file once per
// commit, not once per copy.
constexpr std::chrono::milliseconds kCopyWhenQuiet{1500}, kQuietPastCommit{500};
}  // namespace

core::Result<std::unique_ptr<Checkpointer>> Checkpointer::start(const std::string& path, std::int64_t log_pages,
                                                               std::int64_t copy_at) {
  auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return unexpected(std::move(conn.error()));
  // The syncs of a checkpoint as on the writer; a first read opens the log.
  if (auto st = conn->exec("PRAGMA synchronous=NORMAL; SELECT 1 FROM sqlite_master LIMIT 1;"); !st)
    return unexpected(std::move(st.error()));
  std::unique_ptr<Checkpointer> c(new Checkpointer(std::move(*conn), log_pages, copy_at));
  c->thread_ = std::thread([p = c.get()] { p->run(); });
  return c;
}

std::int64_t log_pages_written(sqlite::Connection& conn) {
  int now = 0, high = 0;
  sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &now, &high, 0);
  return now;
}

Checkpointer::Checkpointer(sqlite::Connection conn, std::int64_t log_pages, std::int64_t copy_at)
    : conn_(std::move(conn)), log_pages_(log_pages), copy_at_(copy_at) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  conn_.close();
}

void Checkpointer::before_batch(std::int64_t written, std::int64_t frames) {
  std::unique_lock lock(mu_);
  // A log copied whole is started afresh by the next write (unless a reader
  // still reads from it; the automatic checkpoint then stays the backstop).
  if (idle() && copied_written_ == written) log_start_ = written;
  if (written - log_start_ + frames + kSlackFrames < log_pages_ * scale_) return;
  request_written_ = written;
  asked_written_ = written;
  requested_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return idle() || stop_; });
  // Copied whole, the log starts afresh. Where a reader kept part of it, the
  // automatic checkpoint is no better off: wait again only after as many pages.
  log_start_ = written;
}

void Checkpointer::committed(std::int64_t written, std::chrono::milliseconds next_commit_in) {
  {
    std::lock_guard lock(mu_);
    request_written_ = written;
    // Past the mark, a copy after every commit copied the pages each commit
    // touches (the URLs' index, the findings' tails) into the file once per
    // commit until the log started afresh: the next copy waits for half the
    // mark's pages more.
    if (written - log_start_ >= copy_at_ * scale_ && written - asked_written_ >= copy_at_ * scale_ / 2) {
      requested_ = true;
      asked_written_ = written;
    } else {
      due_ = std::chrono::steady_clock::now() + std::max(kCopyWhenQuiet, next_commit_in + kQuietPastCommit);
    }
  }
  cv_.notify_all();
}

std::unique_lock<std::mutex> Checkpointer::pause() { return std::unique_lock(run_mu_); }

void Checkpointer::set_scale(std::int64_t scale) {
  std::lock_guard lock(mu_);
  scale_ = std::max<std::int64_t>(1, scale);
}

void Checkpointer::run() {
  std::unique_lock lock(mu_);
  // A log that a reader kept from being copied whole is tried again on its
  // own, at growing intervals, until it is or the writer asks anew: after
  // the last commit of a run nothing asks, and readers that read in short
  // transactions let go of the older part of the log soon.
  auto retry = std::chrono::milliseconds(0);
  int tries = 0, last_copied = -1;
  for (;;) {
    while (!stop_ && !requested_) {
      if (!due_) {
        cv_.wait(lock);
      } else if (std::chrono::steady_clock::now() >= *due_) {
        requested_ = true;
      } else {
        cv_.wait_until(lock, *due_);
      }
    }
    if (stop_) return;
    due_.reset();
    requested_ = false;
    busy_ = true;
    const std::int64_t target = request_written_;
    lock.unlock();
    int log = -1, copied = -1;
    int rc;
    {
      std::lock_guard run(run_mu_);
      // Busy (another checkpoint runs) or failed: the log is left to the
      // next checkpoint or to the writer's automatic one.
      rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    }
    lock.lock();
    busy_ = false;
    const bool whole = rc == SQLITE_OK && log == copied;
    if (whole) copied_written_ = target;
    // A reader that holds on for good (a long read elsewhere) is not
    // waited for beyond some seconds without progress.
    if (copied > last_copied) tries = 0;
    last_copied = copied;
    if (whole || (rc != SQLITE_OK && rc != SQLITE_BUSY) || ++tries > kMostTries) {
      retry = std::chrono::milliseconds(0);
      tries = 0;
    } else {
      retry = std::clamp(retry * 2, kFirstRetry, kLastRetry);
      if (!requested_) due_ = std::chrono::steady_clock::now() + retry;
    }
    cv_.notify_all();
  }
}

}  // namespace brinvalk::store::write
