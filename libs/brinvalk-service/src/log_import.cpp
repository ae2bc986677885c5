#include "brinvalk/service/log_import.hpp"

#include <fmt/format.h>

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::service::logs {

namespace {
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) core::utf8_append(out, core::utf8_next(bytes, i));
  return out;
}
}  // namespace

Result<std::vector<core::BotHit>> bot_hit_rows(std::vector<core::BotHit> aggregates,
                                               std::optional<std::string_view> robots_txt) {
  analysis::logs::RobotsVerdicts verdicts(robots_txt);
  std::vector<core::BotHit> rows;
  rows.reserve(aggregates.size());
  for (auto& a : aggregates) {
    const auto* spec = analysis::logs::bot_by_id(a.bot_id);
    if (spec == nullptr)
      return unexpected(ServiceError::internal(fmt::format("log import: the reader returned the unknown bot '{}'", a.bot_id)));
    core::BotHit row;
    row.robots_blocked = verdicts.blocks(a.bot_id, a.url);
    row.family = spec->family == analysis::logs::BotFamily::Ai ? core::BotFamily::Ai : core::BotFamily::Search;
    row.url = std::move(a.url);
    row.bot_id = std::move(a.bot_id);
    row.hits = a.hits;
    row.first = a.first;
    row.last = a.last;
    row.s2xx = a.s2xx;
    row.s3xx = a.s3xx;
    row.s4xx = a.s4xx;
    row.s5xx = a.s5xx;
    row.bytes = a.bytes;
    rows.push_back(std::move(row));
  }
  return rows;
}

store::LogImportRecord log_import_record(analysis::logs::LogImportResult statistics, core::DateTime imported_at) {
  store::LogImportRecord r;
  r.imported_at = imported_at;
  for (const auto& f : statistics.files) r.files.push_back(lossy_utf8(f.native()));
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
