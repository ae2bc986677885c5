#pragma once
// Helpers of the readers: row loops that decode into lists or visitors, and
// the conversions of stored integers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/statement.hpp"

namespace brinvalk::store::rows {

// A caller's unsigned count as SQLite's signed integer, capped rather than wrapped.
inline std::int64_t capped(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

// Ids as the JSON array that `IN (SELECT value FROM json_each(?))` binds:
// one parameter however many ids.
inline std::string json_id_list(const std::vector<std::int64_t>& ids) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  return list;
}

// A stored count: negative reads as 0.
inline std::uint64_t count(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// Every row decoded into a list; the first failure ends the read.
template <class F>
auto collect(sqlite::Statement& st, F&& decode)
    -> core::Result<std::vector<typename std::invoke_result_t<F&, const sqlite::Row&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const sqlite::Row&>::value_type;
  std::vector<T> out;
  auto done = st.each([&](const sqlite::Row& row) -> core::Status {
    auto v = decode(row);
    if (!v) return core::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
    return {};
  });
  if (!done) return core::unexpected(std::move(done.error()));
  return out;
}

// Every row decoded and handed to the visitor until it answers false.
template <class T, class F>
core::Status visit(sqlite::Statement& st, F&& decode, const std::function<bool(const T&)>& visitor) {
  return st.each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto v = decode(row);
    if (!v) return core::unexpected(std::move(v.error()));
    return visitor(*v);
  });
}

// Column 0 of the only row (0 without a row).
inline core::Result<std::int64_t> single_int(sqlite::Statement& st) {
  auto more = st.step();
  if (!more) return core::unexpected(std::move(more.error()));
  std::int64_t v = 0;
  if (*more) {
    auto x = st.row().int64(0);
    if (!x) {
      st.reset();
      return core::unexpected(std::move(x.error()));
    }
    v = *x;
  }
  st.reset();
  return v;
}

}  // namespace brinvalk::store::rows
