// Construction, run control and the simulated crawl.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "backend/demo/canned.hpp"
#include "backend/demo/cards.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/filter_counts.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"
#include "backend/demo/imported_data.hpp"

namespace brinvalk::backend::demo {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

CrawlEvent state_event(CrawlState s) { return {CrawlEvent::State{s}}; }
CrawlEvent log_event(std::string message) { return {CrawlEvent::Log{"info", std::move(message)}}; }

// Two mixes of the construction time: differs between starts, fixed under
// an injected clock.
std::string mcp_token(std::chrono::system_clock::time_point now) {
  // A clock at or before the epoch counts as 1, so t is never zero.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::uint64_t t = ns > 0 ? static_cast<std::uint64_t>(ns) : 1;
  return hex16(mix(t ^ 0xA5C3E1)) + hex16(mix(std::rotl(t, 17) ^ 0x3B9D27));
}

// The part of the configuration a run needs, copied so that the worker thread does not depend on
// the caller's config.
struct RunInputs {
  std::uint64_t budget;
  std::uint64_t threads;
  double rate;
  std::string url;
};

// The budget is at least 10, or 4800 without a limit. The rate is 52 pages a second per thread,
// and a positive max_rps can only lower it: 5 threads give 260, and a max_rps of 100 brings that
// to 100.
RunInputs run_inputs(const CrawlConfig& config) {
  RunInputs in;
  in.budget = config.max_urls ? std::max<std::uint64_t>(*config.max_urls, 10) : 4800;
  in.threads = std::max<std::size_t>(config.threads, 1);
  in.rate = 52.0 * static_cast<double>(in.threads);
  if (config.max_rps && *config.max_rps > 0) in.rate = std::min(in.rate, *config.max_rps);
  in.url = config.start_urls.empty() ? std::string() : config.start_urls.front();
  return in;
}

// Closes a run that completed or was stopped. The state is changed under mu and the events go out
// after it is released, so emit never runs with mu held. A run that has been replaced changes
// nothing and reports nothing.
void finish_run(Shared& sh, std::uint64_t run) {
  CrawlProgress p;
  {
    std::lock_guard lock(sh.mu);
    if (!sh.current(run)) return;
    auto& s = sh.state;
    s.crawl_state = CrawlState::Finished;
    s.progress.urls_per_sec = 0;
    s.progress.queued = 0;
    s.progress.active_threads = 0;
    // start_crawl puts the row of its run at the front, so the front row is the one to complete.
    if (!s.history.empty()) {
      auto& row = s.history.front();
      row.pages = s.pages;
      row.elapsed_secs = static_cast<std::uint64_t>(s.progress.elapsed_secs);
      row.size_bytes = s.progress.db_bytes;
      row.state = CrawlState::Finished;
      // The issue count is a fixed share of the pages: 4800 pages give 1200.
      s.issues[row.id] = s.pages / 4;
    }
    p = s.progress;
  }
  sh.emit({CrawlEvent::Progress{p}});
  sh.emit(state_event(CrawlState::Finished));
  sh.emit(log_event("Crawl finished"));
  std::lock_guard lock(sh.queues_mu);
  sh.finished.emplace_back(finished::Crawl{p.crawled, true});
}

// Body of the worker thread: it ticks until the budget is reached or a stop is seen, plays the
// analysis phases if the budget was reached, and then finishes. The run number is checked again
// under mu before each write, so a replaced run cannot overwrite the state of its successor.
void simulate_crawl_run(const std::shared_ptr<Shared>& shp, RunInputs in, std::uint64_t run) {
  Shared& sh = *shp;
  double pages = 0;
  {
    std::lock_guard lock(sh.mu);
    if (!sh.current(run)) return;
    // Continues from the pages already counted; start_crawl has reset that to zero. A double keeps
    // the fractions of a page that a short tick adds.
    pages = static_cast<double>(sh.state.progress.crawled);
  }
  sh.emit(state_event(CrawlState::Running));
  sh.emit(log_event("Crawl started: " + in.url));
  auto last = SteadyClock::now();
  double active = 0;
  std::uint64_t previous = static_cast<std::uint64_t>(pages);
  bool reached = false;
  while (!reached) {
    // False means the run was replaced, so the thread leaves without finishing it.
    if (!sh.sleep_for(100ms, run)) return;
    const auto now = SteadyClock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    // Updated before the pause check, so that paused time is not counted as crawl time on the
    // first tick after resuming.
    last = now;
    // A stopped crawl skips the analysis but still goes through finish_run and ends as Finished.
    if (sh.stop.load()) break;
    if (sh.paused.load()) {
      std::lock_guard lock(sh.mu);
      if (!sh.current(run)) return;
      sh.state.crawl_state = CrawlState::Paused;
      sh.state.progress.urls_per_sec = 0;
      continue;
    }
    active += dt;
    // The sine swings the speed between 0.8 and 1.2 times the rate. At 260 a second, a tick of 0.1
    // seconds adds between 20.8 and 31.2 pages.
    pages += in.rate * dt * (std::abs(std::sin(1.3 * active)) * 0.4 + 0.8);
    // The clamp also keeps the unsigned budget - n below from wrapping.
    const std::uint64_t n = std::min(static_cast<std::uint64_t>(pages), in.budget);
    CrawlProgress p;
    p.crawled = n;
    // Shrinks to zero with the work left: with a budget of 4800 and 4700 pages done it is 160 + 12
    // = 172, and at the budget the extra 12 goes too.
    p.queued = static_cast<std::uint64_t>(1.6 * static_cast<double>(in.budget - n)) + (n < in.budget ? 12 : 0);
    p.errors = static_cast<std::uint64_t>(0.017 * static_cast<double>(n));
    // The lower bound on dt avoids dividing by zero.
    p.urls_per_sec = static_cast<double>(n - previous) / std::max(dt, 0.001);
    p.elapsed_secs = active;
    p.memory_bytes = 78'000'000 + 1'900 * n;
    p.db_bytes = 2'400 * n;
    p.active_threads = in.threads;
    previous = n;
    {
      // The state is stored before the events are sent, so a receiver that reacts by reading the
      // snapshot does not find the previous tick.
      std::lock_guard lock(sh.mu);
      if (!sh.current(run)) return;
      sh.state.progress = p;
      sh.state.pages = n;
      sh.state.crawl_state = CrawlState::Running;
    }
    sh.emit({CrawlEvent::Progress{p}});
    // Every tick names a page, the home page while none is counted yet.
    const auto t = page_traits_for_index(n > 0 ? n - 1 : 0);
    sh.emit({CrawlEvent::PageWritten{t.status, page_url(t)}});
    reached = n >= in.budget;
  }
  // Stop is tested again because it can be set during the last tick.
  if (reached && !sh.stop.load()) {
    {
      std::lock_guard lock(sh.mu);
      if (!sh.current(run)) return;
      sh.state.crawl_state = CrawlState::Analysing;
    }
    sh.emit(state_event(CrawlState::Analysing));
    static constexpr std::pair<std::string_view, int> kPhases[] = {
        {"Internal Rank", 6}, {"Duplicates", 6}, {"Hreflang return links", 4}, {"Orphan pages", 4}};
    for (const auto& [phase, steps] : kPhases)
      for (int step = 1; step <= steps; ++step) {
        if (!sh.sleep_for(140ms, run)) return;
        // Progress is a percentage that ends at 100 in each phase; the first of 6 steps reports
        // about 16.7.
        sh.emit({CrawlEvent::Phase{static_cast<float>(step * 100) / static_cast<float>(steps), std::string(phase)}});
      }
  }
  finish_run(sh, run);
}

void stage_analysis(const std::shared_ptr<Shared>& shp, std::uint64_t pages, std::uint64_t run) {
  Shared& sh = *shp;
  // Counting walks the pages without holding mu, so readers are not blocked meanwhile. The
  // callback lets it end early once the run is replaced, and the check below then discards the
  // result.
  auto counts = count_filters(0, pages, [&sh, run] { return !sh.current(run); });
  {
    std::lock_guard lock(sh.mu);
    if (!sh.current(run)) return;
    auto& s = sh.state;
    // Stored only if the page count is unchanged and nobody has counted yet.
    if (s.pages == pages && s.counted_up_to == 0) {
      s.filter_counts = std::move(counts);
      s.counted_up_to = pages;
    }
    // Counts a screen asked for meanwhile are the same counts: the staged
    // crawl finishes either way, as the event below says.
    s.crawl_state = CrawlState::Finished;
  }
  sh.emit(state_event(CrawlState::Finished));
}

}  // namespace

