#pragma once
// The scheduler screen's rules, without Qt: the texts of a schedule row, the
// pair of crawls its Compare button hands over, and the new-schedule form's
// checks and the request it saves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backend/job_records.hpp"

namespace brinvalk::desktop::screens::scheduler {

using backend::ScheduleRow;

// Rows are narrow below this window width.
inline constexpr int kNarrowBelow = 1100;
inline bool rows_narrow(int window_width) { return window_width < kNarrowBelow; }

// The address a schedule starts from, or "profile: <name>" in the user's language.
std::string target_text(const ScheduleRow& row);
// "Every hour", "Daily 06:00", "Every Sunday 06:00", "Once, in 24 hours", "Once, 2026-01-15 10:00".
std::string when_text(const backend::ShownTiming& timing);
// "Next: …" with the time, "soon", "Disabled", "Done".
std::string next_text(const backend::NextRun& next);
// "CSV: Internal", "XML: Sitemap": one text per export, in order.
std::vector<std::string> export_item_texts(const std::vector<backend::ScheduleRowExport>& items);
// The texts of export_item_texts joined with ", "; "None" without exports.
std::string exports_text(const ScheduleRow& row);
// "Last run <when>: <message>", when the row has a message.
std::optional<std::string> last_run_text(const ScheduleRow& row);

// "Health score dropped"; a reason this program does not know, as it came.
std::string reason_label(std::string_view reason);

// The lines of a run's change summary, in the order they are shown. Counts
// of 0 are left out; the reasons only when the run is a regression.
struct ChangeLine {
  enum class Tone : std::uint8_t { Bad, Good, Info };
  std::string text;
  Tone tone = Tone::Info;
  bool operator==(const ChangeLine&) const = default;
};
struct ChangeSummaryTexts {
  std::string badge;                 // "Regression" or "No regression"
  std::vector<std::string> metrics;  // "Health 82 → 74", "Errors 120 → 137", ...
  std::vector<ChangeLine> counts;    // "3 pages lost indexability", ...
  std::vector<std::string> reasons;
};
ChangeSummaryTexts change_summary_texts(const backend::ScheduleChanges& changes);

// (baseline, last crawl), unless either is missing or both are the same; the
// baseline of the last run's changes wins over the schedule's.
std::optional<std::pair<std::string, std::string>> compare_pair(const ScheduleRow& row);

// The choices of the new-schedule form, by index.
inline constexpr std::size_t kCadenceCount = 6;  // hourly, six hours, daily, weekly, once 1 h, once 24 h
inline constexpr std::size_t kWeekdayCount = 7;
inline constexpr std::size_t kExportCount = 6;
std::string cadence_label(std::size_t index);
std::string weekday_label(std::size_t index);
std::string export_label(std::size_t index);
inline bool cadence_uses_weekday(std::size_t cadence) { return cadence == 3; }
inline bool cadence_uses_time(std::size_t cadence) { return cadence == 2 || cadence == 3; }

struct NewTaskInput {
  std::string name, url, webhook, time;
  std::size_t cadence = 3;
  std::size_t weekday = 0;
  std::size_t export_choice = 1;
};
// The request to save, or the translated reason the form refuses it.
std::variant<backend::ScheduleRequest, std::string> new_schedule_request(const NewTaskInput& input);

}  // namespace brinvalk::desktop::screens::scheduler
