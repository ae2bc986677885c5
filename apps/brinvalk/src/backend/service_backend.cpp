#include "backend/service_backend.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <limits>
#include <thread>

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brinvalk/service/background.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/program_options.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "backend/notice_texts.hpp"
#include "backend/schedule_rows.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::backend {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::string service_error_text(const service::ServiceError& e) {
  return std::string(service::kind_name(e.kind)) + ": " + e.message;
}

std::string CallError::text() const { return no_crawl ? std::string(kNoCrawlOpen) : service_error_text(error); }
std::string CallError::message() const { return no_crawl ? std::string(kNoCrawlOpen) : error.message; }

Expected<std::shared_ptr<ServiceBackend>> open_service_for_gui(service::ServiceOptions options) {
  std::unique_ptr<core::async::Runtime> runtime;
  try {
    runtime = std::make_unique<core::async::Runtime>(
        core::async::RuntimeOptions{.thread_name = "brinvalk-svc", .blocking_thread_name = "brinvalk-svc"});
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  auto opened = service::open_service(std::move(options), std::make_shared<service::SystemClock>());
  if (!opened) {
    runtime->shutdown();
    return tl::unexpected(service_error_text(opened.error()));
  }
  auto svc = std::move(*opened);
  service::exports::start_export_folder_sweep(*svc);
  auto gui = read_gui_settings(svc->data_dir(), desktop::i18n::choose_ui_locale(
                                                   service::settings::snapshot(*svc).language,
                                                   desktop::i18n::OverrideWarning::Quiet));
  auto backend = std::make_shared<ServiceBackend>(std::move(runtime), svc, std::move(gui.settings));
  if (gui.notice) backend->push_notice(1, *gui.notice);
  backend->start_background_tasks();
  return backend;
}

Expected<std::shared_ptr<ServiceBackend>> open_service_for_gui(std::filesystem::path data_dir) {
  return open_service_for_gui(service::program_options(std::move(data_dir)));
}

ServiceBackend::ServiceBackend(std::unique_ptr<core::async::Runtime> runtime, std::shared_ptr<service::Service> service,
                               GuiSettings gui_settings)
    : runtime_(std::move(runtime)),
      handle_(runtime_->handle()),
      service_(std::move(service)),
      calls_(handle_),
      gui_settings_(std::move(gui_settings)),
      gui_saved_(gui_settings_) {
  auto [tx, rx] = core::async::make_channel<CrawlEvent>(std::numeric_limits<std::size_t>::max());
  event_sender_.emplace(std::move(tx));
  event_receiver_.emplace(std::move(rx));
}

ServiceBackend::~ServiceBackend() {
  std::unique_ptr<core::async::Runtime> runtime;
  {
    std::lock_guard lock(runtime_mu_);
    runtime = std::move(runtime_);
  }
  if (!runtime) return;
  // A server stopping on its own thread holds the service: it must be gone
  // before the runtime, or the service ends on that thread beside it.
  settle_mcp_stops(5s);
  // The last reference can go on one of the runtime's own threads (a task's
  // cycle); that thread cannot join itself, so another one stops the runtime.
  if (core::async::RuntimeHandle::current() == runtime->handle()) {
    std::thread([rt = std::move(runtime)]() mutable { rt->shutdown(); }).detach();
    return;
  }
  // The scheduler loop waits on the service's own wake-up, holding the
  // service, and the crawls' engines hold the runtime: stopped as they were,
  // the service, its open crawls and their files stayed to the end.
  service::request_stop(*service_);
  close_open_crawls(0ms);
  runtime->shutdown();
}

void ServiceBackend::start_background_tasks() {
  refresh_schedules();
  refresh_downloads();
  // With the background service installed it runs the schedules, not this process.
  if (auto background = service::background::service_status(*service_))
    service::scheduler::hand_over_lock(*service_, background->installed);
  handle_.spawn(service::scheduler::run_loop(service_));
  start_mcp_if_enabled();
  std::weak_ptr<ServiceBackend> self = weak_from_this();
  handle_.spawn(poll_status(self));
  handle_.spawn(forward_service_events(self, service::subscribe_events(*service_)));
}

GuiSettings ServiceBackend::gui_settings_copy() const {
  std::lock_guard lock(gui_mu_);
  return gui_settings_;
}

Done ServiceBackend::save_gui_locked() {
  auto written = save_gui_settings_over(service_->data_dir(), gui_saved_, gui_settings_, recent_pushed_);
  if (!written) return tl::unexpected(written.error());
  gui_settings_ = *written;
  gui_saved_ = std::move(*written);
  recent_pushed_.clear();
  return {};
}

// ---- Shared routines ---------------------------------------------------------

Expected<std::string> ServiceBackend::open_crawl_id() const {
  std::lock_guard lock(crawl_mu_);
  if (!open_crawl_.id) return tl::unexpected(std::string(kNoCrawlOpen));
  return *open_crawl_.id;
}

void ServiceBackend::push_notice(std::uint8_t kind, std::string message) {
  std::lock_guard lock(notices_mu_);
  if (notices_.size() >= kQueueLimit) return;
  notices_.push_back({kind, std::move(message)});
}

void ServiceBackend::push_finished_job(FinishedJob job) {
  std::lock_guard lock(jobs_mu_);
  if (finished_jobs_.size() >= kQueueLimit) return;
  finished_jobs_.push_back(std::move(job));
}

void ServiceBackend::send_state(CrawlState state) {
  (void)event_sender_->try_send(CrawlEvent{CrawlEvent::State{state}});
}

void ServiceBackend::set_open_crawl(const std::string& id, const service::crawls::CrawlStatus& status,
                                    std::optional<CrawlConfig> config) {
  {
    std::lock_guard lock(crawl_mu_);
    open_crawl_ = {id, status.path.string(), std::move(config)};
  }
  {
    std::lock_guard lock(status_mu_);
    status_.state = status.state;
    status_.progress = status.counters;
    status_.edits_base = status.edits;
    status_.late_edits = 0;
    ++status_.generation;
  }
  send_state(status.state);
  relay_crawl_events(id);
  let_go_of_hidden_crawls();
}

void ServiceBackend::note_brought_in(const std::string& id) {
  std::lock_guard lock(crawl_mu_);
  if (std::find(brought_in_.begin(), brought_in_.end(), id) == brought_in_.end()) brought_in_.push_back(id);
}

// Closes the crawls this window brought into the service and no longer
// shows. One still running (a crawl stopped a moment ago is still winding
// down) or held by another caller is tried again the next time.
void ServiceBackend::let_go_of_hidden_crawls() {
  std::vector<std::string> hidden;
  {
    std::lock_guard lock(crawl_mu_);
    auto shown = std::partition(brought_in_.begin(), brought_in_.end(),
                                [&](const std::string& id) { return id == open_crawl_.id; });
    hidden.assign(shown, brought_in_.end());
    brought_in_.erase(shown, brought_in_.end());
  }
  if (hidden.empty()) return;
  auto closing = [](std::shared_ptr<service::Service> svc,
                    std::vector<std::string> ids) -> asio::awaitable<service::Result<std::vector<std::string>>> {
    std::vector<std::string> kept;
    for (auto& id : ids) {
      auto closed = co_await service::crawls::close_crawl(svc, id, {.attempts = 25});
      if (!closed && closed.error().kind != service::ServiceErrorKind::NotFound) kept.push_back(std::move(id));
    }
    co_return kept;
  };
  auto kept = call(closing(service_, std::move(hidden)));
  if (!kept || kept->empty()) return;
  std::lock_guard lock(crawl_mu_);
  for (auto& id : *kept)
    if (std::find(brought_in_.begin(), brought_in_.end(), id) == brought_in_.end()) brought_in_.push_back(std::move(id));
}

namespace {

// Waits for the task's end, so that nothing of it follows; never on one of
// the runtime's own threads.
void end_task(std::optional<core::async::Task<void>>& task) {
  if (!task) return;
  task->abort();
  (void)task->blocking_join();
  task.reset();
}

}  // namespace

// Phase and log lines of the engine reach the window; state and progress
// come from the status poller. Only the shown crawl's: the relay of the
// crawl shown before ends first.
void ServiceBackend::relay_crawl_events(const std::string& id) {
  std::lock_guard lock(relay_mu_);
  end_task(relay_);
  auto subscription = service::crawls::subscribe_crawl(*service_, id);
  if (!subscription) return;
  auto relay = [](crawler::CrawlEventReceiver events,
                  core::async::ChannelSender<CrawlEvent> to) -> asio::awaitable<void> {
    for (;;) {
      auto event = co_await events.recv();
      if (!event) {
        if (event.error().status == core::async::RecvStatus::Lagged) continue;
        co_return;
      }
      if (std::holds_alternative<CrawlEvent::Phase>(event->value) ||
          std::holds_alternative<CrawlEvent::Log>(event->value)) {
        if (!to.try_send(std::move(*event))) co_return;
      }
    }
  };
  relay_ = handle_.spawn(relay(std::move(*subscription), *event_sender_));
}

void ServiceBackend::end_relay() {
  std::lock_guard lock(relay_mu_);
  end_task(relay_);
}

// ---- Run control ---------------------------------------------------------------

Expected<std::string> ServiceBackend::start_crawl(CrawlConfig config) {
  // As the crawl keeps them: a login written into a start URL becomes the
  // crawl's authentication, and the recent URLs are stored without it.
  if (auto ok = service::crawls::take_start_url_credentials(config); !ok) return tl::unexpected(ok.error().message);
  {
    std::lock_guard lock(crawl_mu_);
    if (open_crawl_.id) {
      bool active_now;
      {
        std::lock_guard status_lock(status_mu_);
        active_now = is_active(status_.state);
      }
      if (active_now) (void)service::crawls::stop_crawl(*service_, *open_crawl_.id);
    }
  }
  CrawlState before;
  {
    std::lock_guard lock(status_mu_);
    before = status_.state;
    status_.state = CrawlState::Running;
    status_.progress = {};
    status_.late_edits = 0;
    ++status_.starts;
    ++status_.generation;
  }
  struct StartEnds {
    ServiceBackend& self;
    ~StartEnds() {
      std::lock_guard lock(self.status_mu_);
      --self.status_.starts;
      ++self.status_.generation;
    }
  } start_ends{*this};
  send_state(CrawlState::Running);
  auto start = [](std::shared_ptr<service::Service> svc, CrawlConfig cfg)
      -> asio::awaitable<service::Result<std::pair<std::string, service::crawls::CrawlStatus>>> {
    auto id = co_await service::crawls::start_crawl(svc, std::move(cfg), std::nullopt, std::nullopt);
    if (!id) co_return tl::unexpected(id.error());
    auto status = co_await service::crawls::crawl_status(svc, *id);
    if (!status) co_return tl::unexpected(status.error());
    co_return std::pair(*id, std::move(*status));
  };
  auto started = call(start(service_, config));
  if (!started) {
    bool still_open;
    {
      std::lock_guard lock(crawl_mu_);
      still_open = open_crawl_.id.has_value();
    }
    // The open crawl is as it was: one that ended failed stays failed (its
    // next poll would say so again, with a second failure notice), one
    // stopped above winds down to finished.
    auto state = !still_open ? CrawlState::Idle : is_active(before) ? CrawlState::Finished : before;
    {
      std::lock_guard lock(status_mu_);
      status_.state = state;
    }
    send_state(state);
    return tl::unexpected(started.error().message);
  }
  note_brought_in(started->first);
  set_open_crawl(started->first, started->second, config);
  // An empty first address is none to offer again.
  if (!config.start_urls.empty() && !config.start_urls.front().empty()) {
    std::lock_guard lock(gui_mu_);
    push_recent_url(gui_settings_.recent_urls, config.start_urls.front());
    recent_pushed_.push_back(config.start_urls.front());
    (void)save_gui_locked();
  }
  return started->first;
}

namespace {

enum class Control { Pause, Resume, Stop };

asio::awaitable<service::Status> control_task(std::shared_ptr<service::Service> svc, std::string id, Control c) {
  switch (c) {
    case Control::Pause:
      co_return service::crawls::pause_crawl(*svc, id);
    case Control::Stop:
      co_return service::crawls::stop_crawl(*svc, id);
    case Control::Resume:
      co_return co_await service::crawls::continue_crawl(svc, id);
  }
  co_return service::Status{};
}

}  // namespace

// Fire and forget: the window learns the new state from the poller; a
// refusal arrives as a notice.
#define BRINVALK_CONTROL(name, what)                                                                    \
  void ServiceBackend::name() {                                                                          \
    auto id = open_crawl_id();                                                                           \
    if (!id) return;                                                                                     \
    auto task = [](std::weak_ptr<ServiceBackend> self, std::shared_ptr<service::Service> svc,             \
                   std::string crawl) -> asio::awaitable<void> {                                         \
      auto done = co_await control_task(svc, crawl, what);                                               \
      if (!done)                                                                                         \
        if (auto me = self.lock()) me->push_notice(1, done.error().message);                             \
    };                                                                                                   \
    handle_.spawn(task(weak_from_this(), service_, *id));                                                \
  }
BRINVALK_CONTROL(pause_crawl, Control::Pause)
BRINVALK_CONTROL(resume_crawl, Control::Resume)
BRINVALK_CONTROL(stop_crawl, Control::Stop)
#undef BRINVALK_CONTROL

CrawlState ServiceBackend::crawl_state() {
  std::lock_guard lock(status_mu_);
  return status_.state;
}

CrawlProgress ServiceBackend::progress_snapshot() {
  std::lock_guard lock(status_mu_);
  return status_.progress;
}

std::uint64_t ServiceBackend::data_revision() {
  std::lock_guard lock(status_mu_);
  return status_.progress.crawled + status_.late_edits;
}

std::optional<std::string> ServiceBackend::current_crawl_id() {
  std::lock_guard lock(crawl_mu_);
  return open_crawl_.id;
}

std::optional<std::pair<std::string, CrawlConfig>> ServiceBackend::current_crawl_config() {
  std::lock_guard lock(crawl_mu_);
  if (!open_crawl_.id || !open_crawl_.config) return std::nullopt;
  return std::pair(*open_crawl_.id, *open_crawl_.config);
}

void ServiceBackend::close_crawl() { forget_shown_crawl(std::nullopt); }

void ServiceBackend::forget_shown_crawl(const std::optional<std::string>& only) {
  {
    std::lock_guard lock(crawl_mu_);
    if (only && open_crawl_.id != only) return;
    open_crawl_ = {};
  }
  end_relay();  // the crawl may stay open in the service
  {
    std::lock_guard lock(status_mu_);
    status_.state = CrawlState::Idle;
    status_.progress = {};
    status_.late_edits = 0;
    ++status_.generation;
  }
  send_state(CrawlState::Idle);
  let_go_of_hidden_crawls();
}

// Another caller of the service (an MCP agent, a schedule) closed or deleted
// the crawl the window shows: the window lets it go instead of naming a
// crawl its reads can no longer reach.
void ServiceBackend::forget_if_closed_elsewhere(const std::string& id) {
  if (own_closes_.load() > 0) return;
  {
    std::lock_guard lock(crawl_mu_);
    if (open_crawl_.id != id) return;
    if (service::crawls::get_open_crawl(*service_, id)) return;  // open again meanwhile
    std::lock_guard status_lock(status_mu_);
    if (status_.starts > 0) return;  // a crawl being started takes its place
    open_crawl_ = {};
    status_.state = CrawlState::Idle;
    status_.progress = {};
    status_.late_edits = 0;
    ++status_.generation;
  }
  send_state(CrawlState::Idle);
}

bool ServiceBackend::crawl_renders_javascript() {
  auto config = on_open_crawl([](service::OpenCrawlHandle& crawl) -> service::Result<CrawlConfig> {
    return crawl.store->config();
  });
  if (!config) return true;
  return config->render == core::RenderMode::JavaScript;
}

void ServiceBackend::shutdown() {
  // One limit for all the waiting below: the window ends the process soon after.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    0ms);
  };
  service::request_stop(*service_);
  stop_mcp_server();
  // Every crawl of the process winds down at once, not only the window's:
  // the scheduler's and the MCP clients' would be cut off with the process.
  for (const auto& open : service::crawls::list_open_crawls(*service_))
    (void)service::crawls::stop_crawl(*service_, open);
  std::optional<std::string> id;
  {
    std::lock_guard lock(crawl_mu_);
    id = open_crawl_.id;
  }
  bool stoppable = false;
  {
    std::lock_guard lock(status_mu_);
    stoppable = status_.state == CrawlState::Running || status_.state == CrawlState::Paused;
  }
  if (id && stoppable) {
    auto stop_and_wait = [](std::shared_ptr<service::Service> svc, std::string crawl,
                            std::chrono::milliseconds limit) -> asio::awaitable<service::Result<CrawlState>> {
      // Whatever the stop answers (an analysing crawl is not stopped), the
      // wait for the engine's end follows, within the shutdown's limit. The
      // engine ends once its work has: nothing of it outlives the runtime.
      using namespace boost::asio::experimental::awaitable_operators;
      (void)service::crawls::stop_crawl(*svc, crawl);
      asio::steady_timer timer(co_await asio::this_coro::executor, limit);
      auto end = service::crawls::wait_for_crawl_end(svc, crawl);
      auto expired = timer.async_wait(asio::use_awaitable);
      auto first = co_await (std::move(end) || std::move(expired));
      if (first.index() == 1)
        co_return tl::unexpected(service::ServiceError::internal("the crawl did not stop within 5 seconds"));
      auto ended = std::move(std::get<0>(first));
      if (ended) co_return *ended;
      // Not running any more (it ended before the wait began): as it stands.
      auto status = co_await service::crawls::crawl_status(svc, crawl);
      if (!status) co_return tl::unexpected(status.error());
      co_return status->state;
    };
    if (auto final_state = call(stop_and_wait(service_, *id, left()))) {
      std::lock_guard lock(status_mu_);
      status_.state = *final_state;
    }
  }
  // A scheduled run records how it ended once its crawl has: leaving first
  // kept "running" in its schedule until the next start.
  auto end_runs = [](std::shared_ptr<service::Service> svc,
                     std::chrono::milliseconds limit) -> asio::awaitable<service::Result<bool>> {
    co_await service::scheduler::end_schedule_runs(std::move(svc), limit);
    co_return true;
  };
  (void)call(end_runs(service_, left()));
  // The desktop ends its process right after, without closing what is open:
  // a crawl still winding down (an agent's) would keep its file open to the
  // end, its last writes left in the "-wal" file beside it. The runs get
  // what is left of the limit, then every crawl is closed.
  close_open_crawls(left());
  std::lock_guard lock(gui_mu_);
  (void)save_gui_locked();
}

