#include "brinvalk/store/write/planner_stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brinvalk::store::write {

using core::unexpected;

namespace {

// One column's value of the row before, compared as ANALYZE compares
// (binary collation, NULL equal to NULL, an integer equal to the same real).
class Previous {
 public:
  void take(sqlite3_stmt* st, int col) {
    type_ = sqlite3_column_type(st, col);
    if (type_ == SQLITE_INTEGER) i_ = sqlite3_column_int64(st, col);
    if (type_ == SQLITE_FLOAT) d_ = sqlite3_column_double(st, col);
    if (type_ == SQLITE_TEXT || type_ == SQLITE_BLOB) {
      const void* p =
          type_ == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
      s_.assign(static_cast<const char*>(p ? p : ""), static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
    }
  }

  bool same(sqlite3_stmt* st, int col) const {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL || type_ == SQLITE_NULL) return type == type_;
    if (type == SQLITE_INTEGER && type_ == SQLITE_INTEGER) return sqlite3_column_int64(st, col) == i_;
    if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && (type_ == SQLITE_INTEGER || type_ == SQLITE_FLOAT))
      return same_number(type, st, col);
    if (type != type_) return false;
    const void* p =
        type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
    return n == s_.size() && (n == 0 || std::memcmp(p, s_.data(), n) == 0);
  }

 private:
  bool same_number(int type, sqlite3_stmt* st, int col) const {
    if (type == SQLITE_FLOAT && type_ == SQLITE_FLOAT) return sqlite3_column_double(st, col) == d_;
    const std::int64_t i = type == SQLITE_INTEGER ? sqlite3_column_int64(st, col) : i_;
    const double d = type == SQLITE_FLOAT ? sqlite3_column_double(st, col) : d_;
    // Equal only where the real is that very integer.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d &&
           static_cast<std::int64_t>(d) == i;
  }

  int type_ = SQLITE_NULL;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

// Walks `sql`'s rows (an index in its order, one column per key column
// compared) and counts the rows and the distinct values of each leading run.
template <std::size_t N, class Each = void (*)(sqlite3_stmt*)>
core::Status count_runs(
    sqlite::Connection& conn, std::string_view sql, std::uint64_t& rows, std::array<std::uint64_t, N>& distinct,
    Each each = [](sqlite3_stmt*) {}) {
  auto st = conn.prepare(sql);
  if (!st) return unexpected(std::move(st.error()));
  std::array<Previous, N> before;
  rows = 0;
  distinct.fill(0);
  for (;;) {
    auto more = st->step();
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) break;
    sqlite3_stmt* h = st->handle();
    std::size_t changed = 0;
    if (rows > 0)
      while (changed < N && before[changed].same(h, static_cast<int>(changed))) ++changed;
    for (std::size_t i = changed; i < N; ++i) {
      ++distinct[i];
      before[i].take(h, static_cast<int>(i));
    }
    each(h);
    ++rows;
  }
  return {};
}

constexpr std::string_view kFindingsStep = "ANALYZE \"main\".\"issues\"";
// URL ids counted by a bitmap up to this (32 MiB of bits).
constexpr std::int64_t kMostBitmapId = std::int64_t{1} << 28;

}  // namespace

std::string stat_text(std::uint64_t rows, std::span<const std::uint64_t> distinct) {
  std::string text = std::to_string(rows);
  for (std::uint64_t d : distinct) {
    const std::uint64_t n = d == 0 ? 1 : d;
    std::uint64_t per = (rows + n - 1) / n;
    // Just above one is taken as one, as ANALYZE does.
    if (per == 2 && rows * 10 <= n * 11) per = 1;
    text += ' ';
    text += std::to_string(per);
  }
  return text;
}

core::Result<std::vector<StatRow>> count_findings_stats(sqlite::Connection& conn) {
  auto by_url =
      conn.query_value<std::int64_t>("SELECT count(*) FROM sqlite_schema WHERE type='index' AND name='idx_issues_url'");
  if (!by_url) return unexpected(std::move(by_url.error()));
  // One walk of the key serves the URL index too: its entries are the
  // table's rows, and its distinct URL ids are counted on the way. Ids that
  // are no small integers are left to a walk of the index itself.
  std::vector<bool> seen_urls;
  std::uint64_t urls = 0;
  bool small_ids = true;
  auto note_url = [&](sqlite3_stmt* h) {
    if (!small_ids) return;
    const std::int64_t id = sqlite3_column_int64(h, 1);
    if (sqlite3_column_type(h, 1) != SQLITE_INTEGER || id < 0 || id >= kMostBitmapId) {
      small_ids = false;
      return;
    }
    const auto at = static_cast<std::size_t>(id);
    if (at >= seen_urls.size()) seen_urls.resize(std::max(at + 1, seen_urls.size() * 2));
    if (!seen_urls[at]) {
      seen_urls[at] = true;
      ++urls;
    }
  };
  // The key's last column is not compared: each key is distinct.
  std::uint64_t rows = 0;
  std::array<std::uint64_t, 2> distinct{};
  if (auto st = count_runs(conn, "SELECT issue_id, url_id FROM issues ORDER BY issue_id, url_id, detail", rows,
                           distinct, note_url);
      !st)
    return unexpected(std::move(st.error()));
  std::vector<StatRow> out;
  if (rows == 0) return out;
  if (by_url->value_or(0)) {
    std::uint64_t entries = rows;
    std::array<std::uint64_t, 1> url_runs{urls};
    if (!small_ids)
      if (auto st = count_runs(conn, "SELECT url_id FROM issues INDEXED BY idx_issues_url ORDER BY url_id", entries,
                               url_runs);
          !st)
        return unexpected(std::move(st.error()));
    out.push_back({"idx_issues_url", stat_text(entries, url_runs)});
  }
  const std::array<std::uint64_t, 3> key{distinct[0], distinct[1], rows};
  out.push_back({"issues", stat_text(rows, key)});
  return out;
}

core::Result<std::vector<std::string>> optimize_steps(sqlite::Connection& conn) {
  auto st = conn.prepare("PRAGMA optimize(3)");  // 1: name what would be done, do nothing
  if (!st) return unexpected(std::move(st.error()));
  std::vector<std::string> steps;
  if (auto each = st->each([&](const sqlite::Row& r) -> core::Status {
        auto text = r.text(0);
        if (!text) return unexpected(std::move(text.error()));
        steps.emplace_back(*text);
        return {};
      });
      !each)
    return unexpected(std::move(each.error()));
  return steps;
}

bool analyzes_findings(std::string_view step) { return step == kFindingsStep; }

core::Status store_findings_stats(sqlite::Connection& writer, const std::vector<StatRow>& rows) {
  // SQLite makes the table where no ANALYZE ran before (a name of its own
  // that no CREATE may take).
  if (auto st = reload_stats(writer); !st) return st;
  if (auto st = writer.exec("DELETE FROM sqlite_stat1 WHERE tbl='issues';"); !st) return st;
  for (const auto& row : rows)
    if (auto st = writer.execute("INSERT INTO sqlite_stat1(tbl,idx,stat) VALUES('issues',?1,?2)", row.idx, row.stat);
        !st)
      return st;
  return {};
}

core::Status reload_stats(sqlite::Connection& writer) {
  // Analyzes no table: the planner reads sqlite_stat1 again.
  return writer.exec("ANALYZE sqlite_schema;");
}

}  // namespace brinvalk::store::write