// Each subscriber gets its own copy. One is dropped only when the send fails and its channel is
// closed; a failed send to an open channel loses that event but keeps the subscriber.
void Shared::emit(CrawlEvent event) {
  std::lock_guard lock(events_mu);
  std::erase_if(subscribers, [&event](auto& to) { return !to.try_send(CrawlEvent(event)) && to.is_closed(); });
}

// Waits for d or until the run is replaced, whichever comes first, and returns whether the run is
// still current. The predicate absorbs spurious wake-ups.
bool Shared::sleep_for(std::chrono::milliseconds d, std::uint64_t run) {
  std::unique_lock lock(wake_mu);
  wake.wait_for(lock, d, [&] { return !current(run); });
  return current(run);
}

// Ends early only on shutdown: a new generation also wakes it, but the predicate sends it back to
// waiting.
bool Shared::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(wake_mu);
  wake.wait_for(lock, d, [&] { return closing.load(); });
  return !closing.load();
}

// Replaces the current run and wakes its sleepers. Taking wake_mu after the increment closes the
// gap in which a waiter has tested its predicate but is not yet waiting, and would miss the
// notification.
std::uint64_t Shared::next_generation() {
  const std::uint64_t run = generation.fetch_add(1) + 1;
  std::lock_guard lock(wake_mu);
  wake.notify_all();
  return run;
}