void ServiceBackend::close_open_crawls(std::chrono::milliseconds wait) {
  ++own_closes_;
  auto close_all = [](std::shared_ptr<service::Service> svc,
                      std::chrono::milliseconds limit) -> asio::awaitable<service::Result<bool>> {
    co_await service::crawls::stop_open_crawls(std::move(svc), limit);
    co_return true;
  };
  (void)call(close_all(service_, wait));
}

// ---- Event pump ------------------------------------------------------------------

CrawlEventReceiver ServiceBackend::take_event_receiver() {
  std::lock_guard lock(receiver_mu_);
  if (event_receiver_) {
    auto rx = std::move(*event_receiver_);
    event_receiver_.reset();
    return rx;
  }
  auto [tx, rx] = core::async::make_channel<CrawlEvent>(1);
  return std::move(rx);
}

std::vector<PendingUiEvent> ServiceBackend::take_pending_events() {
  std::lock_guard lock(notices_mu_);
  std::vector<PendingUiEvent> out(std::make_move_iterator(notices_.begin()), std::make_move_iterator(notices_.end()));
  notices_.clear();
  return out;
}

std::vector<FinishedJob> ServiceBackend::take_finished_jobs() {
  std::lock_guard lock(jobs_mu_);
  std::vector<FinishedJob> out(std::make_move_iterator(finished_jobs_.begin()),
                               std::make_move_iterator(finished_jobs_.end()));
  finished_jobs_.clear();
  return out;
}

