/*
 * Turns the paths given to a log import into a flat list of files to read, and prints import
 * records, bot totals and filter counts as aligned text. Collecting goes through the arguments in
 * order and stops at the first bad one, so a caller gets either a complete, non-empty list or an
 * error, never a part of the list. Files named directly and files found in folders pass through
 * the same duplicate check. The printers write line by line or as a table and hand back the first
 * failed write, so nothing more is printed once stdout has failed.
 */
#include "commands/log_files.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "brinvalk/analysis/log_import.hpp"
#include "brinvalk/core/text.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands::logs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFile =
    "there is no log file to read: pass at least one .log, .txt or .gz file or a folder";

std::string shown(const fs::path& p) { return core::lossy_utf8(p.native()); }

// Components without empty and "." ones (a leading "." kept).
std::vector<std::string> path_key(const fs::path& p) {
  // "logs/./a.log" and "logs/a.log" both give {"logs", "a.log"}, while "./a.log" gives {".",
  // "a.log"} and so differs from "a.log". Only text is compared: ".." and symbolic links are not
  // resolved.
  std::vector<std::string> key;
  for (const auto& part : p) {
    const auto& text = part.native();
    if (text.empty() || (text == "." && !key.empty())) continue;
    key.push_back(text);
  }
  return key;
}

// `keys` and `files` grow in step, one key for each file, so one call of collect_log_files has to
// pass the same pair throughout. The first spelling of a path is the one kept, at its first
// position.
void add_once(std::vector<fs::path>& files, std::vector<std::vector<std::string>>& keys, const fs::path& p) {
  auto key = path_key(p);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.push_back(std::move(key));
  files.push_back(p);
}

CliStatus print_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (auto ok = print_stdout_line(line); !ok) return ok;
  return {};
}

}  // namespace

bool is_log_file(const fs::path& path) { return analysis::logs::is_log_file_name(path); }

CliResult<std::vector<fs::path>> collect_log_files(const std::vector<fs::path>& paths) {
  if (paths.empty()) return fail_msg(std::string(kNoFile));
  std::vector<fs::path> files;
  std::vector<std::vector<std::string>> keys;
  for (const auto& path : paths) {
    const std::string text = shown(path);
    // Tested before the file system is asked, since a URL would otherwise only be reported as a
    // path that does not exist.
    if (text.find("://") != std::string::npos)
      return fail_msg(fmt::format("`{}` is a remote URL: download the log first and pass the local file", text));
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) {
      fs::directory_iterator it(path, ec);
      std::vector<fs::path> kept;
      // A failed open leaves `ec` set and skips the loop, and a failed increment ends it. The
      // check after the loop then turns both into an error, so a folder read halfway is not
      // imported as if it were complete.
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Each entry has an error code of its own: a dangling link is passed over without ending
        // the walk through the folder. A named pipe inside a folder is passed over too, though one
        // named directly is accepted.
        std::error_code entry_ec;
        if (fs::is_regular_file(fs::status(it->path(), entry_ec)) && is_log_file(it->path()))
          kept.push_back(it->path());
      }
      if (ec) return fail(CliError::from_errno(fmt::format("cannot read the folder {}", text), ec.value()));
      if (kept.empty())
        return fail_msg(fmt::format(
            "no .log, .txt or .gz file in {}: pass a folder that contains server logs, or list the files", text));
      // Directory iteration has no specified order; sorting makes the import order repeatable.
      std::sort(kept.begin(), kept.end());
      for (const auto& f : kept) add_once(files, keys, f);
      continue;
    }
    if (ec || !fs::exists(status))
      return fail_msg(
          fmt::format("{} does not exist: pass the path of a server log file or of the folder that contains it", text));
    // A named pipe streams a log as a file does; a device or a socket is there, but holds no log.
    if (!fs::is_regular_file(status) && !fs::is_fifo(status))
      return fail_msg(fmt::format(
          "{} is not a file or a folder: pass the path of a server log file or of the folder that contains it", text));
    if (!is_log_file(path))
      return fail_msg(fmt::format(
          "{} is not a server log: allowed formats are .log, .txt and .gz (pass the log file itself or a folder)", text));
    add_once(files, keys, path);
  }
  if (files.empty()) return fail_msg(std::string(kNoFile));
  return files;
}

