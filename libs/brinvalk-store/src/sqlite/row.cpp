/*
 * Reads single columns of a SQLite row as typed C++ values, turning a bad index, storage class or
 * encoding into a storage error instead of letting SQLite convert silently. The numeric and blob
 * getters check the index first, then the storage class, and only then fetch the value. String
 * views returned here point at memory SQLite owns, so they last only until the statement is
 * stepped, reset or finalized. The RowReader methods at the end wrap the Row getters and return
 * bare values.
 */
#include "brinvalk/store/sqlite/row.hpp"

#include <string>

#include "brinvalk/core/text.hpp"

namespace brinvalk::store::sqlite {

using core::CoreError;
using core::unexpected;

std::string_view storage_class_name(StorageClass c) {
  switch (c) {
    case StorageClass::Integer: return "INTEGER";
    case StorageClass::Real: return "REAL";
    case StorageClass::Text: return "TEXT";
    case StorageClass::Blob: return "BLOB";
    case StorageClass::Null: return "NULL";
  }
  return "UNKNOWN";
}

// SQLite may return a null name, which must not reach the string_view constructor; it becomes an
// empty view.
std::string_view Row::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? std::string_view(n) : std::string_view();
}

// Needs an index already checked, since it reads the column's type and name. A text value in
// column 2, named url, read as an integer gives "invalid column type TEXT at index 2 (url),
// expected INTEGER".
CoreError Row::type_error(int i, std::string_view expected) const {
  std::string msg = "invalid column type ";
  msg += storage_class_name(type(i));
  msg += " at index ";
  msg += std::to_string(i);
  msg += " (";
  msg += column_name(i);
  msg += "), expected ";
  msg += expected;
  return CoreError::storage(std::move(msg));
}

core::Status Row::check_index(int i) const {
  if (!in_range(i))
    return unexpected(CoreError::storage("invalid column index " + std::to_string(i)));
  return {};
}

// Returns an error on both paths: a bad index is reported as such, and anything else as a type
// mismatch.
core::Result<std::int64_t> Row::unexpected_int64(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  return unexpected(type_error(i, "INTEGER"));
}

core::Result<std::optional<std::int64_t>> Row::opt_int64(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  switch (type(i)) {
    case StorageClass::Null: return std::optional<std::int64_t>();
    case StorageClass::Integer:
      return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, i));
    default: return unexpected(type_error(i, "INTEGER or NULL"));
  }
}

core::Result<double> Row::real(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  switch (type(i)) {
    case StorageClass::Real: return sqlite3_column_double(stmt_, i);
    // Integers are accepted too, so a stored 3 reads as 3.0; beyond 2^53 the conversion may round.
    case StorageClass::Integer: return static_cast<double>(sqlite3_column_int64(stmt_, i));
    default: return unexpected(type_error(i, "REAL"));
  }
}

core::Result<std::optional<double>> Row::opt_real(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  if (type(i) == StorageClass::Null) return std::optional<double>();
  auto v = real(i);
  // Replaces the error from real() so that the message names NULL as allowed too.
  if (!v) return unexpected(type_error(i, "REAL or NULL"));
  return std::optional<double>(*v);
}

core::Result<std::string_view> Row::unexpected_text(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  return unexpected(type_error(i, "TEXT"));
}

// Checks neither index nor storage class, so the caller must know the column holds TEXT.
core::Result<std::string_view> Row::checked_text(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // The length is asked for after sqlite3_column_text, so it counts the bytes of the UTF-8 form
  // that call returns. Taking it from SQLite also keeps text with embedded zero bytes whole.
  std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  if (!core::is_valid_utf8(s))
    return unexpected(CoreError::storage("invalid UTF-8 text at index " + std::to_string(i) + " (" +
                                         std::string(column_name(i)) + ")"));
  return s;
}

core::Result<std::string> Row::text(int i) const {
  auto v = text_view(i);
  if (!v) return unexpected(std::move(v.error()));
  // The copy lets the result outlive the row.
  return std::string(*v);
}

core::Result<std::optional<std::string>> Row::opt_text(int i) const {
  auto v = opt_text_view(i);
  if (!v) return unexpected(std::move(v.error()));
  // Two layers are unwrapped: v holds an error or an optional, and an empty optional is a NULL
  // column, not a failure.
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**v));
}

core::Result<std::optional<std::string_view>> Row::checked_opt_text(int i) const {
  auto v = checked_text(i);
  if (!v) return unexpected(std::move(v.error()));
  return std::optional<std::string_view>(*v);
}

core::Result<std::optional<std::string_view>> Row::unexpected_opt_text(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  return unexpected(type_error(i, "TEXT or NULL"));
}

core::Result<std::string_view> Row::blob(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  if (type(i) != StorageClass::Blob) return unexpected(type_error(i, "BLOB"));
  auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  // SQLite returns a null pointer for a zero-length blob; the view then points at "" with size 0,
  // so its data() is not null.
  return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

core::Result<std::optional<std::string_view>> Row::opt_blob(int i) const {
  if (auto st = check_index(i); !st) return unexpected(st.error());
  if (type(i) == StorageClass::Null) return std::optional<std::string_view>();
  if (type(i) != StorageClass::Blob) return unexpected(type_error(i, "BLOB or NULL"));
  auto v = blob(i);
  if (!v) return unexpected(std::move(v.error()));
  return std::optional<std::string_view>(*v);
}

// The index handed to the lambda comes from read(), so callers name no column here.
std::optional<std::int64_t> RowReader::opt_int64() {
  return read<std::optional<std::int64_t>>([&](int i) { return row_.opt_int64(i); });
}
double RowReader::real() {
  return read<double>([&](int i) { return row_.real(i); });
}
std::optional<double> RowReader::opt_real() {
  return read<std::optional<double>>([&](int i) { return row_.opt_real(i); });
}
std::string RowReader::text() {
  return read<std::string>([&](int i) { return row_.text(i); });
}
std::optional<std::string> RowReader::opt_text() {
  return read<std::optional<std::string>>([&](int i) { return row_.opt_text(i); });
}

}  // namespace brinvalk::store::sqlite
