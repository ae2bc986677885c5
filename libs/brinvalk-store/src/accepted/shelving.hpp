#pragma once
#include "brinvalk/core/error.hpp"
#include "brinvalk/store/sqlite/connection.hpp"

namespace brinvalk::store::accepted {

// Moves the issue rows that an accepted finding covers to issues_shelved.
// Runs inside the caller's transaction.
core::Status sync_shelved_issues(sqlite::Connection& conn);

}  // namespace brinvalk::store::accepted
