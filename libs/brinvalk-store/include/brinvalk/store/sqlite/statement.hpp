#pragma once
// Prepared statements: binding, stepping and row visiting.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/row.hpp"

namespace brinvalk::store::sqlite {

class StatementCache;

// Bytes bound as a BLOB (a plain string view binds as TEXT).
struct BlobRef {
  std::string_view bytes;
};

// Text and bytes that stay alive and unchanged until the statement is reset:
// bound without a copy.
struct StaticText {
  std::string_view text;
};
struct StaticBlob {
  std::string_view bytes;
};

class Statement {
 public:
  Statement() = default;
  // Takes ownership; when `cache` is set the statement goes back to it instead
  // of being finalized. A statement must not outlive its connection.
  Statement(sqlite3_stmt* stmt, StatementCache* cache) : stmt_(stmt), cache_(cache) {}
  Statement(Statement&& o) noexcept
      : stmt_(std::exchange(o.stmt_, nullptr)), cache_(std::exchange(o.cache_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { release(); }

  sqlite3_stmt* handle() const { return stmt_; }
  std::string_view sql() const;

  // Parameters count from 1.
  core::Status bind(int index, std::nullptr_t);
  core::Status bind(int index, std::int64_t v);
  core::Status bind(int index, double v);
  core::Status bind(int index, std::string_view text);
  core::Status bind(int index, BlobRef blob);
  core::Status bind(int index, StaticText text);
  core::Status bind(int index, StaticBlob blob);
  core::Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  core::Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  template <class T>
    requires(std::is_integral_v<T>)
  core::Status bind(int index, T v) {
    return bind(index, static_cast<std::int64_t>(v));
  }
  template <class T>
  core::Status bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, nullptr);
    return bind(index, *v);
  }
  // Binds the arguments to parameters 1, 2, …
  template <class... A>
  core::Status bind_all(const A&... args) {
    core::Status st;
    int i = 0;
    ((st ? (st = bind(++i, args), 0) : 0), ...);
    return st;
  }

  // Steps once: true when a row is ready, false when done.
  core::Result<bool> step();
  // Steps to the end, ignoring rows, then resets.
  core::Status run();
  void reset();
  Row row() const { return Row(stmt_); }

  // Steps through every row, calling f(row). f may return void, bool (false
  // stops), core::Status or core::Result<bool>. Resets afterwards.
  template <class F>
  core::Status each(F&& f) {
    for (;;) {
      auto more = step();
      if (!more) return fail_reset(std::move(more.error()));
      if (!*more) break;
      using R = std::invoke_result_t<F&, const Row&>;
      Row r = row();
      if constexpr (std::is_void_v<R>) {
        f(r);
      } else if constexpr (std::is_same_v<R, bool>) {
        if (!f(r)) break;
      } else if constexpr (std::is_same_v<R, core::Status>) {
        if (auto st = f(r); !st) return fail_reset(std::move(st.error()));
      } else {
        auto go = f(r);
        if (!go) return fail_reset(std::move(go.error()));
        if (!*go) break;
      }
    }
    reset();
    return {};
  }

  core::CoreError error() const;

 private:
  core::Status fail_reset(core::CoreError e) {
    reset();
    return core::unexpected(std::move(e));
  }
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_ = nullptr;
};

}  // namespace brinvalk::store::sqlite
