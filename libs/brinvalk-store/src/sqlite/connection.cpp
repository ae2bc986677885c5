#include "brinvalk/store/sqlite/connection.hpp"

#include <algorithm>

namespace brinvalk::store::sqlite {

using core::CoreError;
using core::unexpected;

sqlite3_stmt* StatementCache::take(std::string_view sql) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (entries_[i].sql == sql) {
      sqlite3_stmt* s = entries_[i].stmt;
      std::move(entries_ + i + 1, entries_ + size_, entries_ + i);
      --size_;
      entries_[size_] = Entry{};
      return s;
    }
  }
  return nullptr;
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (size_ == kCapacity) {
    sqlite3_finalize(entries_[size_ - 1].stmt);
    --size_;
  }
  std::move_backward(entries_, entries_ + size_, entries_ + size_ + 1);
  entries_[0] = Entry{sqlite3_sql(stmt), stmt};
  ++size_;
}

void StatementCache::clear() {
  for (std::size_t i = 0; i < size_; ++i) {
    sqlite3_finalize(entries_[i].stmt);
    entries_[i] = Entry{};
  }
  size_ = 0;
}

// SQLite's memory statistics take a process-wide mutex on every allocation
// of every connection; nothing here reads them. Possible only before
// SQLite's first use in the process, a no-op after it.
void configure_sqlite_once() {
  static const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)rc;
}

core::Result<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return unexpected(CoreError::storage(std::move(msg)));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

void Connection::close() {
  if (cache_) cache_->clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

CoreError Connection::error() const {
  return CoreError::storage(db_ ? sqlite3_errmsg(db_) : "connection is closed");
}

core::Status Connection::busy_timeout(std::chrono::milliseconds ms) {
  if (sqlite3_busy_timeout(db_, static_cast<int>(ms.count())) != SQLITE_OK) return unexpected(error());
  return {};
}

core::Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return unexpected(CoreError::storage(std::move(msg)));
}

core::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return unexpected(error());
  }
  if (!stmt) return unexpected(CoreError::storage("empty SQL statement"));
  return Statement(stmt, nullptr);
}

core::Result<Statement> Connection::cached(std::string_view sql) {
  if (sqlite3_stmt* s = cache_->take(sql)) return Statement(s, cache_.get());
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return unexpected(error());
  }
  if (!stmt) return unexpected(CoreError::storage("empty SQL statement"));
  return Statement(stmt, cache_.get());
}

core::Status commit_or_rollback(Connection& conn) {
  auto st = conn.exec("COMMIT");
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return st;
}

core::Result<Transaction> Transaction::begin(Connection& conn) {
  if (auto st = conn.exec("BEGIN DEFERRED"); !st) return unexpected(std::move(st.error()));
  return Transaction(conn);
}

core::Status Transaction::commit() {
  Connection* c = std::exchange(conn_, nullptr);
  if (!c) return unexpected(CoreError::storage("transaction already ended"));
  return commit_or_rollback(*c);
}

void Transaction::rollback() {
  Connection* c = std::exchange(conn_, nullptr);
  if (c && c->in_transaction()) (void)c->exec("ROLLBACK");
}

}  // namespace brinvalk::store::sqlite
