/*
 * Translates schedules both ways between the stored form and what the scheduler screen shows or
 * sends. One way, schedule_row() gathers timing, target, exports and last result of a schedule
 * into one row, asking the service for the stored copy and the running mark. The other way,
 * schedule_spec() and schedule_exports() turn the form's choices into a timing and an export list
 * to store. Both ways share one minute format: minute_text() writes it and parse_minute() reads
 * it, so the two must change together. Nothing here keeps state or saves a schedule.
 */
#include "backend/schedule_rows.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "brinvalk/service/run_message.hpp"
#include "brinvalk/service/schedule_timing.hpp"
#include "brinvalk/service/schedules.hpp"

namespace brinvalk::backend {

namespace {

ShownTiming shown_timing_of(const core::ScheduleSpec& spec) {
  // The last branch takes whatever is left and reads its `at`, so a new kind of timing needs its
  // own branch before it.
  return std::visit(
      [](const auto& s) -> ShownTiming {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, core::DailySpec>) return shown_timing::Daily{s.time};
        else if constexpr (std::is_same_v<T, core::WeeklySpec>)
          return shown_timing::Weekly{static_cast<std::uint8_t>(s.weekday), s.time};
        else if constexpr (std::is_same_v<T, core::EveryHoursSpec>) return shown_timing::EveryHours{s.hours};
        else return shown_timing::Once{minute_text(s.at)};
      },
      spec);
}

std::string target_of(const core::ScheduleAction& action) {
  if (const auto* crawl = std::get_if<core::CrawlAction>(&action)) {
    // A start URL in the action's own config wins over a profile. A config without start URLs
    // falls through to the profile, whose name gets a prefix so that it can be told from an
    // address.
    if (crawl->config && !crawl->config->start_urls.empty()) return crawl->config->start_urls.front();
    if (crawl->profile) return std::string(kScheduleProfileTarget) + *crawl->profile;
    return {};
  }
  const auto& mirror = std::get<core::MirrorOptions>(action);
  return mirror.urls.empty() ? std::string() : mirror.urls.front();
}

// A preset stands for its items; each export is listed once, where it first
// comes (filters of a tab export are not shown, so only its tab tells two
// apart).
void add_exports(std::vector<ScheduleRowExport>& out, const core::ExportSpec& spec) {
  using Target = ScheduleRowExport::Target;
  // Targets other than Tab keep the default tab, so they compare equal whenever format and target
  // agree: a preset with three bulk exports in one format adds a single entry.
  auto add = [&](Target target, core::TabId tab = core::TabId::Internal) {
    const ScheduleRowExport e{spec.format, target, tab};
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  };
  auto add_item = [&](const core::ExportItem& item) {
    if (const auto* t = std::get_if<core::TabExport>(&item)) add(Target::Tab, t->tab);
    else if (std::holds_alternative<core::BulkExport>(item)) add(Target::Bulk);
    else add(Target::Report);
  };
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, core::SitemapOptions>) add(Target::Sitemap);
        else if constexpr (std::is_same_v<T, core::CardsExportOptions>) add(Target::AiPages);
        else if constexpr (std::is_same_v<T, core::ExportPreset>)
          for (const auto& item : k.items) add_item(item);
        else add_item(k);
      },
      spec.kind);
}

ScheduleChanges changes_of(const core::ChangeSummary& c, const std::vector<std::filesystem::path>& outputs) {
  ScheduleChanges out;
  for (const auto& [kind, n] : c.counts) {
    if (kind == "new_urls") out.new_urls = n;
    else if (kind == "removed_urls") out.removed_urls = n;
    else out.changed_urls += n;
  }
  out.new_findings = c.new_findings.size();
  out.fixed_findings = c.resolved_findings.size();
  out.health_before = c.health_before;
  out.health_after = c.health_after;
  out.errors_before = c.urls_with_errors_before;
  out.errors_after = c.urls_with_errors_after;
  out.notices_before = c.urls_with_notices_before;
  out.notices_after = c.urls_with_notices_after;
  out.improvements_before = c.urls_with_improvements_before;
  out.improvements_after = c.urls_with_improvements_after;
  out.lost_indexable = c.lost_indexable;
  out.new_broken = c.new_broken;
  out.reasons = c.reasons;
  out.regression = c.regression;
  out.baseline = c.baseline;
  for (const auto& p : outputs) out.outputs.push_back(p.string());
  return out;
}

