#pragma once
// The JSON forms of the logs command: the outcome of an import and the
// summary of the stored one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/log_import.hpp"
#include "brinvalk/store/log/log_tables.hpp"

namespace brinvalk::cli::forms {

struct BotTotalForm {
  std::string bot_id;
  std::string family;  // "ai" or "search"
  std::uint64_t hits = 0;
  std::uint64_t urls = 0;
  std::optional<core::DateTime> last;
  std::uint64_t errors = 0;
};

// `import` and `counts` are null, `bots` empty, for a crawl without import.
struct LogsSummaryForm {
  std::string crawl_id;
  std::optional<store::LogImportRecord> import;
  std::vector<BotTotalForm> bots;
  std::optional<store::LogFilterCounts> counts;
};

BotTotalForm bot_total_form(const store::BotTotal& total);

}  // namespace brinvalk::cli::forms

BRINVALK_JSON_RECORD(brinvalk::store::LogImportRecord)
BRINVALK_JSON_RECORD(brinvalk::store::LogFilterCounts)
BRINVALK_JSON_RECORD(brinvalk::service::logs::LogImportOutcome)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::BotTotalForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::LogsSummaryForm)
