/*
 * Turns download rows into what the jobs column shows: state keys, message, error and failure
 * lines, percentages and the path of the offline copy. It also decides whether a fresh list must
 * replace the shown one. The functions keep no state between calls, so each result follows from
 * its arguments, the language and the home folder.
 */
#include "screens/download/job_list.hpp"

#include <cmath>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/user_folders.hpp"

namespace brinvalk::desktop::screens::download {

std::string_view job_state_key(JobState state) {
  switch (state) {
    case JobState::Queued: return "download.job.queued";
    case JobState::Running: return "download.job.running";
    case JobState::Finished: return "download.job.finished";
    case JobState::Cancelled: return "download.job.cancelled";
    case JobState::Failed: break;
  }
  // Failed shares this return with values outside the enum, so each path yields a key.
  return "download.job.failed";
}

std::size_t ended_job_count(const std::vector<DownloadRow>& rows) {
  std::size_t n = 0;
  for (const auto& r : rows) n += job_ended(r) ? 1 : 0;
  return n;
}

bool job_list_changed(const std::vector<DownloadRow>& shown, const std::vector<DownloadRow>& fresh) {
  for (const auto& r : fresh)
    if (r.status == 1) return true;
  // The lengths must match before the loop below, which indexes both lists by position.
  if (shown.size() != fresh.size()) return true;
  for (std::size_t i = 0; i < fresh.size(); ++i)
    if (shown[i].status != fresh[i].status || shown[i].index_page != fresh[i].index_page) return true;
  return false;
}

std::string job_message(const DownloadRow& row) {
  // A job that is not running returns its progress text even when empty; the counts stand in only
  // while it runs.
  if (!row.progress.empty() || job_state(row) != JobState::Running) return row.progress;
  return i18n::translate_key("download.job.progress", std::nullopt,
                             {{"files", i18n::format_count(row.files)}, {"queued", i18n::format_count(row.queued)}});
}

std::optional<std::string> job_error_text(const DownloadRow& row) {
  if (row.error == backend::kDownloadInterrupted) return i18n::translate_key("download.job.interrupted");
  return row.error;
}

std::optional<std::string> job_failures_text(const DownloadRow& row) {
  if (row.failed_files == 0 || job_state(row) == JobState::Running) return std::nullopt;
  return i18n::translate_with_args("download.job.failed_files", row.failed_files,
                                   {{"n", i18n::format_count(row.failed_files)}});
}

float bar_percent(float percent) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 like a negative value
  // does.
  if (!(percent > 0)) return 0;
  return percent > 100 ? 100 : percent;
}

std::string percent_text(float percent) {
  // Infinity and NaN become "0%", while finite values are not clamped: 99.6 reads "100%" and 130
  // reads "130%".
  if (!std::isfinite(percent)) return "0%";
  return ui::fixed_decimals(std::round(double(percent)), 0) + "%";
}

std::string expanded_folder(std::string_view folder) {
  if (folder != "~" && !folder.starts_with("~/")) return std::string(folder);
  const auto home = labels::home_folder();
  // Trailing slashes go because the rest brings its own: home "/home/u/" and "~/Sites" give
  // "/home/u/Sites".
  std::string h = home ? home->string() : std::string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h + std::string(folder.substr(1));
}

std::string offline_path(const DownloadRow& row) {
  if (row.index_page) return *row.index_page;
  std::string_view first = row.site;
  // The site may hold several addresses separated by spaces; only the first one names the folder.
  if (const auto space = first.find(' '); space != std::string_view::npos) first = first.substr(0, space);
  std::string_view piece;
  if (const auto a = first.find("//"); a != std::string_view::npos) {
    piece = first.substr(a + 2);
    // A second "//" ends the piece, so only the host and path before it count: "host/docs//x"
    // leaves "host/docs".
    if (const auto b = piece.find("//"); b != std::string_view::npos) piece = piece.substr(0, b);
  }
  while (piece.ends_with('/')) piece.remove_suffix(1);
  std::string folder = expanded_folder(row.output);
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder + "/" + std::string(piece) + "/index.html";
}

}  // namespace brinvalk::desktop::screens::download
