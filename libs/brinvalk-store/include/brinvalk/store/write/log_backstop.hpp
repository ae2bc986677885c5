#pragma once
#include <cstdint>

#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::write {

// The writer's automatic checkpoint, a backstop beside the checkpointer.
// SQLite's copies the log at every commit once the log holds its mark, with
// two syncs each; readers that keep the log from starting afresh (walks
// beside the analysis's write-back) kept it past the mark, and every commit
// of the write-back waited for a copy of its own pages. This one copies
// once the log holds `frames` pages and again each time it has grown by as
// many since.
class LogBackstop {
 public:
  // Replaces the automatic checkpoint of `conn`; this must outlive it.
  void install(sqlite::Connection& conn, std::int64_t frames);

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int frames);
  int every_ = 0;
  int copied_at_ = 0;  // the log's length at the last copy
};

}  // namespace brinvalk::store::write
