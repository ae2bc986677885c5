#include "brinvalk/store/write/log_backstop.hpp"

#include <algorithm>
#include <climits>

namespace brinvalk::store::write {

void LogBackstop::install(sqlite::Connection& conn, std::int64_t frames) {
  every_ = static_cast<int>(std::clamp<std::int64_t>(frames, 1, INT32_MAX));
  copied_at_ = 0;
  sqlite3_wal_hook(conn.handle(), &LogBackstop::on_commit, this);
}

int LogBackstop::on_commit(void* self, sqlite3* db, const char* name, int frames) {
  auto* b = static_cast<LogBackstop*>(self);
  if (frames < b->copied_at_) b->copied_at_ = 0;  // the log started afresh
  if (frames - b->copied_at_ < b->every_) return SQLITE_OK;
  b->copied_at_ = frames;
  // As SQLite's own: what a reader or another checkpoint holds is left.
  (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

}  // namespace brinvalk::store::write
