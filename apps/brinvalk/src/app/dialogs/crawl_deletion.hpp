#pragma once
// What "Delete all crawls" does once confirmed: every listed crawl in list
// order, the failures counted, and the notice that reports it.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/backend.hpp"

namespace brinvalk::desktop::app::dialogs {

struct DeleteAllOutcome {
  std::uint64_t deleted = 0;
  std::uint64_t failed = 0;
  std::string first_error;
};

// Blocks on the backend: run it in the background.
DeleteAllOutcome delete_crawls(backend::Backend& backend, const std::vector<std::string>& ids);

struct Notice {
  bool success = false;
  std::string text;
};
// "2 crawls deleted", or "Deleted: 2. Not deleted: 1 (<error>)".
Notice delete_all_notice(const DeleteAllOutcome& outcome);

}  // namespace brinvalk::desktop::app::dialogs