std::string local_minute(core::DateTime t) { return minute_text(service::schedule::to_local(t, service::schedule::local_zone())); }

// "%Y-%m-%d %H:%M", every field its exact width.
tl::expected<core::LocalDateTime, std::string> parse_minute(std::string_view text) {
  core::LocalDateTime t;
  std::size_t at = 0;
  // Reads one field of exactly `width` characters and then the separator `after`, moving `at` past
  // both; '\0' means that no separator follows. from_chars() must stop right at the field's end,
  // so "7:" in a field two wide is refused rather than read as 7.
  auto number = [&](int width, auto& field, char after) -> tl::expected<void, std::string> {
    if (at + width > text.size()) return tl::unexpected(std::string("premature end of input"));
    int value = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + width, value);
    if (ec != std::errc() || end != text.data() + at + width) return tl::unexpected(std::string("input contains invalid characters"));
    field = static_cast<std::decay_t<decltype(field)>>(value);
    at += width;
    if (after == '\0') return {};
    if (at >= text.size()) return tl::unexpected(std::string("premature end of input"));
    if (text[at] != after) return tl::unexpected(std::string("input contains invalid characters"));
    ++at;
    return {};
  };
  if (auto s = number(4, t.year, '-'); !s) return tl::unexpected(s.error());
  if (auto s = number(2, t.month, '-'); !s) return tl::unexpected(s.error());
  if (auto s = number(2, t.day, ' '); !s) return tl::unexpected(s.error());
  if (auto s = number(2, t.hour, ':'); !s) return tl::unexpected(s.error());
  if (auto s = number(2, t.minute, '\0'); !s) return tl::unexpected(s.error());
  if (at != text.size()) return tl::unexpected(std::string("trailing input"));
  // The first tests bound each field; the round trip through UTC then catches days the month
  // lacks: 31 April is either refused by from_utc_fields() or comes back with another day. UTC
  // serves here just as a calendar, whatever the schedule's zone.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      !core::from_utc_fields(t) || core::to_utc_fields(*core::from_utc_fields(t)).day != t.day)
    return tl::unexpected(std::string("input is out of range"));
  return t;
}

}  // namespace

namespace {

std::optional<ScheduleRunFacts> run_facts(const std::string& message) {
  // Text that read_run_message() can't read leaves the row with its plain last_message. The
  // leading number in the facts matches ScheduleRow::kind: 0 for a crawl, 1 for a mirror job.
  auto read = service::scheduler::read_run_message(message);
  if (!read) return std::nullopt;
  if (auto* m = std::get_if<service::scheduler::MirrorRunMessage>(&*read)) return ScheduleRunFacts{1, m->job_id, 0, {}};
  auto& c = std::get<service::scheduler::CrawlRunMessage>(*read);
  return ScheduleRunFacts{0, std::move(c.crawl_id), c.exports, std::move(c.notes)};
}

}  // namespace

