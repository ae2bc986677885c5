#pragma once
// Findings the user accepted, for one URL or a whole rule. The issue rows an
// accepted finding covers live in issues_shelved instead of issues.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store {

struct AcceptedFinding {
  std::string rule;                // an issue id
  std::optional<std::string> url;  // none: every URL
  std::string note;
  std::int64_t at = 0;    // seconds since the epoch
  std::int64_t urls = 0;  // distinct URLs it shelves now; ignored on import

  bool operator==(const AcceptedFinding&) const = default;
};

namespace accepted {

// Whether the file has the table: files from before acceptances lack both of theirs.
core::Result<bool> has_table(sqlite::Connection& conn, std::string_view name);

// Every entry, by rule, the rule-wide entry first, then by URL id; none in a
// file without the tables.
core::Result<std::vector<AcceptedFinding>> query_accepted_rows(sqlite::Connection& conn);

// Moves the issue rows an entry covers to issues_shelved; inside the caller's transaction.
core::Status sync_shelved_issues(sqlite::Connection& conn);
// Moves back the shelved rows no entry covers any more; inside the caller's transaction.
core::Status restore_shelved_issues(sqlite::Connection& conn);

}  // namespace accepted
}  // namespace brinvalk::store
