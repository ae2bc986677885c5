#pragma once
// The log files of `logs import` and the text forms of its results.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/time.hpp"
#include "brinvalk/service/log_import.hpp"
#include "brinvalk/store/log/log_tables.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::commands::logs {

// The extension of the last name, in any case, is "gz", "log" or "txt", or a
// .log or .txt name carries logrotate's number or date (access.log.1,
// access.log-20261220).
bool is_log_file(const std::filesystem::path& path);

// Files as given and the log files of folders (sorted, not recursive), each
// path once, in the order given; a named pipe is read like a file. Checks
// only the paths' text and the file system.
CliResult<std::vector<std::filesystem::path>> collect_log_files(const std::vector<std::filesystem::path>& paths);

// The live line of an import about to read `file`: "importing <n>% <file>",
// the share of files done clamped to 0..1 and rounded in single precision,
// as the import counts it (1 of 200 files shows 1%).
std::string import_progress_text(std::string_view file, float fraction);

// RFC 3339 in UTC with whole seconds, "-" for none.
std::string format_log_time(const std::optional<core::DateTime>& time);

CliStatus print_import_stats(const store::LogImportRecord& summary);
CliStatus print_import_result(const service::logs::LogImportOutcome& outcome);
// Nothing without bots.
CliStatus print_summary(const std::vector<store::BotTotal>& bots);
CliStatus print_filter_counts(const store::LogFilterCounts& counts);

}  // namespace brinvalk::cli::commands::logs