std::string minute_text(const core::LocalDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

ScheduleRow schedule_row(const service::Service& service, const core::Schedule& s) {
  ScheduleRow row;
  row.id = s.id;
  row.name = s.name;
  // The next run is worked out from the service's stored copy, not from `s`; with no stored copy
  // `next` stays empty, and the row falls to Done or to an empty At.
  auto stored = service::scheduler::get_schedule(service, s.id);
  std::optional<core::DateTime> next;
  if (stored) next = service::schedule::next_run(*stored, service::schedule::local_zone());
  // Disabled is shown only while there is a next run to hold back; a schedule with a last run and
  // no next one shows Done, enabled or not.
  if (next) row.next_run = s.enabled ? NextRun(next_run::At{local_minute(*next)}) : NextRun(next_run::Disabled{});
  else if (s.last_run) row.next_run = next_run::Done{};
  else row.next_run = next_run::At{};  // no run is known: the screen shows a dash
  row.target = target_of(s.action);
  for (const auto& e : s.exports) add_exports(row.exports, e);
  if (s.last_run) row.last_run = local_minute(*s.last_run);
  if (s.last_result) {
    if (s.last_result->changes) row.last_changes = changes_of(*s.last_result->changes, s.last_result->outputs);
    row.last_crawl = s.last_result->crawl_id;
    // `ok` has three states: without a value last_ok reads false, but message and facts are not
    // filled in, so a run with no outcome yet can be told from a failed one.
    row.last_ok = s.last_result->ok.value_or(false);
    if (s.last_result->ok) {
      row.last_message = s.last_result->message;
      row.last_facts = run_facts(s.last_result->message);
    }
  }
  row.baseline = s.baseline_crawl;
  row.webhook = s.alert_webhook;
  row.timing = shown_timing_of(s.spec);
  row.kind = std::holds_alternative<core::CrawlAction>(s.action) ? 0 : 1;
  row.enabled = s.enabled;
  row.running = service::scheduler::is_schedule_running(service, s.id);
  return row;
}

tl::expected<core::ScheduleSpec, std::string> schedule_spec(const ScheduleTiming& timing, core::DateTime now,
                                                            const service::schedule::TimeZone& zone) {
  if (const auto* t = std::get_if<timing::EveryHours>(&timing)) return core::EveryHoursSpec{t->hours};
  if (const auto* t = std::get_if<timing::Daily>(&timing)) return core::DailySpec{t->time};
  // The remainder keeps the weekday within 0 to 6 before the cast, so 7 becomes 0.
  if (const auto* t = std::get_if<timing::Weekly>(&timing))
    return core::WeeklySpec{static_cast<core::Weekday>(t->weekday % 7), t->time};
  if (const auto* t = std::get_if<timing::InHours>(&timing)) {
    core::DateTime at{now.secs + static_cast<std::int64_t>(t->hours) * 3600, 0};
    // Cut to the minute, since the stored local time carries no seconds: 10:15:42 plus 2 hours
    // gives 12:15:00.
    const core::DateTime wanted{at.secs - at.secs % 60, 0};
    // Inside the hour repeated when daylight saving time ends, the local time
    // names its first pass, an hour too early: take the first minute from
    // `wanted` on whose local time names no earlier moment.
    for (int minutes = 0; minutes <= 24 * 60; ++minutes) {
      // Say `wanted` is 02:10 in the second pass of a repeated hour from 02:00 to 03:00: that
      // local time names the moment 60 minutes earlier, and the search goes on until 03:00, found
      // 50 minutes later.
      auto local = service::schedule::to_local(core::DateTime{wanted.secs + minutes * 60, 0}, zone);
      local.second = 0;
      local.nanos = 0;
      auto named = service::schedule::resolve_local_time(local, zone);
      if (named && *named >= wanted) return core::OnceSpec{local};
    }
    return tl::unexpected(std::string("no possible date and time matching input"));
  }
  auto local = parse_minute(std::get<timing::At>(timing).when);
  if (!local) return tl::unexpected(local.error());
  // A skipped hour resolves to another wall-clock time, a repeated one to two instants.
  auto instant = service::schedule::resolve_local_time(*local, zone);
  // Both halves must hold. With 02:30 skipped, the instant found shows another local time and the
  // first test fails; with 02:30 repeated, the clock shows 02:30 again 3600 seconds later and the
  // second fails.
  bool single = instant && service::schedule::to_local(*instant, zone) == *local &&
                service::schedule::to_local(core::DateTime{instant->secs + 3600, 0}, zone) != *local;
  if (!single) return tl::unexpected(std::string("no possible date and time matching input"));
  return core::OnceSpec{*local};
}

std::vector<core::ExportSpec> schedule_exports(const std::filesystem::path& data_dir, std::uint8_t choice) {
  // This guard keeps `choice - 2` inside the four formats below: 2 picks Xlsx and 5 picks Xml.
  // Choice 0, like anything above 5, means no exports.
  if (choice < 1 || choice > 5) return {};
  auto dir = data_dir / "exports" / "{crawl}";
  const core::TabExport internal{core::TabId::Internal, std::nullopt};
  if (choice == 1) return {core::ExportSpec{internal, core::Format::Csv, dir, false}};
  constexpr core::Format formats[] = {core::Format::Xlsx, core::Format::Json, core::Format::Ndjson, core::Format::Xml};
  auto format = formats[choice - 2];
  return {core::ExportSpec{internal, format, dir, false},
          core::ExportSpec{core::BulkExport{core::BulkExportKind::Findings, {}}, format, dir, false}};
}

}  // namespace brinvalk::backend