std::string import_progress_text(std::string_view file, float fraction) {
  // For 1 of 200 files the single precision product comes out as exactly 0.5, which std::round
  // takes to 1. In double the widened fraction stays just below 0.5 and would show 0. Rounding
  // here also matters because {:.0f} alone would format 0.5 as 0.
  const float percent = std::round(std::clamp(fraction, 0.0f, 1.0f) * 100.0f);
  return fmt::format("importing {:.0f}% {}", percent, file);
}

std::string format_log_time(const std::optional<core::DateTime>& time) {
  if (!time) return "-";
  // The part below a second is cut off, not rounded.
  return core::format_instant(core::DateTime{time->secs, 0});
}

CliStatus print_import_stats(const store::LogImportRecord& s) {
  // Labels are padded by hand so that values start after 18 characters. The two lines added by
  // print_import_result and the "imported at" line of `logs summary` use the same width, so a
  // label longer than 16 characters means padding all of them again.
  return print_lines({
      fmt::format("files             {}", s.files.size()),
      fmt::format("lines read        {}", s.lines_read),
      fmt::format("lines parsed      {}", s.lines_parsed),
      fmt::format("lines unreadable  {}", s.lines_unreadable),
      fmt::format("bot lines         {}", s.bot_lines),
      fmt::format("other host lines  {}", s.other_host_lines),
      fmt::format("window            {} .. {}", format_log_time(s.first), format_log_time(s.last)),
      fmt::format("host              {}", s.host),
      fmt::format("URL cap reached   {}", s.urls_capped ? "yes (some distinct URLs were dropped)" : "no"),
  });
}

CliStatus print_import_result(const service::logs::LogImportOutcome& outcome) {
  if (auto ok = print_import_stats(outcome.summary); !ok) return ok;
  std::vector<std::string> lines{fmt::format("hits written      {}", outcome.hits),
                                 fmt::format("days written      {}", outcome.days)};
  for (const auto& [id, count] : outcome.readings) lines.push_back(fmt::format("{:<26}{}", id, count));
  return print_lines(lines);
}

CliStatus print_summary(const std::vector<store::BotTotal>& bots) {
  if (bots.empty()) return {};
  if (auto ok = print_lines({"", "Bots"}); !ok) return ok;
  auto table = util::new_table({"Bot", "Family", "Hits", "URLs", "Last access", "Error rate"});
  for (std::size_t c : {2u, 3u, 5u}) util::table_right_align(table, c);
  for (const auto& b : bots) {
    // A bot without hits shows 0.0% instead of a division by zero; 3 errors in 40 hits show 7.5%.
    const double rate = b.hits == 0 ? 0.0 : static_cast<double>(b.errors) * 100.0 / static_cast<double>(b.hits);
    util::table_add_row(table, {b.bot_id, b.family == core::BotFamily::Ai ? "ai" : "search", std::to_string(b.hits),
                                std::to_string(b.urls), format_log_time(b.last), fmt::format("{:.1f}%", rate)});
  }
  return util::print_table(table, 60);
}

CliStatus print_filter_counts(const store::LogFilterCounts& c) {
  if (auto ok = print_lines({"", "Filters"}); !ok) return ok;
  auto table = util::new_table({"Filter", "URLs"});
  util::table_right_align(table, 1);
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"All", c.all},
      {"Hit by AI bots", c.ai},
      {"Hit by search bots", c.search},
      {"Not in crawl", c.not_in_crawl},
      {"Never hit", c.never_hit},
      {"Bot got an error", c.bot_error},
      {"Bot got a redirect", c.bot_redirect},
      {"Hit but not indexable", c.hit_not_indexable},
      {"Hit despite robots.txt", c.hit_despite_robots},
  };
  for (const auto& [label, count] : rows) util::table_add_row(table, {label, std::to_string(count)});
  return util::print_table(table, 60);
}

}  // namespace brinvalk::cli::commands::logs
