/*
 * Turns the backend's schedule records into translated texts for the scheduler's rows, and the
 * new-schedule form's input into a request to save. Nothing here keeps state: texts are worked out
 * from the arguments at call time, so a language change is met by calling the functions again. Row
 * texts build on one another, with exports_text joining what export_item_texts gives and
 * last_run_text wrapping run_message_text. The label functions and new_schedule_request share the
 * form's choice indexes, so the key arrays and the switch over the cadence must keep one order.
 */
#include "screens/scheduler/scheduler_logic.hpp"

#include <array>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::screens::scheduler {
namespace {

// Key endings, with index 0 for Monday. when_text and weekday_label both append them to a key
// prefix, so they have to match the translation keys.
constexpr std::array<std::string_view, 7> kWeekdays{"monday", "tuesday", "wednesday", "thursday",
                                                    "friday", "saturday", "sunday"};
// The position is the form's choice index: new_schedule_request switches on the same numbers, and
// cadence_uses_weekday expects weekly at 3. Moving an entry means changing those too.
constexpr std::array<std::string_view, kCadenceCount> kCadenceKeys{
    "scheduler.cadence.hourly", "scheduler.cadence.six_hours", "scheduler.cadence.daily",
    "scheduler.cadence.weekly", "scheduler.cadence.once_1h",   "scheduler.cadence.once_24h"};
// The index chosen from this list is saved as the number in ScheduleRequest::exports, so
// reordering the keys alone would save another choice than the one shown.
constexpr std::array<std::string_view, kExportCount> kExportKeys{
    "scheduler.export.none",          "scheduler.export.csv_internal",
    "scheduler.export.xlsx_internal_issues", "scheduler.export.json_internal_issues",
    "scheduler.export.ndjson_internal_issues", "scheduler.export.xml_internal_issues"};

// Csv leaves the switch by break, so the last return also serves a value outside the enumerators.
// Without a default label, a compiler can warn when Format gains a member.
std::string format_text(core::Format f) {
  switch (f) {
    case core::Format::Xlsx: return "XLSX";
    case core::Format::Json: return "JSON";
    case core::Format::Ndjson: return "NDJSON";
    case core::Format::Xml: return "XML";
    case core::Format::Csv: break;
  }
  return "CSV";
}

// item.tab is read for the Tab target alone; the other targets have a fixed text.
std::string item_what(const backend::ScheduleRowExport& item) {
  using Target = backend::ScheduleRowExport::Target;
  switch (item.target) {
    case Target::Tab: return i18n::tab_label(item.tab);
    case Target::Bulk: return i18n::translate_key("scheduler.export_what.bulk");
    case Target::Report: return i18n::translate_key("scheduler.export_what.report");
    case Target::Sitemap: return i18n::translate_key("scheduler.export_what.sitemap");
    case Target::AiPages: break;
  }
  return i18n::translate_key("ai_pages.title");
}

bool http_address(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

}  // namespace

std::string target_text(const ScheduleRow& row) {
  if (!row.target.starts_with(backend::kScheduleProfileTarget)) return row.target;
  return i18n::translate_key("scheduler.row.profile", std::nullopt,
                             {{"name", row.target.substr(backend::kScheduleProfileTarget.size())}});
}

std::string when_text(const backend::ShownTiming& timing) {
  using namespace backend::shown_timing;
  // t is a const reference, so decay_t is needed before is_same_v can match. An alternative
  // without its own branch lands in the final else, which reads t.when. The weekday is clamped
  // here: 9 gives Sunday, where weekday_label would wrap it to 2, Wednesday.
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, EveryHours>) return i18n::translate_with_args("scheduler.when.every_hours", t.hours);
        else if constexpr (std::is_same_v<T, Daily>)
          return i18n::translate_key("scheduler.when.daily", std::nullopt, {{"time", t.time}});
        else if constexpr (std::is_same_v<T, Weekly>)
          return i18n::translate_key("scheduler.when.weekly." + std::string(kWeekdays[std::min<std::size_t>(t.weekday, 6)]), std::nullopt,
                                     {{"time", t.time}});
        else if constexpr (std::is_same_v<T, InHours>)
          return i18n::translate_with_args("scheduler.when.once_in_hours", t.hours);
        else return i18n::translate_key("scheduler.when.once_at", std::nullopt, {{"at", t.when}});
      },
      timing);
}

