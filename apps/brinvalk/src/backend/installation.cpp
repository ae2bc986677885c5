// The parts of the installation the settings and plugins screens manage:
// plugin scripts, the managed Chromium, and the background service that runs
// schedules while the window is closed.
#include <algorithm>

#include "backend/path_texts.hpp"
#include "backend/row_builders.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/service/background.hpp"
#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/scheduler_lock.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

using service::OpenCrawlHandle;

// ---- Plugins ------------------------------------------------------------------------

std::vector<PluginRow> ServiceBackend::list_plugins() {
  std::vector<PluginRow> rows;
  for (auto& p : service::plugins::list_plugins(*service_)) {
    PluginRow r{p.id, p.name, p.version, p.description, p.hooks, p.author, p.tab_title, std::nullopt, p.enabled};
    // The reason for being disabled wins over the last error in the stats. An enabled plugin can
    // therefore still show a problem, and with neither set the field stays empty.
    r.problem = p.disabled_reason ? p.disabled_reason : p.stats.last_error;
    rows.push_back(std::move(r));
  }
  return rows;
}

void ServiceBackend::set_plugin_enabled(std::string id, bool enabled) {
  auto done = enabled ? service::plugins::enable_plugin(*service_, id) : service::plugins::disable_plugin(*service_, id);
  // Nothing is returned to the caller, so this notice is the only sign that the switch failed.
  if (!done) push_notice(1, done.error().message);
}

std::string ServiceBackend::reload_plugins() {
  // With no plugin host the answer reads the same as a reload that loaded 0 plugins.
  if (!service_->plugins) return desktop::i18n::translate_with_args("backend.plugins.loaded", 0);
  auto report = service::plugins::reload_report_text(service_->plugins->reload_plugins());
  // The sync comes after the reload, and the report is already built by then, so the counts below
  // are those of the reload itself.
  service::plugins::sync_disabled_plugins(*service_);
  auto text = desktop::i18n::translate_with_args("backend.plugins.loaded", report.loaded.size());
  if (!report.removed.empty())
    text += desktop::i18n::translate_with_args("backend.plugins.and_removed", report.removed.size());
  // Each file that failed gets its own line under the summary: two failures add two lines.
  for (const auto& [file, error] : report.failed) text += "\n" + file + ": " + error;
  return text;
}

Expected<PluginTab> ServiceBackend::plugin_tab(std::string plugin_id) {
  auto svc = service_;
  // The lambda holds its own copies of the service pointer and the id, so it does not depend on
  // this object.
  auto tab = on_open_crawl([svc, plugin_id](OpenCrawlHandle& c) -> service::Result<PluginTab> {
    if (!svc->plugins) return tl::unexpected(service::ServiceError::not_found("plugin '" + plugin_id + "' is not loaded"));
    auto data = svc->plugins->run_on_tab_activate(plugin_id, *c.store);
    if (!data) return tl::unexpected(service::plugins::from_plugin_error(data.error()));
    return PluginTab{std::move(data->headers), plugin_rows_to_text(data->rows)};
  });
  if (!tab) return tl::unexpected(tab.error().text());
  return std::move(*tab);
}

std::string ServiceBackend::plugins_dir() { return path_text(service_->data_dir() / "plugins"); }

// ---- Chromium ------------------------------------------------------------------------

ChromiumState ServiceBackend::chromium_status() {
  // Both values are copied under the lock and used after it, so the service query below does not
  // run with the mutex held.
  std::optional<service::ChromiumStatus> status;
  std::optional<std::string> last_error;
  {
    std::lock_guard lock(chromium_mu_);
    status = chromium_.status;
    last_error = chromium_.last_error;
  }
  if (!status) status = service::chromium::status(*service_);
  // Installing is tested before installed, so progress shows even when a Chromium is already
  // there.
  if (status->installing) {
    std::uint8_t percent = 0;
    // An unknown or zero total leaves the percentage at 0 and avoids a division by zero.
    if (status->progress && status->progress->total && *status->progress->total != 0) {
      // 50 of 200 gives 0.25 and so 25; 1 of 3 is cut down to 33. The cap holds the share at 100
      // when more than the total has arrived.
      float share = std::min(static_cast<float>(status->progress->done) / static_cast<float>(*status->progress->total), 1.0f);
      percent = static_cast<std::uint8_t>(std::clamp(share * 100.0f, 0.0f, 255.0f));
    }
    return chromium::Installing{percent};
  }
  if (status->installed) {
    auto path = status->executable ? *status->executable : status->install_dir;
    return chromium::Installed{status->version.value_or(""), path_text(path)};
  }
  // An error from a failed install is reported only when no install runs and nothing is installed.
  if (last_error) return chromium::Failed{*last_error};
  return chromium::NotInstalled{};
}