// Fills the state with canned data before any worker exists, so no lock is taken. The clock is
// stored first because the token, the log import and the scenarios read it through shared_.
DemoBackend::DemoBackend(WallClock clock) : shared_(std::make_shared<Shared>()) {
  shared_->clock = std::move(clock);
  DemoState& s = shared_->state;
  // One count per catalogue definition; later resets zero the values and keep this size.
  s.filter_counts.assign(demo::filter_catalogue().defs.size(), 0);
  s.config = core::default_crawl_config();
  s.settings.default_config = s.config;
  s.settings.data_dir = std::string(kDataDirText);
  s.settings.mcp_token = mcp_token(shared_->clock());
  s.settings.mcp_port = 7777;
  s.settings.use_system_chrome = false;
  s.start_url = shop_root();
  s.history = canned_history();
  s.issues = canned_issues();
  s.plugins = canned_plugins();
  s.schedules = canned_schedules();
  s.log_import = server_log_data(4800, shared_->clock());
  s.import_sources = {canned_import_source()};
  s.active_import = core::ImportPriority{"gsc", "Clicks"};
  s.progress.crawled = 4800;
  s.progress.elapsed_secs = 412.0;
  s.progress.memory_bytes = 96'000'000;
  // 4800 pages at 2400 bytes, the same ratio the simulated crawl uses.
  s.progress.db_bytes = 11'520'000;
  const auto built = std::chrono::duration_cast<std::chrono::milliseconds>(shared_->clock().time_since_epoch());
  shared_->cards.scenarios = canned_scenarios(core::millis_to_datetime(built.count()));
}

DemoBackend::~DemoBackend() { shutdown(); }

// Sets closing before waking the sleepers, so both kinds of wait end and spawn takes no more work.
// The threads are swapped out and joined without the lock, since a body that calls spawn would
// otherwise deadlock. A second call finds an empty list. The destructor needs this, as destroying
// a joinable std::thread terminates the program.
void DemoBackend::shutdown() {
  shared_->closing = true;
  shared_->next_generation();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(threads_mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void DemoBackend::spawn(std::function<void()> body) {
  std::lock_guard lock(threads_mu_);
  // Tested under the same lock shutdown takes to collect the threads, so a thread is either in the
  // list it joins or never started. A refused body is dropped silently.
  if (shared_->closing) return;
  threads_.emplace_back(std::move(body));
}

std::string DemoBackend::kind_name() const { return "mock"; }

// Callers hold mu. The caches are cleared with the page count because their content was computed
// for the old pages.
void DemoBackend::reset_crawl_data(DemoState& s, std::uint64_t pages) {
  s.pages = pages;
  s.counted_up_to = 0;
  std::fill(s.filter_counts.begin(), s.filter_counts.end(), 0);
  s.query_cache.clear();
  s.structure_cache.reset();
  s.response_time_cache.reset();
}

// Both URL checks come before next_generation, so a rejected start leaves a running crawl alone.
// The state is already Running when the id is returned.
Expected<std::string> DemoBackend::start_crawl(CrawlConfig config) {
  if (config.start_urls.empty()) return tl::unexpected(std::string("Enter a URL to crawl"));
  const std::string url = config.start_urls.front();
  const bool http = (url.starts_with("http://") && url.size() > 6) || (url.starts_with("https://") && url.size() > 7);
  if (!http) return tl::unexpected("'" + url + "' is not an http(s) URL");
  // Retires the previous run before the shared flags are cleared for this one. The number also
  // makes the id, such as c-live-3.
  const std::uint64_t run = shared_->next_generation();
  shared_->paused = false;
  shared_->stop = false;
  const std::string id = "c-live-" + std::to_string(run);
  {
    std::lock_guard lock(shared_->mu);
    DemoState& s = shared_->state;
    reset_crawl_data(s, 0);
    s.crawl_state = CrawlState::Running;
    s.start_url = url;
    s.started_at = std::chrono::steady_clock::now();
    s.progress = {};
    auto row = history_row(id, url, "2026-11-07 16:50", 0, 0, 0, 0, CrawlState::Running,
                           config.mode == core::CrawlMode::List, false);
    s.history.insert(s.history.begin(), std::move(row));
    auto& recent = s.settings.recent_urls;
    // Removing the URL before inserting it moves a repeated one to the front without a duplicate;
    // the list keeps the latest 10.
    std::erase(recent, url);
    recent.insert(recent.begin(), url);
    if (recent.size() > 10) recent.resize(10);
    s.config = config;
  }
  spawn_run(config, run);
  return id;
}

void DemoBackend::spawn_run(const CrawlConfig& config, std::uint64_t run) {
  // Captures the shared state and copies of the inputs, not the backend itself, so the state lives
  // as long as the thread needs it.
  spawn([sh = shared_, inputs = run_inputs(config), run] { simulate_crawl_run(sh, inputs, run); });
}

// Sends the event at once but only sets a flag; the worker stores the Paused state at its next
// tick, so crawl_state can lag briefly.
void DemoBackend::pause_crawl() {
  shared_->paused = true;
  shared_->emit(state_event(CrawlState::Paused));
}

void DemoBackend::resume_crawl() {
  shared_->paused = false;
  shared_->emit(state_event(CrawlState::Running));
}

// Only asks for the stop: the worker sees the flag at its next tick and reports the end through
// finish_run. The flag stays set until the next start_crawl.
void DemoBackend::stop_crawl() {
  shared_->stop = true;
  shared_->paused = false;
}

CrawlState DemoBackend::crawl_state() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.crawl_state;
}

std::optional<std::string> DemoBackend::current_crawl_id() { return std::string("c-2026-11-17-1"); }

CrawlProgress DemoBackend::progress_snapshot() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.progress;
}

