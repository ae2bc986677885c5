#include "write/checkpointer.hpp"

#include "brinvalk/store/db.hpp"

namespace brinvalk::store::write {

using core::unexpected;

namespace {
// Pages a batch may write beyond its estimate before the log reaches the
// writer's automatic checkpoint.
constexpr std::int64_t kSlackFrames = 256;
}  // namespace

core::Result<std::unique_ptr<Checkpointer>> Checkpointer::start(const std::string& path) {
  auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return unexpected(std::move(conn.error()));
  // The syncs of a checkpoint as on the writer; a first read opens the log.
  if (auto st = conn->exec("PRAGMA synchronous=NORMAL; SELECT 1 FROM sqlite_master LIMIT 1;"); !st)
    return unexpected(std::move(st.error()));
  std::unique_ptr<Checkpointer> c(new Checkpointer(std::move(*conn)));
  c->thread_ = std::thread([p = c.get()] { p->run(); });
  return c;
}

Checkpointer::Checkpointer(sqlite::Connection conn) : conn_(std::move(conn)) {}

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
  if (written - log_start_ + frames + kSlackFrames < kWalAutocheckpointPages) return;
  request_written_ = written;
  requested_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return idle() || stop_; });
  // Copied whole, the log starts afresh. Where a reader kept part of it, the
  // automatic checkpoint is no better off: wait again only after as many pages.
  log_start_ = written;
}

void Checkpointer::committed(std::int64_t written) {
  {
    std::lock_guard lock(mu_);
    request_written_ = written;
    requested_ = true;
  }
  cv_.notify_all();
}

std::unique_lock<std::mutex> Checkpointer::pause() { return std::unique_lock(run_mu_); }

void Checkpointer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || requested_; });
    if (stop_) return;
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
    if (rc == SQLITE_OK && log == copied) copied_written_ = target;
    cv_.notify_all();
  }
}

}  // namespace brinvalk::store::write
