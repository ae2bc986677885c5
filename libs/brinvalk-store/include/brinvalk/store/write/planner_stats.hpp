#pragma once
// The query planner's statistics of the findings table (sqlite_stat1), as
// ANALYZE writes them, counted on any connection: a reader counts them while
// the writer goes on with other work, and the writer only stores the rows.
// ANALYZE of millions of findings held the writer a second and more.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::write {

struct StatRow {
  std::string idx;  // as ANALYZE names it: the table's own name for its key
  std::string stat;

  bool operator==(const StatRow&) const = default;
};

// ANALYZE's text for an index of `rows` entries: the count, then for each
// leading run of its columns the rows one value of the run matches, from
// the number of distinct values of that run.
std::string stat_text(std::uint64_t rows, std::span<const std::uint64_t> distinct);

// The findings table's rows in the order ANALYZE inserts them; none for an
// empty table. Counted in the connection's current snapshot.
core::Result<std::vector<StatRow>> count_findings_stats(sqlite::Connection& conn);

// The statements PRAGMA optimize would run now on this connection, each an
// ANALYZE of one table, in its order.
core::Result<std::vector<std::string>> optimize_steps(sqlite::Connection& conn);

// Whether an optimize step is the findings table's ANALYZE.
bool analyzes_findings(std::string_view step);

// What ANALYZE of the findings table leaves, in the open write transaction:
// the table's rows replaced by `rows`. The planner reads them once
// reload_stats runs.
core::Status store_findings_stats(sqlite::Connection& writer, const std::vector<StatRow>& rows);
core::Status reload_stats(sqlite::Connection& writer);

}  // namespace brinvalk::store::write
