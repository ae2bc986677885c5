#pragma once
// The jobs column's rules, without Qt: when a refresh replaces the list,
// what a card offers, and the folder and offline copy it opens.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_records.hpp"

namespace brinvalk::desktop::screens::download {

using backend::DownloadRow;

enum class JobState : std::uint8_t { Queued = 0, Running = 1, Finished = 2, Cancelled = 3, Failed = 4 };
inline JobState job_state(const DownloadRow& row) { return JobState(row.status > 4 ? 4 : row.status); }
inline bool job_ended(const DownloadRow& row) { return row.status >= 2; }
// "download.job.queued" … "download.job.failed".
std::string_view job_state_key(JobState state);
std::size_t ended_job_count(const std::vector<DownloadRow>& rows);

// A running job redraws on every refresh; otherwise only a different length,
// state or offline entry replaces the list.
bool job_list_changed(const std::vector<DownloadRow>& shown, const std::vector<DownloadRow>& fresh);

// The card's message line: what the job reports doing, else for a running
// job its counts ("Saved: 1,204 · In the queue: 3,870"), grouped.
std::string job_message(const DownloadRow& row);

// The card's error line: the job's error as the engine gave it, an
// interruption by the app's exit in the user's language.
std::optional<std::string> job_error_text(const DownloadRow& row);
// "35 files could not be downloaded" for a job that ended with failures.
std::optional<std::string> job_failures_text(const DownloadRow& row);

// 0 to 100 for the bar; the text shows the value as it is.
float bar_percent(float percent);
std::string percent_text(float percent);

// A leading "~" or "~/" becomes HOME; a "~" elsewhere is part of the name.
std::string expanded_folder(std::string_view folder);
// The local file "Open offline" shows: the job's entry page, else
// <folder>/<host and path of the first address>/index.html.
std::string offline_path(const DownloadRow& row);

}  // namespace brinvalk::desktop::screens::download