namespace {

bool file_gone(const std::string& path) {
  std::error_code ec;
  return !std::filesystem::exists(path, ec) && !ec;
}

}  // namespace

asio::awaitable<void> ServiceBackend::poll_status(std::weak_ptr<ServiceBackend> weak) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::uint64_t cycle = 0;; ++cycle) {
    timer.expires_after(250ms);
    co_await timer.async_wait(asio::use_awaitable);
    auto self = weak.lock();
    if (!self) co_return;
    auto started = std::chrono::steady_clock::now();
    std::optional<std::string> id;
    std::uint64_t generation;
    {
      std::lock_guard lock(self->status_mu_);
      generation = self->status_.generation;
    }
    std::optional<std::string> path;
    {
      std::lock_guard lock(self->crawl_mu_);
      id = self->open_crawl_.id;
      path = self->open_crawl_.path;
    }
    bool let_go = false;
    if (id && path && self->own_closes_.load() == 0 && file_gone(*path)) {
      // Another program deleted or renamed the crawl's file: the service
      // lets go of what is left of it (not of a run of its own), and the
      // window with it.
      let_go = (co_await service::crawls::close_crawl(self->service_, *id)).has_value();
      if (let_go) self->forget_if_closed_elsewhere(*id);
    }
    if (id && !let_go) {
      auto status = co_await service::crawls::crawl_status(self->service_, *id);
      if (status) {
        CrawlState old_state;
        CrawlProgress progress = status->counters;
        bool current;
        {
          std::lock_guard lock(self->status_mu_);
          current = self->status_.starts == 0 && self->status_.generation == generation;
          old_state = self->status_.state;
          if (progress.memory_bytes == 0) progress.memory_bytes = self->status_.sampled_memory;
          if (current) {
            self->status_.state = status->state;
            self->status_.progress = progress;
            auto& st = self->status_;
            if (is_active(status->state) || status->edits < st.edits_base) st.edits_base = status->edits;
            st.late_edits = status->edits - st.edits_base;
          }
        }
        // A crawl started or opened while this poll waited; the next poll reads it.
        if (!current) continue;
        auto now = status->state;
        if (now != old_state) self->send_state(now);
        if (now != old_state || is_active(now))
          (void)self->event_sender_->try_send(CrawlEvent{CrawlEvent::Progress{progress}});
        if (now == CrawlState::Failed && old_state != CrawlState::Failed && status->error)
          self->push_notice(1, desktop::i18n::translate_key("app.notice.crawl_failed", std::nullopt,
                                                            {{"err", *status->error}}));
        if (is_active(old_state) && (now == CrawlState::Finished || now == CrawlState::Failed)) {
          // The crawl went on without them: what they would have added is missing.
          for (const auto& failed : status->failed_hooks) self->push_notice(1, failed_hook_notice(failed));
          // Finished, yet not the whole site was read.
          if (auto lost = progress.network_failures; now == CrawlState::Finished && lost > 0)
            self->push_notice(1, desktop::i18n::translate_with_args("app.notice.crawl_incomplete", lost,
                                                                    {{"n", desktop::i18n::format_count(lost)}}));
          self->push_finished_job(finished::Crawl{progress.crawled, now == CrawlState::Finished});
        }
      } else {
        self->forget_if_closed_elsewhere(*id);
        if (cycle % 40 == 0) std::fprintf(stderr, "brinvalk: crawl status: %s\n", status.error().message.c_str());
      }
    }
    self->refresh_downloads();
    if (cycle % 8 == 0) self->sample_memory();
    if (cycle % 4 == 0) self->refresh_schedules();
    self->refresh_chromium_if_due();
    auto took = std::chrono::steady_clock::now() - started;
    if (took > 3s)
      std::fprintf(stderr, "brinvalk: status poll took %sms\n",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()).c_str());
  }
}

