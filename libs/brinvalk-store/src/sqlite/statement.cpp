/*
 * Owns a prepared SQLite statement through binding, stepping and release, and turns SQLite result
 * codes into storage errors. A statement is bound, then either stepped row by row or run to its
 * end; its handle finally goes back to the cache it came from or is finalized.
 */
#include "brinvalk/store/sqlite/statement.hpp"

#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::sqlite {

using core::CoreError;
using core::unexpected;

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The handle held so far must go first, or overwriting it would leak it; the self-check keeps
    // a self-move from releasing the handle it should keep.
    release();
    stmt_ = std::exchange(o.stmt_, nullptr);
    cache_ = std::exchange(o.cache_, nullptr);
  }
  return *this;
}

// Clearing both pointers makes a second call do nothing.
void Statement::release() {
  if (!stmt_) return;
  if (cache_) {
    cache_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_ = nullptr;
}

std::string_view Statement::sql() const {
  const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return s ? std::string_view(s) : std::string_view();
}

// Reads the connection's latest error, so it must be called before another SQLite call on that
// connection replaces it.
CoreError Statement::error() const {
  sqlite3* db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
  if (!db) return CoreError::storage("no statement");
  return storage_error(db, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

namespace {
core::Status bind_result(const Statement& st, int rc) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return unexpected(CoreError::storage("column index out of range"));
  return unexpected(st.error());
}
}  // namespace

core::Status Statement::bind(int index, std::nullptr_t) {
  return bind_result(*this, sqlite3_bind_null(stmt_, index));
}

// SQLite numbers parameters from 1, so index 0 ends in the out-of-range error.
core::Status Statement::bind(int index, std::int64_t v) {
  return bind_result(*this, sqlite3_bind_int64(stmt_, index, v));
}

core::Status Statement::bind(int index, double v) {
  return bind_result(*this, sqlite3_bind_double(stmt_, index, v));
}

core::Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go once bind returns.
  return bind_result(*this, sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                                SQLITE_TRANSIENT, SQLITE_UTF8));
}

core::Status Statement::bind(int index, BlobRef blob) {
  // A null data pointer would bind NULL; an empty blob must stay a BLOB.
  const char* p = blob.bytes.data() ? blob.bytes.data() : "";
  return bind_result(*this, sqlite3_bind_blob64(stmt_, index, p, blob.bytes.size(), SQLITE_TRANSIENT));
}

// SQLITE_STATIC makes no copy: the bytes must stay alive and unchanged until the parameter is
// bound anew or the statement is finalized.
core::Status Statement::bind(int index, StaticText text) {
  return bind_result(*this, sqlite3_bind_text64(stmt_, index, text.text.data() ? text.text.data() : "",
                                                text.text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

core::Status Statement::bind(int index, StaticBlob blob) {
  const char* p = blob.bytes.data() ? blob.bytes.data() : "";
  return bind_result(*this, sqlite3_bind_blob64(stmt_, index, p, blob.bytes.size(), SQLITE_STATIC));
}

core::Result<bool> Statement::step() {
  // Only a statement's first step can meet a schema change: its read then
  // holds the schema it started with.
  const bool first = sqlite3_stmt_busy(stmt_) == 0;
  int rc = sqlite3_step(stmt_);
  for (int retry = 0; first && schema_changed(rc) && retry < kSchemaRetries; ++retry) {
    // A reset keeps the bound values, so the retry runs with the same parameters. In all, at most
    // kSchemaRetries + 1 steps are made.
    sqlite3_reset(stmt_);
    rc = sqlite3_step(stmt_);
  }
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return unexpected(error());
}

// Discards any rows and leaves the statement reset on success, ready to be bound and run again.
core::Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return fail_reset(std::move(more.error()));
    if (!*more) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

}  // namespace brinvalk::store::sqlite
