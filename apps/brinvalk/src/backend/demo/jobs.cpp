// Site downloads simulated over the generated pages, the background
// service as a flag, and the sample plugins.
#include <algorithm>

#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

using namespace std::chrono_literals;

enum DownloadStatus : std::uint8_t { kRunning = 1, kFinished = 2, kCancelled = 3, kFailed = 4 };

bool http_url(std::string_view url) {
  return (url.starts_with("http://") && url.size() >= 7) || (url.starts_with("https://") && url.size() >= 8);
}

// The pointer leads into the vector, where an insert or erase can invalidate it. Use it only while
// holding the lock, and look the row up again after each release.
DownloadRow* find_download(DemoState& s, std::string_view id) {
  for (auto& row : s.downloads)
    if (row.id == id) return &row;
  return nullptr;
}

// Runs as a spawned task and finds its row by id at every step, since the row may move or vanish
// between steps. Trailing slashes are cut from the base because it replaces an origin that is
// followed by the path's own slash.
void simulate_download(const std::shared_ptr<Shared>& shp, std::uint64_t n, std::string id, std::string base) {
  Shared& sh = *shp;
  while (base.ends_with('/')) base.pop_back();
  // Between 180 and 579 files, fixed by the job number; at 60 ms each, a job takes roughly 11 to
  // 35 seconds.
  const std::uint64_t total = mix(n + kGolden) % 400 + 180;
  for (std::uint64_t e = 1; e <= total; ++e) {
    // Sleeps before taking the lock, so other calls can reach the state between steps.
    if (!sh.sleep_for(60ms)) return;
    std::string url = replace_origin(page_url_for_index(e), base);
    std::lock_guard lock(sh.mu);
    DownloadRow* row = find_download(sh.state, id);
    // This is how a cancel reaches the task: it ends at its next step without writing further
    // progress.
    if (row == nullptr || row->status == kCancelled) return;
    row->files = e;
    // Each file adds 8,000 to 97,999 bytes, the same amounts for the same job number.
    row->bytes += mix((e ^ n) + kGolden) % 90000 + 8000;
    row->percent = static_cast<float>(e) * 100.0F / static_cast<float>(total);
    row->progress = std::move(url);
  }
  std::lock_guard lock(sh.mu);
  if (DownloadRow* row = find_download(sh.state, id)) {
    row->status = kFinished;
    row->percent = 100;
    row->progress.clear();
  }
}

bool is_done(const DownloadRow& row) {
  return row.status == kFinished || row.status == kCancelled || row.status == kFailed;
}

BackgroundServiceStatus service_status(bool installed) {
  return {"/usr/bin/brinvalk-cli", "~/.config/systemd/user/brinvalk-scheduler.service",
          std::string(kDataDirText) + "/logs/scheduler.log", installed, installed, false};
}

}  // namespace

// Every URL must pass the scheme check, and an empty list gets the same error, but the row and the
// simulation use only the first URL.
Expected<std::string> DemoBackend::start_download(MirrorOptions options) {
  if (options.urls.empty() || !std::all_of(options.urls.begin(), options.urls.end(), http_url))
    return tl::unexpected(desktop::i18n::translate_key("backend.error.url_scheme",
                                                       "The URL must start with http:// or https://"));
  // The number names the job and also seeds its file count and sizes. It is drawn atomically, so
  // two starts cannot share an id.
  const std::uint64_t n = shared_->next_id.fetch_add(1);
  std::string id = "job-" + std::to_string(n);
  {
    std::lock_guard lock(shared_->mu);
    DownloadRow row;
    row.id = id;
    row.site = options.urls.front();
    row.output = options.directory_prefix.string();
    row.status = kRunning;
    // Newest first. The row has to be in the list before the task is spawned, because the task
    // quits when it cannot find it.
    shared_->state.downloads.insert(shared_->state.downloads.begin(), std::move(row));
  }
  spawn([sh = shared_, n, id, url = options.urls.front()] { simulate_download(sh, n, id, url); });
  return id;
}

void DemoBackend::cancel_download(std::string id) {
  std::lock_guard lock(shared_->mu);
  // Only a running job changes, so a finished one keeps its status. The row stays listed until it
  // is deleted or cleared.
  if (DownloadRow* row = find_download(shared_->state, id); row && row->status == kRunning) row->status = kCancelled;
}

std::vector<DownloadRow> DemoBackend::download_rows() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.downloads;
}

void DemoBackend::delete_download(std::string id) {
  std::lock_guard lock(shared_->mu);
  // A running job is left alone; it has to be cancelled before it can be deleted.
  std::erase_if(shared_->state.downloads, [&](const DownloadRow& r) { return r.id == id && is_done(r); });
}

void DemoBackend::clear_finished_downloads() {
  std::lock_guard lock(shared_->mu);
  std::erase_if(shared_->state.downloads, is_done);
}

Expected<BackgroundServiceStatus> DemoBackend::background_service_status() {
  // The flag is an atomic outside the mutex-guarded state, so the service calls take no lock.
  return service_status(shared_->service_installed.load());
}

Expected<BackgroundServiceStatus> DemoBackend::install_background_service() {
  shared_->service_installed = true;
  return service_status(true);
}

Expected<BackgroundServiceStatus> DemoBackend::uninstall_background_service() {
  shared_->service_installed = false;
  return service_status(false);
}

std::vector<PluginRow> DemoBackend::list_plugins() {
  std::lock_guard lock(shared_->mu);
  return shared_->state.plugins;
}

// An unknown id changes nothing.
void DemoBackend::set_plugin_enabled(std::string id, bool enabled) {
  std::lock_guard lock(shared_->mu);
  for (auto& p : shared_->state.plugins)
    if (p.id == id) {
      p.enabled = enabled;
      return;
    }
}

std::string DemoBackend::reload_plugins() { return "Demo plugins reloaded"; }

Expected<PluginTab> DemoBackend::plugin_tab(std::string) {
  return tl::unexpected(std::string("The demo backend has no plugin tabs"));
}

std::string DemoBackend::plugins_dir() { return std::string(kDataDirText) + "/plugins"; }

}  // namespace brinvalk::backend::demo
