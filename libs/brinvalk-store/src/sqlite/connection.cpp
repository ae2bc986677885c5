/*
 * Wraps a SQLite handle: opening, running and preparing SQL, reusing compiled statements and
 * ending transactions. Failures become errors whose text names the file and, where SQLite has one,
 * the operating system's reason. A cached statement leaves the StatementCache while in use and
 * carries a pointer back to it, and close finalizes the cached ones before the handle. Statements
 * that meet a changed schema are tried again a limited number of times.
 */
#include "brinvalk/store/sqlite/connection.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "brinvalk/core/text.hpp"

namespace brinvalk::store::sqlite {

using core::CoreError;
using core::unexpected;

// Hands the statement over and removes its entry, so two users of the same SQL at one time never
// share a cursor. The match is on the exact text. Closing the gap keeps the order by last use:
// taking B from A, B, C leaves A, C.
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

// Takes ownership back. The reset ends the statement's read, which could otherwise hold a
// transaction open, and clearing the bindings keeps old values from the next user. The statement
// goes to the front, so a full cache finalizes the last entry, the one unused for longest.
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

// Extended codes carry the primary one in their low byte.
bool schema_changed(int rc) { return (rc & 0xff) == SQLITE_SCHEMA; }

namespace {

// utf8_lower(text): the full Unicode lower case, for searches that ignore
// letter case; SQLite's own lower() folds ASCII letters only.
void utf8_lower_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // sqlite3_value_text must come before sqlite3_value_bytes: it may convert the value to UTF-8,
  // and the length has to be that of the converted text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto lowered = core::utf8_lowercase(std::string_view(text ? text : "", sqlite3_value_bytes(argv[0])));
  // SQLITE_TRANSIENT makes SQLite copy the text, since lowered is gone on return.
  sqlite3_result_text(ctx, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
}

// "disk I/O error" alone does not say that the disk is full or the folder
// read-only: the operating system's reason follows it when SQLite has one.
std::string with_os_reason(int rc, int os_errno, std::string text) {
  const int primary = rc & 0xff;
  if (os_errno == 0 || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return text;
  return text + " (" + std::error_code(os_errno, std::generic_category()).message() + ")";
}

}  // namespace

// Only codes that concern the file itself get its name; a constraint or syntax error keeps its
// plain text. With no path given, the name comes from the open handle, and an in-memory database,
// which has none, also keeps the plain text.
CoreError storage_error(sqlite3* db, int rc, std::string text, std::string_view path) {
  if (db) text = with_os_reason(rc, sqlite3_system_errno(db), std::move(text));
  switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_PROTOCOL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      break;
    default:
      return CoreError::storage(std::move(text));
  }
  std::string file(path);
  if (file.empty() && db) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name) file = name;
  }
  if (file.empty()) return CoreError::storage(std::move(text));
  int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return CoreError::storage(file + " is damaged: " + text);
  return CoreError::storage(file + ": " + text);
}

