// Schedules kept in memory; "run now" is a short simulated run with a
// canned result.
#include <algorithm>
#include <charconv>
#include <ctime>

#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

using namespace std::chrono_literals;

// The pointer aims into the schedules vector, so it holds only while mu is locked and no row is
// added or erased.
ScheduleRow* find_schedule(DemoState& s, std::string_view id) {
  for (auto& row : s.schedules)
    if (row.id == id) return &row;
  return nullptr;
}

// One leading plus is dropped because from_chars does not accept it, and the whole text must then
// be digits that fit 64 bits. So "+7" gives 7, while "", "7a" and "+-7" give nothing.
std::optional<std::uint64_t> numeric_id(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  std::uint64_t v = 0;
  if (id.empty() || id.front() < '0' || id.front() > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return v;
}

// The alternative is chosen at compile time. The last branch takes whatever the tests above it did
// not name, so a new timing kind that also has a `when` member would compile and show as Once.
ShownTiming shown(const ScheduleTiming& t) {
  return std::visit(
      [](const auto& v) -> ShownTiming {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, timing::EveryHours>) return shown_timing::EveryHours{v.hours};
        else if constexpr (std::is_same_v<T, timing::Daily>) return shown_timing::Daily{v.time};
        else if constexpr (std::is_same_v<T, timing::Weekly>) return shown_timing::Weekly{v.weekday, v.time};
        else if constexpr (std::is_same_v<T, timing::InHours>) return shown_timing::InHours{v.hours};
        else return shown_timing::Once{v.when};
      },
      t);
}

std::string local_minute(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The formatted minute is 16 characters, as in "2026-11-06 09:05", so it fits with its
  // terminator.
  char buf[20];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void simulate_schedule_run(const std::shared_ptr<Shared>& shp, std::string id) {
  Shared& sh = *shp;
  // The pause comes before any lock is taken, so other calls go on working during it. A false
  // return ends the run without a result or a notice.
  if (!sh.sleep_for(400ms)) return;
  const std::string when = local_minute(sh.clock());
  std::string name;
  bool regression = false;
  {
    std::lock_guard lock(sh.mu);
    // The id is cleared before the row is looked up, so a schedule deleted during its run leaves
    // no running mark behind. save_schedule can hand out the id of a deleted last row again, and a
    // stale mark would make run_schedule_now refuse the new one.
    std::erase(sh.state.running_schedules, id);
    ScheduleRow* row = find_schedule(sh.state, id);
    if (row == nullptr) return;
    row->last_run = when;
    row->last_ok = true;
    row->last_message = "demo run finished: crawl c-2026-11-06-1 finished, 2 export file(s)";
    row->last_facts.reset();  // the demo's own message, not a service run's
    // Changes the row already has are kept, and they decide below which of the two notices is
    // posted.
    if (!row->last_changes) row->last_changes = schedule_change_summary();
    row->baseline = "c-2026-10-02-1";
    row->last_crawl = "c-2026-11-06-1";
    regression = row->last_changes->regression;
    // The name is copied because `row` must not be used once the lock is gone.
    name = row->name;
  }
  const desktop::i18n::Args args{{"name", name}};
  std::string text = regression ? desktop::i18n::translate_key(
                                      "app.notice.schedule_regression",
                                      "%{name} finished with a regression. Compare it with the previous run.", args)
                                : desktop::i18n::translate_key("app.notice.schedule_finished", "%{name} finished.", args);
  // The queues have their own mutex, taken only after mu was released, so this function never
  // holds both.
  std::lock_guard lock(sh.queues_mu);
  sh.notices.push_back({0, std::move(text)});
  sh.finished.emplace_back(finished::Schedule{name, true, regression});
}

}  // namespace

// A row whose "run now" is going shows it, as the live rows do.
std::vector<ScheduleRow> DemoBackend::schedules() {
  std::lock_guard lock(shared_->mu);
  // The running flag is set on this copy; the stored rows are not touched, and running_schedules
  // remains the source for it.
  auto rows = shared_->state.schedules;
  const auto& running = shared_->state.running_schedules;
  for (auto& row : rows) row.running = std::find(running.begin(), running.end(), row.id) != running.end();
  return rows;
}

void DemoBackend::set_schedule_enabled(std::string id, bool enabled) {
  std::lock_guard lock(shared_->mu);
  if (ScheduleRow* row = find_schedule(shared_->state, id)) row->enabled = enabled;
}

Done DemoBackend::save_schedule(ScheduleRequest request) {
  std::lock_guard lock(shared_->mu);
  auto& list = shared_->state.schedules;
  std::uint64_t top = 0;
  bool any = false;
  for (const auto& row : list)
    if (const auto n = numeric_id(row.id)) {
      top = std::max(top, *n);
      any = true;
    }
  ScheduleRow row;
  // The new id is one above the highest numeric id, and ids that are not numbers are passed over:
  // "1", "3" and "x" lead to "4". Without a numeric id the first is "1".
  row.id = std::to_string(any ? top + 1 : 1);
  row.name = std::move(request.name);
  row.target = std::move(request.url);
  row.webhook = std::move(request.webhook);
  row.timing = shown(request.timing);
  row.next_run = next_run::Soon{};
  // The number picks both the format and how many exports there are: 1 gives Format(0) for the tab
  // alone, while 3 gives Format(2) for the tab and the bulk export. Values outside 1 to 5 add
  // none.
  if (request.exports >= 1 && request.exports <= 5) {
    const auto format = core::Format(request.exports - 1);
    row.exports = {{format, ScheduleRowExport::Target::Tab, core::TabId::Internal}};
    if (request.exports >= 2) row.exports.push_back({format, ScheduleRowExport::Target::Bulk});
  }
  list.push_back(std::move(row));
  return {};
}

void DemoBackend::delete_schedule(std::string id) {
  std::lock_guard lock(shared_->mu);
  std::erase_if(shared_->state.schedules, [&](const ScheduleRow& r) { return r.id == id; });
}

void DemoBackend::run_schedule_now(std::string id) {
  std::string refusal;
  {
    std::lock_guard lock(shared_->mu);
    DemoState& s = shared_->state;
    // The check and the mark happen under one lock, so two calls for the same id cannot both start
    // a run.
    if (find_schedule(s, id) == nullptr) refusal = "schedule '" + id + "' does not exist";
    else if (std::find(s.running_schedules.begin(), s.running_schedules.end(), id) != s.running_schedules.end())
      refusal = "this schedule is already running";
    else s.running_schedules.push_back(id);
  }
  if (!refusal.empty()) {
    // The interface has no result here: a refusal is a notice.
    std::lock_guard lock(shared_->queues_mu);
    shared_->notices.push_back({1, std::move(refusal)});
    return;
  }
  // The lambda holds its own shared_ptr and its own id, so the state lives as long as the run
  // needs it.
  spawn([sh = shared_, id] { simulate_schedule_run(sh, id); });
}

}  // namespace brinvalk::backend::demo
