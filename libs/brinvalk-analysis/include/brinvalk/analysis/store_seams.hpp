#pragma once
// The reads and writes of a crawl file that the on-demand analyses (keyword
// grading, log findings) use, named as the store's read and write interfaces
// name them. The caller lends one store for the length of a call.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/issue.hpp"
#include "brinvalk/analysis/log_records.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::analysis {

class StoreReader {
 public:
  virtual ~StoreReader() = default;
  // The stored record whose URL equals the text exactly.
  virtual core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) = 0;
  // Every record in page-id order while the visitor answers true.
  virtual core::Status for_each_page_record(const std::function<bool(const core::PageRecord&)>& visit) = 0;
  // Every link whose target is the URL.
  virtual core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) = 0;
  virtual core::Result<std::optional<logs::LogImportRecord>> read_log_import() = 0;
  // Every bot-hit row by URL, then bot id, while the visitor answers true.
  virtual core::Status all_bot_hits(const std::function<bool(const logs::BotHitRow&)>& visit) = 0;
};

class StoreWriter {
 public:
  virtual ~StoreWriter() = default;
  virtual core::Status queue_issues(const std::vector<Issue>& issues) = 0;
  // Deletes the findings (and shelved findings) whose id starts with the
  // prefix; all of them without one.
  virtual core::Status clear_issues(std::optional<std::string_view> prefix) = 0;
};

}  // namespace brinvalk::analysis
