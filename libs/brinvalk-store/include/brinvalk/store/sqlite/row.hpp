#pragma once
// Strictly typed reads of one result row. SQLite's own getters convert any
// storage class to any type (TEXT read as an integer gives 0); these refuse,
// naming the position, the column and the storage class found.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "brinvalk/core/error.hpp"

namespace brinvalk::store::sqlite {

enum class StorageClass : int {
  Integer = SQLITE_INTEGER,
  Real = SQLITE_FLOAT,
  Text = SQLITE_TEXT,
  Blob = SQLITE_BLOB,
  Null = SQLITE_NULL,
};

std::string_view storage_class_name(StorageClass c);

// A view of the current row of a statement; valid until the statement steps.
class Row {
 public:
  // The count is read once: every read checks its index against it, and
  // rows are read by the million (a walk of a page's links per page).
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}

  int column_count() const { return columns_; }
  std::string_view column_name(int i) const;
  StorageClass type(int i) const { return static_cast<StorageClass>(sqlite3_column_type(stmt_, i)); }

  // INTEGER only.
  core::Result<std::int64_t> int64(int i) const {
    if (in_range(i) && type(i) == StorageClass::Integer) return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
    return unexpected_int64(i);
  }
  // NULL (absent) or INTEGER.
  core::Result<std::optional<std::int64_t>> opt_int64(int i) const;
  // REAL, or INTEGER converted to the nearest double.
  core::Result<double> real(int i) const;
  core::Result<std::optional<double>> opt_real(int i) const;
  // TEXT holding valid UTF-8. The view lives until the statement steps.
  core::Result<std::string_view> text_view(int i) const {
    if (in_range(i) && type(i) == StorageClass::Text) return checked_text(i);
    return unexpected_text(i);
  }
  core::Result<std::string> text(int i) const;
  core::Result<std::optional<std::string>> opt_text(int i) const;
  core::Result<std::optional<std::string_view>> opt_text_view(int i) const {
    // One look at the type: SQLite was asked three times per optional text.
    const StorageClass t = in_range(i) ? type(i) : StorageClass::Blob;
    if (t == StorageClass::Null) return std::optional<std::string_view>();
    if (t == StorageClass::Text) return checked_opt_text(i);
    return unexpected_opt_text(i);
  }
  // BLOB only (an empty blob included). The view lives until the statement steps.
  core::Result<std::string_view> blob(int i) const;
  core::Result<std::optional<std::string_view>> opt_blob(int i) const;

  // get<T> for T among std::int64_t, double, std::string and std::optional of those.
  template <class T>
  core::Result<T> get(int i) const {
    if constexpr (std::is_same_v<T, std::int64_t>) return int64(i);
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return opt_int64(i);
    else if constexpr (std::is_same_v<T, double>) return real(i);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return opt_real(i);
    else if constexpr (std::is_same_v<T, std::string>) return text(i);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return opt_text(i);
    else static_assert(sizeof(T) == 0, "unsupported column type");
  }

  core::CoreError type_error(int i, std::string_view expected) const;

 private:
  bool in_range(int i) const { return static_cast<unsigned>(i) < static_cast<unsigned>(columns_); }
  core::Status check_index(int i) const;
  // The TEXT at i, once its index and type are checked.
  core::Result<std::string_view> checked_text(int i) const;
  core::Result<std::optional<std::string_view>> checked_opt_text(int i) const;
  // The failures of the reads above: a bad index, else the wrong type.
  core::Result<std::int64_t> unexpected_int64(int i) const;
  core::Result<std::string_view> unexpected_text(int i) const;
  core::Result<std::optional<std::string_view>> unexpected_opt_text(int i) const;
  sqlite3_stmt* stmt_;
  int columns_;
};

// Reads columns left to right, keeping the first failure; later reads give
// empty values. Check ok() (or take_error()) before using what was read.
class RowReader {
 public:
  explicit RowReader(const Row& row, int first = 0) : row_(row), next_(first) {}
  // The reader keeps a reference: a temporary row would dangle.
  explicit RowReader(Row&& row, int first = 0) = delete;

  std::int64_t int64() {
    return read<std::int64_t>([&](int i) { return row_.int64(i); });
  }
  std::optional<std::int64_t> opt_int64();
  double real();
  std::optional<double> opt_real();
  std::string text();
  std::optional<std::string> opt_text();
  // Views live until the statement steps.
  std::string_view text_view() {
    return read<std::string_view>([&](int i) { return row_.text_view(i); });
  }
  std::optional<std::string_view> opt_text_view() {
    return read<std::optional<std::string_view>>([&](int i) { return row_.opt_text_view(i); });
  }
  void skip() { ++next_; }

  bool ok() const { return !error_.has_value(); }
  const core::CoreError& error() const { return *error_; }
  core::CoreError take_error() { return std::move(*error_); }

 private:
  template <class T, class F>
  T read(F&& f) {
    int i = next_++;
    if (error_) return T{};
    auto v = f(i);
    if (!v) {
      error_ = std::move(v.error());
      return T{};
    }
    return std::move(*v);
  }

  const Row& row_;
  int next_;
  std::optional<core::CoreError> error_;
};

}  // namespace brinvalk::store::sqlite