namespace {

// The file an open names: a "file:" URI's path part, percent-decoded.
std::string file_of_uri(const std::string& path, int flags) {
  if (!(flags & SQLITE_OPEN_URI) || !path.starts_with("file:")) return path;
  std::string_view encoded(path);
  encoded = encoded.substr(5, encoded.find('?') - 5);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    int hi = i + 2 < encoded.size() ? core::hex_value(encoded[i + 1]) : -1;
    int lo = hi >= 0 ? core::hex_value(encoded[i + 2]) : -1;
    if (encoded[i] == '%' && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

}  // namespace

std::optional<PathLength> path_too_long(const std::string& file, std::size_t extra, const char* vfs_name) {
  const sqlite3_vfs* vfs = sqlite3_vfs_find(vfs_name);
  if (!vfs || file.empty()) return std::nullopt;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  const std::size_t length = ec ? file.size() : absolute.native().size();
  // With an mxPathname of 512 the longest path is 504 bytes: one of 505 returns {505, 504}, and
  // with an extra of 10 the most is 494. The absolute path is measured, or the given one if it
  // cannot be formed.
  const std::size_t longest = vfs->mxPathname > 8 ? static_cast<std::size_t>(vfs->mxPathname) - 8 : 0;
  if (length + extra <= longest) return std::nullopt;
  return PathLength{length, longest > extra ? longest - extra : 0};
}

core::Result<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails, and it holds the details. They
    // must be read before the close below, which is why storage_error then gets a null handle and
    // the finished message.
    int code = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg = with_os_reason(code, db ? sqlite3_system_errno(db) : 0, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    std::string file = file_of_uri(path, flags);
    // SQLite says only "unable to open database file", with whatever reason
    // its last lookup left.
    if ((code & 0xff) == SQLITE_CANTOPEN)
      if (auto n = path_too_long(file, 0, vfs))
        msg = "unable to open database file: its path is " + std::to_string(n->length) +
              " bytes long, SQLite takes at most " + std::to_string(n->most);
    return unexpected(storage_error(nullptr, code, std::move(msg), file));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  // Functions belong to a connection, not to the file, so each open registers this one again.
  sqlite3_create_function_v2(db, "utf8_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                             utf8_lower_sql, nullptr, nullptr, nullptr);
  return Connection(db);
}

// Closes the connection held so far before taking over the other. The cache moves by pointer, so
// statements taken from it still find it after the move.
Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

// Cached statements are finalized first. sqlite3_close_v2 lets a statement still in use finish and
// frees the handle after the last one. A second call does nothing.
void Connection::close() {
  if (cache_) cache_->clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Reads the handle's latest error, so call it straight after the failure, before other SQL runs on
// the connection.
CoreError Connection::error() const {
  if (!db_) return CoreError::storage("connection is closed");
  return storage_error(db_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

core::Status Connection::busy_timeout(std::chrono::milliseconds ms) {
  if (sqlite3_busy_timeout(db_, static_cast<int>(ms.count())) != SQLITE_OK) return unexpected(error());
  return {};
}

core::Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  // A read-only connection's statements change nothing: run again whole.
  for (int retry = 0; schema_changed(rc) && sqlite3_db_readonly(db_, "main") == 1 && retry < kSchemaRetries;
       ++retry) {
    sqlite3_free(std::exchange(err, nullptr));
    rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  }
  if (rc == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return unexpected(storage_error(db_, rc, std::move(msg)));
}

// For SQL used once: with no cache attached, the statement is not kept for reuse. Text that holds
// only blanks or comments compiles to no statement and is reported as an error.
core::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  for (int retry = 0; schema_changed(rc) && retry < kSchemaRetries; ++retry)
    rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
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
  auto prepare = [&] {
    return sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  };
  int rc = prepare();
  for (int retry = 0; schema_changed(rc) && retry < kSchemaRetries; ++retry) rc = prepare();
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return unexpected(error());
  }
  if (!stmt) return unexpected(CoreError::storage("empty SQL statement"));
  return Statement(stmt, cache_.get());
}

core::Status commit_or_rollback(Connection& conn) {
  auto st = conn.exec("COMMIT");
  // A COMMIT that fails, for example because the file is busy, can leave the transaction open.
  // Rolling back frees the connection for the next BEGIN; the caller still gets the COMMIT's
  // error.
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return st;
}

core::Result<Transaction> Transaction::begin(Connection& conn) {
  // IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not
  // halfway through the work.
  if (auto st = conn.exec("BEGIN IMMEDIATE"); !st) return unexpected(std::move(st.error()));
  return Transaction(conn);
}

core::Status Transaction::commit() {
  // Cleared before the COMMIT runs, so the transaction counts as ended even if that fails, and a
  // later rollback does nothing.
  Connection* c = std::exchange(conn_, nullptr);
  if (!c) return unexpected(CoreError::storage("transaction already ended"));
  return commit_or_rollback(*c);
}

void Transaction::rollback() {
  Connection* c = std::exchange(conn_, nullptr);
  // SQLite ends a transaction by itself after some errors, such as a full disk; a ROLLBACK would
  // then fail.
  if (c && c->in_transaction()) (void)c->exec("ROLLBACK");
}

}  // namespace brinvalk::store::sqlite
