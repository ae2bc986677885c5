#pragma once
// Checkpoints of the write-ahead log on a connection and thread of their own.
// A checkpoint syncs the log and the file; run by the writer's automatic
// checkpoint, those syncs stall every batch behind them. The writer keeps an
// automatic checkpoint as a backstop, but before a batch could take the log
// to its size the writer lets the checkpoint under way finish, so that the
// batch starts the log afresh and the backstop finds nothing to do. Used for
// the crawl file (whose writer's backstop is a LogBackstop) and the plugin
// database beside it (whose writer sets wal_autocheckpoint); either is set
// to the log size in pages given to start().
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::write {

// The pages `conn` has written to the log so far: the `written` counts below.
std::int64_t log_pages_written(sqlite::Connection& conn);

class Checkpointer {
 public:
  // Opens its connection on an existing database in WAL mode and starts the
  // thread; `log_pages` is the writer's wal_autocheckpoint. A commit that
  // leaves at least `copy_at` pages in the log has it copied at once (and
  // again once half as many more are written, not at each commit), a
  // shorter log is copied once no commit has followed for a moment.
  static core::Result<std::unique_ptr<Checkpointer>> start(const std::string& path,
                                                           std::int64_t log_pages = kWalAutocheckpointPages,
                                                           std::int64_t copy_at = 0);
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  // Stops the thread (after the checkpoint under way) and closes the connection.
  ~Checkpointer();

  // Writer side, under the writer lock. `written` counts the pages the
  // writer connection has written to the log so far.
  // Before a batch expected to write `frames` pages.
  void before_batch(std::int64_t written, std::int64_t frames);
  // After a committed transaction: copy the log into the file (see start()).
  // `next_commit_in` is how soon the writer commits again while it is busy:
  // the log counts as quiet only once that has passed with no commit.
  void committed(std::int64_t written, std::chrono::milliseconds next_commit_in = {});
  // Holds checkpoints off while alive (for the writer's own checkpoint).
  std::unique_lock<std::mutex> pause();
  // The log may hold `scale` times the pages given at the start before it
  // is copied or waited for (the writer's automatic checkpoint scaled alike).
  void set_scale(std::int64_t scale);

 private:
  Checkpointer(sqlite::Connection conn, std::int64_t log_pages, std::int64_t copy_at);
  void run();
  bool idle() const { return !busy_ && !requested_; }

  sqlite::Connection conn_;
  std::mutex run_mu_;  // held while a checkpoint runs
  std::mutex mu_;
  std::condition_variable cv_;
  bool requested_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::int64_t request_written_ = 0;  // `written` when the checkpoint was asked for
  std::int64_t asked_written_ = 0;    // `written` when a copy was last asked for
  std::int64_t copied_written_ = -1;  // `written` up to which the whole log is copied
  std::int64_t log_start_ = 0;        // `written` when the log last started afresh
  const std::int64_t log_pages_;      // the writer's automatic checkpoint
  const std::int64_t copy_at_;
  std::int64_t scale_ = 1;            // of both
  std::optional<std::chrono::steady_clock::time_point> due_;  // a copy then, unless asked for sooner
  std::thread thread_;
};

}  // namespace brinvalk::store::write
