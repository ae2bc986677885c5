#pragma once
// The stored records of a server-log import: one bot-hit row per URL and bot
// with the bot's family and the robots.txt verdict, and the import record.
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/log_import.hpp"
#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/store/log/log_tables.hpp"

namespace brinvalk::service::logs {

// Fails, storing nothing, on a bot the catalogue does not know:
// "log import: the reader returned the unknown bot '<id>'".
Result<std::vector<core::BotHit>> bot_hit_rows(std::vector<core::BotHit> aggregates,
                                               std::optional<std::string_view> robots_txt);
// File paths as UTF-8 (invalid bytes become U+FFFD).
store::LogImportRecord log_import_record(analysis::logs::LogImportResult statistics, core::DateTime imported_at);

}  // namespace brinvalk::service::logs
