#pragma once
// Scheduled tasks as settings.json keeps them: when a schedule runs, what a
// run does, what it imports and exports, and the scheduler's bookkeeping.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "brinvalk/core/config/change_summary.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

// Every day at the local time of day `time` ("06:00", kept as given).
struct DailySpec {
  std::string time;
  bool operator==(const DailySpec&) const = default;
};
struct WeeklySpec {
  Weekday weekday = Weekday::Mon;
  std::string time;
  bool operator==(const WeeklySpec&) const = default;
};
// Every `hours` hours from the last run (from the creation before the first).
struct EveryHoursSpec {
  std::uint32_t hours = 0;
  bool operator==(const EveryHoursSpec&) const = default;
};
// Once, at a local date and time.
struct OnceSpec {
  LocalDateTime at;
  bool operator==(const OnceSpec&) const = default;
};
using ScheduleSpec = std::variant<DailySpec, WeeklySpec, EveryHoursSpec, OnceSpec>;

// A crawl with `config`, else the saved profile `profile`, else the default
// profile; `name` names the crawl (the schedule's name when absent).
struct CrawlAction {
  std::optional<std::string> profile;
  std::optional<CrawlConfig> config;
  std::optional<std::string> name;
  bool operator==(const CrawlAction&) const = default;
};
using ScheduleAction = std::variant<CrawlAction, MirrorOptions>;

struct ScheduleResult {
  DateTime started_at;
  std::optional<DateTime> finished_at;
  std::optional<bool> ok;  // none: no verdict
  std::string message;
  std::optional<std::string> crawl_id;
  std::optional<std::string> mirror_job;
  std::vector<std::filesystem::path> outputs;
  std::optional<ChangeSummary> changes;
  bool operator==(const ScheduleResult&) const = default;
};

// A data file imported at the end of each crawl of the schedule.
struct ScheduleImport {
  std::filesystem::path file;
  std::string name;
  std::optional<std::size_t> url_column;       // 0-based
  std::optional<std::size_t> priority_column;  // 0-based
  bool operator==(const ScheduleImport&) const = default;
};

struct Schedule {
  std::string id;
  std::string name;
  ScheduleSpec spec;
  ScheduleAction action;
  std::vector<ExportSpec> exports;  // read leniently: requests that do not read are dropped
  std::vector<ScheduleImport> imports;
  bool enabled = true;
  DateTime created_at;  // missing when read: the time of reading
  std::optional<DateTime> last_run;
  std::optional<ScheduleResult> last_result;
  std::optional<std::string> baseline_crawl;
  std::optional<std::string> alert_webhook;
  bool operator==(const Schedule&) const = default;
};

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// A daily or weekly `time`: HH:MM on the 24-hour clock, surrounding white
// space ignored; none for any other text.
std::optional<TimeOfDay> parse_schedule_time(std::string_view text);

// The checks a timing must pass before a schedule is stored: 1 to 8784
// hours, a time of day that reads as HH:MM. Reading checks neither.
tl::expected<void, std::string> validate_schedule_spec(const ScheduleSpec& spec);

}  // namespace brinvalk::core

template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::ScheduleSpec> {
  static constexpr std::string_view words[] = {"daily", "weekly", "every_hours", "once"};
  static constexpr VariantKind kinds[] = {VariantKind::Struct, VariantKind::Struct, VariantKind::Struct,
                                          VariantKind::Struct};
};
template <>
struct brinvalk::core::json::VariantInfo<brinvalk::core::ScheduleAction> {
  static constexpr std::string_view words[] = {"crawl", "mirror"};
  static constexpr VariantKind kinds[] = {VariantKind::Struct, VariantKind::Newtype};
};

BRINVALK_JSON_RECORD(brinvalk::core::DailySpec)
BRINVALK_JSON_RECORD(brinvalk::core::WeeklySpec)
BRINVALK_JSON_RECORD(brinvalk::core::EveryHoursSpec)
BRINVALK_JSON_RECORD(brinvalk::core::OnceSpec)
BRINVALK_JSON_VARIANT(brinvalk::core::ScheduleSpec)
BRINVALK_JSON_RECORD(brinvalk::core::CrawlAction)
BRINVALK_JSON_VARIANT(brinvalk::core::ScheduleAction)
BRINVALK_JSON_RECORD(brinvalk::core::ScheduleResult)
BRINVALK_JSON_RECORD(brinvalk::core::ScheduleImport)
BRINVALK_JSON_RECORD(brinvalk::core::Schedule)
