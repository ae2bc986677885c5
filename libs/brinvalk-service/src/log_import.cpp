#include "brinvalk/service/log_import.hpp"

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::service::logs {

namespace {
}  // namespace

Result<std::vector<core::BotHit>> bot_hit_rows(std::vector<core::BotHit> aggregates,
                                               std::optional<std::string_view> robots_txt) {
  auto rows = analysis::logs::bot_hit_rows(std::move(aggregates), robots_txt);
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

store::LogImportRecord log_import_record(analysis::logs::LogImportResult statistics, core::DateTime imported_at) {
  store::LogImportRecord r;
  r.imported_at = imported_at;
  for (const auto& f : statistics.files) r.files.push_back(core::lossy_utf8(f.native()));
  r.lines_read = statistics.lines_read;
  r.lines_parsed = statistics.lines_parsed;
  r.lines_unreadable = statistics.lines_unreadable;
  r.bot_lines = statistics.bot_lines;
  r.other_host_lines = statistics.other_host_lines;
  r.first = statistics.first;
  r.last = statistics.last;
  r.host = std::move(statistics.host);
  r.urls_capped = statistics.urls_capped;
  return r;
}

}  // namespace brinvalk::service::logs