void ServiceBackend::refresh_chromium_if_due() {
  using namespace std::chrono_literals;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(chromium_mu_);
    auto age = now - chromium_.taken;
    bool busy = chromium_.status && chromium_.status->installing;
    // A snapshot lasts 5 s, but only 400 ms while an install runs: one that is 1 s old is kept
    // when idle and renewed when busy. Without a snapshot the service is queried.
    if (chromium_.status && age < 5s && !(busy && age >= 400ms)) return;
  }
  auto fresh = service::chromium::status(*service_);
  std::lock_guard lock(chromium_mu_);
  chromium_.status = std::move(fresh);
  chromium_.taken = now;
}

void ServiceBackend::install_chromium() {
  // The exchange sets the flag and reads its old value in one step, so two calls at once cannot
  // both start an install.
  if (chromium_install_running_.exchange(true)) {
    push_notice(1, desktop::i18n::translate_key("app.notice.chromium_busy"));
    return;
  }
  {
    std::lock_guard lock(chromium_mu_);
    chromium_.last_error.reset();
    // Marking the cached snapshot makes the screen show the install at once and puts the refresh
    // on its 400 ms pace.
    if (chromium_.status) chromium_.status->installing = true;
  }
  // The pointers are parameters and not captures: a coroutine keeps its parameters in its frame,
  // while captures would die with the lambda when this method returns. The shared pointer keeps
  // the service alive during the install; the weak one does not hold the backend.
  auto task = [](std::weak_ptr<ServiceBackend> weak, std::shared_ptr<service::Service> svc) -> boost::asio::awaitable<void> {
    auto installed = co_await service::chromium::install_managed(*svc, std::nullopt, std::nullopt);
    auto self = weak.lock();
    // If the backend is gone by now, the result is dropped without a notice.
    if (!self) co_return;
    self->chromium_install_running_ = false;
    if (installed) {
      self->push_notice(0, desktop::i18n::translate_key("app.notice.chromium_ready"));
      self->push_finished_job(finished::Chromium{"", true});
    } else {
      auto error = service_error_text(installed.error());
      {
        std::lock_guard lock(self->chromium_mu_);
        self->chromium_.last_error = error;
        // Dropping the snapshot also drops its installing mark, so the next status call asks the
        // service again.
        self->chromium_.status.reset();
      }
      self->push_notice(1, desktop::i18n::translate_key("app.notice.chromium_failed", std::nullopt, {{"err", error}}));
      self->push_finished_job(finished::Chromium{error, false});
    }
  };
  handle_.spawn(task(weak_from_this(), service_));
}

std::optional<std::string> ServiceBackend::system_chrome_path() {
  auto status = service::chromium::status(*service_);
  if (!status.system_chrome) return std::nullopt;
  return path_text(*status.system_chrome);
}

// ---- Background service ---------------------------------------------------------------

namespace {

Expected<BackgroundServiceStatus> status_view(const service::Result<service::background::BackgroundServiceStatus>& s) {
  if (!s) return tl::unexpected(service_error_text(s.error()));
  return BackgroundServiceStatus{path_text(s->program), s->registered_in, path_text(s->log_file), s->installed,
                                 s->running, false};
}

}  // namespace

Expected<BackgroundServiceStatus> ServiceBackend::background_service_status() {
  return status_view(service::background::service_status(*service_));
}

Expected<BackgroundServiceStatus> ServiceBackend::install_background_service() {
  auto status = service::background::enable_background_service(*service_);
  // The lock changes hands only once enabling has succeeded; on failure it is left alone and the
  // error is returned as text.
  if (status) service::scheduler::hand_over_lock(*service_, true);
  return status_view(status);
}

Expected<BackgroundServiceStatus> ServiceBackend::uninstall_background_service() {
  auto status = service::background::disable_background_service(*service_);
  if (status) service::scheduler::hand_over_lock(*service_, false);
  return status_view(status);
}

}  // namespace brinvalk::backend