namespace {

// Resident pages from /proc/self/statm, read without the C locale.
std::uint64_t own_memory_bytes() {
  std::ifstream in("/proc/self/statm");
  std::string text;
  std::getline(in, text);
  auto space = text.find(' ');
  if (space == std::string::npos) return 0;
  std::uint64_t resident = 0;
  auto begin = text.data() + space + 1, end = text.data() + text.size();
  auto last = std::find(begin, end, ' ');
  if (std::from_chars(begin, last, resident).ec != std::errc()) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string schedule_name(const core::Settings& settings, const std::string& id) {
  for (const auto& s : settings.schedules)
    if (s.id == id) return s.name;
  return id;
}

}  // namespace

void ServiceBackend::sample_memory() {
  auto bytes = own_memory_bytes();
  std::lock_guard lock(status_mu_);
  status_.sampled_memory = bytes;
}

// A run that ended since the last look yields one finished job; the first
// look only records the runs that ended before.
void ServiceBackend::refresh_schedules() {
  // The poller and the event listener refresh at the same moment: a list
  // read before a run ended, stored after one read since, would bring the
  // old mark back and announce the run a second time.
  std::lock_guard lock(marks_mu_);
  (void)service::settings::reload_if_changed(*service_);
  auto settings = service::settings::snapshot(*service_);
  std::map<std::string, core::DateTime> marks;
  for (const auto& s : settings.schedules)
    if (s.last_result && s.last_result->finished_at) marks[s.id] = *s.last_result->finished_at;
  std::vector<ScheduleRow> rows;
  for (const auto& s : settings.schedules) rows.push_back(schedule_row(*service_, s));
  if (schedule_marks_ && !settings.schedules.empty()) {
    for (const auto& s : settings.schedules) {
      auto now = marks.find(s.id);
      if (now == marks.end()) continue;
      auto before = schedule_marks_->find(s.id);
      if (before != schedule_marks_->end() && before->second == now->second) continue;
      bool regression = s.last_result->changes && s.last_result->changes->regression;
      push_finished_job(finished::Schedule{s.name, s.last_result->ok.value_or(false), regression});
    }
  }
  schedule_marks_ = std::move(marks);
  std::lock_guard rows_lock(schedules_mu_);
  schedule_rows_ = std::move(rows);
}

void ServiceBackend::handle_service_event(const service::ServiceEvent& event) {
  if (const auto* progress = std::get_if<service::event::Mirror>(&event)) {
    note_download_progress(*progress);
  } else if (const auto* mirror = std::get_if<service::event::MirrorFinished>(&event)) {
    {
      std::lock_guard lock(download_progress_mu_);
      download_progress_.erase(mirror->job_id);
    }
    const auto& job = mirror->job;
    std::string site = job.options.urls.empty() ? std::string() : job.options.urls.front();
    std::uint64_t files = job.progress.files;
    // A completed job that saved nothing failed, as its row shows.
    const bool empty = job.status == core::MirrorJobStatus::Completed && service::mirror::mirrored_nothing(job);
    bool ok = job.status == core::MirrorJobStatus::Completed && !empty;
    if (job.status == core::MirrorJobStatus::Failed || empty) {
      auto why = empty ? nothing_saved_reason(job) : job.error;
      push_notice(1, why ? desktop::i18n::translate_key("app.notice.download_failed_reason", std::nullopt,
                                                        {{"site", site}, {"err", *why}})
                         : desktop::i18n::translate_key("app.notice.download_failed", std::nullopt,
                                                        {{"site", site}}));
    } else if (ok) {
      push_notice(0, desktop::i18n::translate_with_args("app.notice.download_finished", files,
                                                        {{"site", site}, {"n", desktop::i18n::format_count(files)}}));
    } else {
      return;
    }
    // A schedule's download is announced by the schedule's own record.
    auto settings = service::settings::snapshot(*service_);
    for (const auto& s : settings.schedules)
      if (s.last_result && s.last_result->mirror_job == mirror->job_id) return;
    push_finished_job(finished::Download{site, files, ok});
  } else if (const auto* closed = std::get_if<service::event::CrawlClosed>(&event)) {
    forget_if_closed_elsewhere(closed->crawl_id);
  } else if (const auto* started = std::get_if<service::event::ScheduleStarted>(&event)) {
    auto name = schedule_name(service::settings::snapshot(*service_), started->schedule_id);
    push_notice(0, desktop::i18n::translate_key("app.notice.schedule_started", std::nullopt, {{"name", name}}));
    refresh_schedules();
  } else if (const auto* ended = std::get_if<service::event::ScheduleFinished>(&event)) {
    auto name = schedule_name(service::settings::snapshot(*service_), ended->schedule_id);
    std::string key = "app.notice.schedule_finished", english = "%{name} finished.";
    if (!ended->ok) {
      key = "app.notice.schedule_failed";
      english = "%{name} failed. Open Scheduler for the details.";
    } else if (ended->changes && ended->changes->regression) {
      key = "app.notice.schedule_regression";
      english = "%{name} finished with a regression. Compare it with the previous run.";
    }
    push_notice(ended->ok ? 0 : 1, desktop::i18n::translate_key(key, english, {{"name", name}}));
    refresh_schedules();
  }
}

asio::awaitable<void> ServiceBackend::forward_service_events(
    std::weak_ptr<ServiceBackend> weak, core::async::BroadcastReceiver<service::ServiceEvent> events) {
  for (;;) {
    auto event = co_await events.recv();
    auto self = weak.lock();
    if (!self) co_return;
    if (!event) {
      if (event.error().status == core::async::RecvStatus::Lagged) continue;
      co_return;
    }
    self->handle_service_event(*event);
  }
}

}  // namespace brinvalk::backend
