/*
 * Turns the short text forms of a schedule into its stored types and back. The WHEN text is split
 * into words, its first word and the word count choose the spec, and the result passes a final
 * validation before it is returned. The label functions go the other way for the list. The rest
 * prints a run's change summary and makes import entries with absolute paths and distinct names.
 * Nothing here keeps state between calls.
 */
#include "commands/schedule_text.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"
#include "util/output.hpp"

namespace brinvalk::cli::commands::schedule {

namespace {

// Split at runs of Unicode white space: a pasted no-break space separates
// words as a typed one does.
std::vector<std::string_view> words_of(std::string_view text) {
  // The views point into the caller's text, so they are good only as long as that text is.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    // Remembers where this code point starts, as utf8_next moves i past it. A word thus ends
    // before the white space, however many bytes that takes.
    const std::size_t at = i;
    const bool space = core::is_unicode_whitespace(core::utf8_next(text, i));
    if (space && in_word) out.push_back(text.substr(start, at - start));
    if (!space && !in_word) start = at;
    in_word = !space;
  }
  // Text that ends inside a word has no white space to close it, so the last word is added here.
  if (in_word) out.push_back(text.substr(start));
  return out;
}

// Reads a whole number of hours: "6", "6h" and "+6H" all give 6. A bare "h", other trailing text,
// a minus sign or a number too large for 32 bits gives nothing. Zero is accepted here and left to
// the validation in parse_when.
std::optional<std::uint32_t> hours_of(std::string_view word) {
  while (!word.empty() && (word.back() == 'h' || word.back() == 'H')) word.remove_suffix(1);
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint32_t n = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  // from_chars stops at the first character it can't use, so the end pointer must be checked as
  // well: "6x" would otherwise read as 6.
  if (ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
  return n;
}

// "%Y-%m-%dT%H:%M", else the same with ":%S", fields of one or two digits
// as strptime reads them; the year takes its four: 26-05-01 is no date in 2026.
std::optional<core::LocalDateTime> once_at(std::string_view word) {
  if (word.size() < 5 || word[4] != '-' ||
      !std::all_of(word.begin(), word.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::string text(word);
  // A single colon means hours and minutes only: "2026-05-01T09:30" becomes "2026-05-01T09:30:00",
  // the full form parse_local is given.
  if (std::count(text.begin(), text.end(), ':') == 1) text += ":00";
  // The reader refuses a day the month lacks (2026-02-30).
  auto parsed = core::parse_local(text);
  // Fractions of a second are refused, not dropped.
  if (!parsed || parsed->nanos != 0) return std::nullopt;
  return *parsed;
}

// Indexed by the numeric value of the weekday in when_label, so the order must match that enum,
// Monday first.
constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

}  // namespace

CliResult<core::ScheduleSpec> parse_when(std::string_view text) {
  auto usage = [&] {
    return fail_msg(fmt::format(
        "cannot read '{}'. Use: daily HH:MM | weekly DAY HH:MM | every Nh | once YYYY-MM-DDTHH:MM", text));
  };
  // Extra white space at the ends or between words makes no difference, but the keywords must be
  // in lower case.
  auto w = words_of(text);
  core::ScheduleSpec spec;
  if (w.size() == 2 && w[0] == "once") {
    auto at = once_at(w[1]);
    if (!at) return usage();
    spec = core::OnceSpec{*at};
  } else if (w.size() == 2 && w[0] == "daily") {
    // The time is kept as text and not looked at here; validate_schedule_spec below decides
    // whether it will do.
    spec = core::DailySpec{std::string(w[1])};
  } else if (w.size() == 2 && w[0] == "every") {
    auto hours = hours_of(w[1]);
    if (!hours) return usage();
    spec = core::EveryHoursSpec{*hours};
  } else if (w.size() == 3 && w[0] == "weekly") {
    // The day as the settings file reads it: three letters or the whole name.
    auto day = core::parse_weekday(w[1]);
    if (!day) return fail_msg(fmt::format("unknown weekday '{}' (mon, tue, wed, thu, fri, sat, sun)", w[1]));
    spec = core::WeeklySpec{*day, std::string(w[2])};
  } else {
    return usage();
  }
  // Catches what has the right form but not a valid value, and every branch passes through it.
  if (auto ok = core::validate_schedule_spec(spec); !ok)
    return fail(service::ServiceError::invalid_input(ok.error()));
  return spec;
}

// Writes the form that parse_when reads, as in "weekly mon 09:30" or "every 6h". A `once` time is
// shown to the minute, without its seconds.
std::string when_label(const core::ScheduleSpec& spec) {
  if (auto* d = std::get_if<core::DailySpec>(&spec)) return "daily " + d->time;
  if (auto* w = std::get_if<core::WeeklySpec>(&spec))
    return fmt::format("weekly {} {}", kDays[static_cast<std::size_t>(w->weekday)], w->time);
  if (auto* h = std::get_if<core::EveryHoursSpec>(&spec)) return fmt::format("every {}h", h->hours);
  // The last alternative, so std::get throws if a new kind of spec gets no branch above.
  const auto& at = std::get<core::OnceSpec>(spec).at;
  return fmt::format("once {:04}-{:02}-{:02}T{:02}:{:02}", at.year, at.month, at.day, at.hour, at.minute);
}

std::string action_label(const core::ScheduleAction& action) {
  if (auto* crawl = std::get_if<core::CrawlAction>(&action))
    return crawl->profile ? fmt::format("crawl (profile {})", *crawl->profile) : std::string("crawl");
  const auto& mirror = std::get<core::MirrorOptions>(action);
  // Only the first URL is named, however many the mirror has; with none the label is "mirror " and
  // nothing after it.
  return fmt::format("mirror {}", mirror.urls.empty() ? std::string() : mirror.urls.front());
}

CliStatus print_run_result(const core::ChangeSummary& c) {
  // A crawl without a health score shows "-", so a first score of 87 reads "Health: - -> 87".
  auto score = [](const std::optional<std::uint8_t>& s) { return s ? std::to_string(*s) : std::string("-"); };
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Health: {} -> {}", score(c.health_before), score(c.health_after)));
  lines.push_back(fmt::format("URLs with errors: {} -> {}   notices: {} -> {}   improvements: {} -> {}",
                              c.urls_with_errors_before, c.urls_with_errors_after, c.urls_with_notices_before,
                              c.urls_with_notices_after, c.urls_with_improvements_before,
                              c.urls_with_improvements_after));
  lines.push_back(fmt::format("New findings: {}   resolved: {}   worsened: {}", c.new_findings.size(),
                              c.resolved_findings.size(), c.worsened_findings.size()));
  for (const auto& w : c.worsened_findings) lines.push_back(fmt::format("  {}: {} -> {}", w.issue_id, w.before, w.after));
  lines.push_back(fmt::format("Lost indexable: {}   new broken: {}", c.lost_indexable, c.new_broken));
  std::string changed;
  for (const auto& [name, count] : c.counts) {
    // Kinds with no change are left out, and with none left the whole "Changed" line is dropped.
    if (count == 0) continue;
    if (!changed.empty()) changed += ", ";
    changed += fmt::format("{} {}", name, count);
  }
  if (!changed.empty()) lines.push_back("Changed: " + changed);
  if (c.regression) {
    std::string reasons;
    for (const auto& r : c.reasons) reasons += (reasons.empty() ? "" : ", ") + r;
    lines.push_back("Regression: " + reasons);
  }
  // The lines are all built before the first is printed, and printing stops at the first failure.
  for (const auto& line : lines)
    if (auto ok = print_stdout_line(line); !ok) return ok;
  return {};
}

// Makes one import entry from a path; uniqueness of the name is left to imports_from_paths.
core::ScheduleImport import_from_path(const std::filesystem::path& path) {
  core::ScheduleImport imp;
  imp.file = path;
  if (!path.native().starts_with('/')) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // If the current directory can't be read, the path stays relative as given.
    if (!ec) imp.file = cwd / path;
  }
  // "data/gsc.csv/" still names gsc.csv.
  auto name = (path.has_filename() || !path.has_relative_path() ? path : path.parent_path()).filename();
  bool usable = !name.empty() && name != "." && name != "..";
  auto stem = name.stem().native();
  // A path with no usable name, such as "/" or "..", or one whose stem is not valid UTF-8, falls
  // back to "import".
  imp.name = usable && !stem.empty() && core::is_valid_utf8(stem) ? stem : "import";
  return imp;
}

std::vector<core::ScheduleImport> imports_from_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<core::ScheduleImport> out;
  std::set<std::string> taken;
  for (const auto& path : paths) {
    auto imp = import_from_path(path);
    // Numbers are added to the original stem, not to the last try, so the third "gsc" becomes
    // "gsc_3" and not "gsc_2_3".
    const std::string base = imp.name;
    // insert both tests and reserves the name. Given a, a_2 and a again, the last finds a and a_2
    // taken and becomes a_3.
    for (int n = 2; !taken.insert(imp.name).second; ++n) imp.name = base + "_" + std::to_string(n);
    out.push_back(std::move(imp));
  }
  return out;
}

}  // namespace brinvalk::cli::commands::schedule