std::string next_text(const backend::NextRun& next) {
  using namespace backend::next_run;
  const std::string when = std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        // An empty time becomes an en dash, so the sentence built around it below has no gap.
        if constexpr (std::is_same_v<T, At>) return n.when.empty() ? std::string("\u2013") : n.when;
        else if constexpr (std::is_same_v<T, Soon>) return i18n::translate_key("scheduler.next.soon");
        else if constexpr (std::is_same_v<T, Disabled>) return i18n::translate_key("scheduler.next.disabled");
        else return i18n::translate_key("scheduler.next.done");
      },
      next);
  return i18n::translate_key("scheduler.row.next", std::nullopt, {{"when", when}});
}

std::vector<std::string> export_item_texts(const std::vector<backend::ScheduleRowExport>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items)
    out.push_back(i18n::translate_key("scheduler.row.export_item", std::nullopt,
                                      {{"format", format_text(item.format)}, {"what", item_what(item)}}));
  return out;
}

std::string exports_text(const ScheduleRow& row) {
  if (row.exports.empty()) return i18n::translate_key("scheduler.export.none");
  std::string out;
  for (const auto& text : export_item_texts(row.exports)) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// The export count goes in twice: as a plain number for the translation call, and formatted as "n"
// for display. Notes follow with "; ", as in "<message>; note one; note two".
std::string run_message_text(const backend::ScheduleRunFacts& facts) {
  std::string text =
      facts.kind == 1
          ? i18n::translate_key("scheduler.row.download_completed", std::nullopt, {{"job", facts.id}})
          : i18n::translate_with_args("scheduler.row.crawl_finished", facts.exports,
                                      {{"crawl", facts.id}, {"n", i18n::format_count(facts.exports)}});
  // Import failures are error texts of the service; they stay as written.
  for (const auto& note : facts.notes) text += "; " + note;
  return text;
}

// last_message decides whether there is a line at all, even when facts exist. With facts the text
// is put together again in the current language; without them the stored message is shown as it
// was written.
std::optional<std::string> last_run_text(const ScheduleRow& row) {
  if (!row.last_message) return std::nullopt;
  auto message = row.last_facts ? run_message_text(*row.last_facts) : *row.last_message;
  return i18n::translate_key("scheduler.row.last_run", std::nullopt,
                             {{"when", row.last_run.value_or("")}, {"message", message}});
}

// Only a listed reason becomes part of a key, so an unlisted one such as "other" comes back as
// "other".
std::string reason_label(std::string_view reason) {
  constexpr std::array<std::string_view, 4> kReasons{"new_broken", "new_error_type", "lost_indexable", "health_drop"};
  for (auto known : kReasons)
    if (reason == known) return i18n::translate_key("scheduler.changes.reason." + std::string(reason));
  return std::string(reason);
}

ChangeSummaryTexts change_summary_texts(const backend::ScheduleChanges& c) {
  using Tone = ChangeLine::Tone;
  ChangeSummaryTexts out;
  out.badge = i18n::translate_key(c.regression ? "scheduler.changes.regression" : "scheduler.changes.no_regression");
  auto metric = [&](std::string_view key, std::uint64_t before, std::uint64_t after) {
    out.metrics.push_back(i18n::translate_key(
        key, std::nullopt, {{"before", i18n::format_count(before)}, {"after", i18n::format_count(after)}}));
  };
  // Health needs both values, as a change cannot be shown from one side; the three metrics below
  // are added even when they are 0.
  if (c.health_before && c.health_after) metric("scheduler.changes.health", *c.health_before, *c.health_after);
  metric("scheduler.changes.errors", c.errors_before, c.errors_after);
  metric("scheduler.changes.notices", c.notices_before, c.notices_after);
  metric("scheduler.changes.improvements", c.improvements_before, c.improvements_after);
  // The name is the ending of the translation key, not the field's name: fixed_findings is shown
  // under "resolved_findings".
  auto count = [&](std::string_view name, std::uint64_t n, Tone tone) {
    if (n == 0) return;
    out.counts.push_back({i18n::translate_with_args("scheduler.changes." + std::string(name), n,
                                                    {{"n", i18n::format_count(n)}}),
                          tone});
  };
  count("lost_indexable", c.lost_indexable, Tone::Bad);
  count("new_broken", c.new_broken, Tone::Bad);
  count("new_findings", c.new_findings, Tone::Info);
  count("resolved_findings", c.fixed_findings, Tone::Good);
  if (c.regression)
    for (const auto& r : c.reasons) out.reasons.push_back(reason_label(r));
  return out;
}

// Example: with last crawl "c2", schedule baseline "c2" and changes that name "c1", the result is
// (c1, c2). Without the changes' baseline both sides would be "c2" and there would be no pair.
std::optional<std::pair<std::string, std::string>> compare_pair(const ScheduleRow& row) {
  if (!row.last_crawl) return std::nullopt;
  // The run's own comparison names its baseline; the schedule's baseline is
  // already the last crawl once a run has ended.
  std::optional<std::string> baseline = row.baseline;
  if (row.last_changes && row.last_changes->baseline) baseline = row.last_changes->baseline;
  if (!baseline || *baseline == *row.last_crawl) return std::nullopt;
  return std::make_pair(*baseline, *row.last_crawl);
}

// An index past the end gives the last entry, the same clamp that new_schedule_request uses, so
// label and saved choice agree.
std::string cadence_label(std::size_t index) { return i18n::translate_key(kCadenceKeys[std::min(index, kCadenceCount - 1)]); }
std::string weekday_label(std::size_t index) {
  return i18n::translate_key("scheduler.weekday." + std::string(kWeekdays[index % 7]));
}
std::string export_label(std::size_t index) { return i18n::translate_key(kExportKeys[std::min(index, kExportCount - 1)]); }

// Gives the first refusal found: name and address share one text, then the webhook, which may be
// empty. Trimming comes first, so a name of spaces counts as empty. The time is handed on as
// trimmed text and used by choices 2 and 3 alone.
std::variant<backend::ScheduleRequest, std::string> new_schedule_request(const NewTaskInput& in) {
  const auto name = std::string(core::trim_unicode_ws(in.name));
  const auto url = std::string(core::trim_unicode_ws(in.url));
  const auto webhook = std::string(core::trim_unicode_ws(in.webhook));
  const auto time = std::string(core::trim_unicode_ws(in.time));
  if (name.empty() || !http_address(url)) return i18n::translate_key("scheduler.new.invalid");
  if (!webhook.empty() && !http_address(webhook)) return i18n::translate_key("scheduler.new.invalid_webhook");
  backend::ScheduleRequest r;
  r.name = name;
  r.url = url;
  if (!webhook.empty()) r.webhook = webhook;
  // The cases follow kCadenceKeys. An index of 9 is clamped to 5 and reaches default, once in 24
  // hours.
  switch (std::min(in.cadence, kCadenceCount - 1)) {
    case 0: r.timing = backend::timing::EveryHours{1}; break;
    case 1: r.timing = backend::timing::EveryHours{6}; break;
    case 2: r.timing = backend::timing::Daily{time}; break;
    case 3: r.timing = backend::timing::Weekly{static_cast<std::uint8_t>(in.weekday % 7), time}; break;
    case 4: r.timing = backend::timing::InHours{1}; break;
    default: r.timing = backend::timing::InHours{24}; break;
  }
  r.exports = static_cast<std::uint8_t>(std::min(in.export_choice, kExportCount - 1));
  return r;
}

}  // namespace brinvalk::desktop::screens::scheduler