// Every call subscribes anew: each receiver gets the events emitted after it.
CrawlEventReceiver DemoBackend::take_event_receiver() {
  auto [tx, rx] = core::async::make_channel<CrawlEvent>(std::numeric_limits<std::size_t>::max());
  std::lock_guard lock(shared_->events_mu);
  shared_->subscribers.push_back(std::move(tx));
  // The move is written out because a structured binding is not moved implicitly on return.
  return std::move(rx);
}

void DemoBackend::close_crawl() {
  // Comes before the reset: workers check their run under mu, so after this none can write into
  // the cleared state.
  shared_->next_generation();
  {
    std::lock_guard lock(shared_->mu);
    DemoState& s = shared_->state;
    reset_crawl_data(s, 0);
    s.crawl_state = CrawlState::Idle;
    s.progress = {};
  }
  shared_->emit(state_event(CrawlState::Idle));
}

// Replaces any run with a crawl of the given size shown as being analysed, then leaves a worker to
// count the filters and mark it finished.
void DemoBackend::demo_stage_analysis(std::uint64_t pages) {
  const std::uint64_t run = shared_->next_generation();
  {
    std::lock_guard lock(shared_->mu);
    DemoState& s = shared_->state;
    reset_crawl_data(s, pages);
    s.crawl_state = CrawlState::Analysing;
    s.progress = {pages, 0, 0, 0, 0, 110'000'000, pages * 2400, 0};
  }
  shared_->emit(state_event(CrawlState::Analysing));
  spawn([sh = shared_, pages, run] { stage_analysis(sh, pages, run); });
}

std::optional<std::pair<std::string, CrawlConfig>> DemoBackend::current_crawl_config() {
  std::lock_guard lock(shared_->mu);
  if (shared_->state.crawl_state == CrawlState::Idle) return std::nullopt;
  return std::pair{std::string("c-2026-11-17-1"), shared_->state.config};
}

std::uint64_t DemoBackend::data_revision() {
  // The page count serves as the revision, so it moves as the worker adds pages.
  std::lock_guard lock(shared_->mu);
  return shared_->state.pages;
}

std::vector<PendingUiEvent> DemoBackend::take_pending_events() {
  std::lock_guard lock(shared_->queues_mu);
  // Swapping in an empty list under the lock hands each notice out once.
  return std::exchange(shared_->notices, {});
}

std::vector<FinishedJob> DemoBackend::take_finished_jobs() {
  std::lock_guard lock(shared_->queues_mu);
  return std::exchange(shared_->finished, {});
}

std::shared_ptr<DemoBackend> new_demo_backend(WallClock clock) { return std::make_shared<DemoBackend>(std::move(clock)); }

}  // namespace brinvalk::backend::demo
