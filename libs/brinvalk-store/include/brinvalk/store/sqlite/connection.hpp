#pragma once
// One SQLite connection with its statement cache, and transactions on it.
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/row.hpp"
#include "brinvalk/store/sqlite/statement.hpp"

namespace brinvalk::store::sqlite {

// Up to kCapacity prepared statements keyed by SQL text, least recently used
// dropped first. A statement taken from it is out of the cache until released.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 32;
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  sqlite3_stmt* take(std::string_view sql);
  void give_back(sqlite3_stmt* stmt);
  void clear();
  std::size_t size() const { return size_; }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  Entry entries_[kCapacity];  // most recently used first
  std::size_t size_ = 0;
};

// Process-wide SQLite settings, applied before SQLite's first use.
void configure_sqlite_once();

// A schema change (another connection's commit of one) came between a
// statement's compiling and its start. SQLite tries again once; the calls
// here go on trying, up to kSchemaRetries times, as a busy lock is waited
// out: a writer building several indexes changes the schema many times in
// a row, and a reader must not fail for it.
inline constexpr int kSchemaRetries = 100;
bool schema_changed(int rc);

// SQLite's failure `rc` with its text as a Storage error. Failures of the file
// itself (open, read-only, I/O, full, locked, damaged) name the file of `db`
// (or `path` when given): "<file>: <text>", "<file> is damaged: <text>".
core::CoreError storage_error(sqlite3* db, int rc, std::string text, std::string_view path = {});

// SQLite opens no file whose absolute path, with the longest suffix it adds
// ("-journal"), passes its VFS's limit (512 bytes on Unix). When `file`
// with `extra` bytes more is too long: the length of its absolute path and
// the most it may be.
struct PathLength {
  std::size_t length = 0, most = 0;
};
std::optional<PathLength> path_too_long(const std::string& file, std::size_t extra = 0, const char* vfs = nullptr);

class Connection {
 public:
  // `flags` are SQLite's open flags; `vfs` a registered VFS's name, null for
  // the default. The busy timeout starts at 5 s.
  static core::Result<Connection> open(const std::string& path, int flags, const char* vfs = nullptr);

  Connection() = default;
  Connection(Connection&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  // Finalizes the cached statements and closes; statements still held
  // elsewhere must be gone first.
  void close();
  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  core::Status busy_timeout(std::chrono::milliseconds ms);
  // Runs a batch of statements separated by ";" in autocommit mode unless a
  // transaction is open; stops at the first failure.
  core::Status exec(const std::string& sql);
  // A fresh statement, finalized when dropped.
  core::Result<Statement> prepare(std::string_view sql);
  // A statement of the cache, given back when dropped.
  core::Result<Statement> cached(std::string_view sql);

  bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::size_t cached_statements() const { return cache_ ? cache_->size() : 0; }

  // SQLite's text of the last failure on this connection, as a Storage error.
  core::CoreError error() const;

  // Runs one cached statement with the parameters, ignoring rows.
  template <class... A>
  core::Status execute(std::string_view sql, const A&... params) {
    auto st = cached(sql);
    if (!st) return core::unexpected(std::move(st.error()));
    if (auto b = st->bind_all(params...); !b) return b;
    return st->run();
  }

  // Column 0 of the first row of a cached statement, or nothing without rows.
  template <class T, class... A>
  core::Result<std::optional<T>> query_value(std::string_view sql, const A&... params) {
    auto st = cached(sql);
    if (!st) return core::unexpected(std::move(st.error()));
    if (auto b = st->bind_all(params...); !b) return core::unexpected(std::move(b.error()));
    auto more = st->step();
    if (!more) return core::unexpected(std::move(more.error()));
    std::optional<T> out;
    if (*more) {
      auto v = st->row().get<T>(0);
      if (!v) {
        st->reset();
        return core::unexpected(std::move(v.error()));
      }
      out = std::move(*v);
    }
    st->reset();
    return out;
  }

 private:
  explicit Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

// "COMMIT"; when the connection is still inside a transaction afterwards,
// "ROLLBACK" (its result ignored). Returns the result of the commit.
core::Status commit_or_rollback(Connection& conn);

// "BEGIN IMMEDIATE" … commit_or_rollback. Rolls back when not committed.
// Immediate, so that a busy write lock is waited for (busy timeout) at the
// start: a deferred transaction that reads first fails at once when the lock
// is taken by then.
class Transaction {
 public:
  static core::Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() { rollback(); }

  core::Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Runs body() (returning core::Status) in one transaction: committed when it
// succeeds, rolled back when it fails, the first failure returned.
template <class F>
core::Status with_transaction(Connection& conn, F&& body) {
  auto tx = Transaction::begin(conn);
  if (!tx) return core::unexpected(std::move(tx.error()));
  if (auto st = body(); !st) return st;
  return tx->commit();
}

}  // namespace brinvalk::store::sqlite
