#pragma once
// Answers shared by the export and mirror tools, and the small readers of
// query_urls and import_logs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::mcp {

// {"paths": [...], "rows": n}.
core::json::Value export_answer(const std::vector<std::filesystem::path>& paths, std::uint64_t rows);

// One mirror job; `with_report` adds its report (failures capped at 10).
core::json::Value mirror_job_answer(const core::MirrorJob& job, bool with_report);

enum class BotHitsFilter : std::uint8_t {
  All,
  HitByAi,
  HitBySearch,
  HitNotInCrawl,
  IndexableNeverHit,
  BotError,
  BotRedirect,
  HitNotIndexable,
  HitDespiteRobots,
};
// The `filter` of the Bot hits tab; none or blank: all.
tl::expected<BotHitsFilter, std::string> parse_bot_hits_filter(std::optional<std::string_view> text);

// A server log by its name: .gz, .log or .txt (any case), or a numbered or
// dated rotation of a .log or .txt file.
bool is_log_file_name(const std::filesystem::path& path);

}  // namespace brinvalk::mcp
