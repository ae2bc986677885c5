/*
 * Finds, installs and reports on the Chromium that the service uses. ensure_installed takes a
 * named browser, the managed build or a system browser, in that order, and goes on to
 * install_managed only if there is none. An install runs under a file lock and reports to a
 * ProgressForwarder, which keeps the latest progress in the service, where status reads it, and
 * sends events. The manager is built anew on each call, so a changed folder setting counts from
 * the next call.
 */
#include "brinvalk/service/chromium.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/service.hpp"

BRINVALK_JSON_DESCRIBE(brinvalk::service::ChromiumStatus) {
  using T = brinvalk::service::ChromiumStatus;
  namespace json = brinvalk::core::json;
  return json::record<T>(
      "ChromiumStatus",
      {json::field<&T::installed>("installed"), json::field<&T::version>("version"),
       json::field<&T::target_version>("target_version"), json::field<&T::executable>("executable"),
       json::field<&T::install_dir>("install_dir"), json::field<&T::system_chrome>("system_chrome"),
       json::field<&T::platform_unsupported>("platform_unsupported"), json::field<&T::installing>("installing"),
       json::field<&T::progress>("progress")});
}

namespace brinvalk::service::chromium {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using render::InstallProgress;

// Returns a copy made while the settings lock is held; a reference would still be in use after the
// lock is gone.
fs::path managed_dir(const Service& service) {
  std::shared_lock lock(service.settings_mu);
  if (service.settings.chromium_dir) return *service.settings.chromium_dir;
  return service.data_dir() / "chromium";
}

Result<render::ChromiumManager> manager(const Service& service, const std::optional<std::string>& proxy) {
  auto m = render::ChromiumManager::with_dir(managed_dir(service));
  if (!m) return unexpected(error::from_render_error(m.error().display()));
  // An empty proxy text counts as no proxy and leaves the manager's own value.
  if (proxy && !proxy->empty()) m->proxy = *proxy;
  const auto& hooks = service.seams().chromium_hooks;
  if (hooks.base_url) m->base_url = *hooks.base_url;
  // The expected size and both digests are cleared together, so that none of the built-in values
  // is left to hold a substitute download to.
  if (hooks.unpinned) {
    m->expected_size.reset();
    m->expected_md5.reset();
    m->expected_sha256.reset();
  }
  if (hooks.retry_pause) m->retry_pause = *hooks.retry_pause;
  m->extra_ca_pem = service.seams().fetch_hooks.extra_ca_pem;
  return std::move(*m);
}

namespace {

std::optional<fs::path> system_chrome(const Service& service) {
  // A list set by the hook replaces the built-in paths even when it is empty.
  const auto& fixed = service.seams().chromium_hooks.fixed_browser_paths;
  return render::chromium::find_system_chrome(fixed ? *fixed : render::chromium::fixed_browser_paths());
}

}  // namespace

ChromiumStatus status(const Service& service) {
  ChromiumStatus out;
  out.install_dir = managed_dir(service);
  out.system_chrome = system_chrome(service);
  out.installing = service.chromium_installing.load();
  {
    // Copied under the mutex because an install may be writing it from ProgressForwarder at the
    // same time.
    std::lock_guard lock(service.chromium_progress_mu);
    out.progress = service.chromium_progress;
  }
  auto m = render::ChromiumManager::with_dir(out.install_dir);
  // A manager that cannot be made is reported as an unsupported platform, not as an error. The
  // folder, the system Chrome and the progress are filled in before this, so they are still
  // returned.
  if (!m) {
    out.platform_unsupported = true;
    return out;
  }
  out.installed = render::chromium::is_installed(*m);
  out.target_version = m->version;
  if (out.installed) {
    out.version = render::chromium::installed_version(*m);
    out.executable = render::chromium::managed_executable_path(*m);
  }
  return out;
}

std::string progress_line(const InstallProgress& p) {
  std::string phase(render::phase_name(p.phase));
  // An unknown or zero total gives the phase alone, which also avoids a division by zero.
  if (!p.total || *p.total == 0) return "Chromium " + phase;
  // 50 of 200 gives 25. min holds the figure at 100 when more arrives than the total announced.
  float percent = std::min(float(p.done) / float(*p.total), 1.0f) * 100.0f;
  return fmt::format("Chromium {}: {}%", phase, std::nearbyint(percent));
}

namespace {

// Keeps the service's latest report and announces a report when its phase
// changes or its percent moves by 5 or more.
class ProgressForwarder {
 public:
  ProgressForwarder(Service& service, std::optional<CrawlEventSender> crawl_events)
      : service_(service), crawl_events_(std::move(crawl_events)) {}

  void operator()(const InstallProgress& p) {
    {
      std::lock_guard lock(service_.chromium_progress_mu);
      service_.chromium_progress = p;
    }
    // Without a total the percent is 0 throughout, so only a change of phase is announced.
    float percent = p.total && *p.total != 0 ? std::min(float(p.done) / float(*p.total), 1.0f) * 100.0f : 0.0f;
    {
      std::lock_guard lock(mu_);
      // Within one phase, after an announcement at 10, reports of 12 and 14 are held back and 15
      // goes out. The comparison is with the last announced percent, not the last report, so small
      // steps add up. Both mutexes are free again before the events are sent.
      if (last_phase_ == p.phase && std::fabs(percent - last_percent_) < 5.0f) return;
      last_phase_ = p.phase;
      last_percent_ = percent;
    }
    broadcast_event(service_, event::ChromiumProgress{p});
    if (crawl_events_)
      (void)crawl_events_->send(crawler::CrawlEvent{crawler::CrawlEvent::Log{"info", progress_line(p)}});
  }

 private:
  Service& service_;
  std::optional<CrawlEventSender> crawl_events_;
  std::mutex mu_;
  // Empty until the first report, which therefore is always announced.
  std::optional<render::InstallPhase> last_phase_;
  float last_percent_ = -100.0f;
};

// An exclusive lock on <chromium dir>/downloads/.lock, which serialises
// installs of this process and of others that share the folder.
class InstallLock {
 public:
  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  // The source is left with -1, so only the last owner closes the descriptor. Closing it is what
  // releases the lock; the file itself stays on disk.
  InstallLock(InstallLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Waits as long as another holder has the lock, so call it on a thread that may block.
  static render::RenderResult<InstallLock> take(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir / "downloads", ec);
    if (ec) return tl::unexpected(render::RenderError::cannot_create(dir / "downloads", ec));
    InstallLock lock;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy would
    // hold the lock after this one is closed.
    lock.fd_ = ::open((dir / "downloads" / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock.fd_ < 0) return tl::unexpected(render::RenderError::io(errno));
    // A signal can interrupt the wait: EINTR tries again, any other error gives up, and the
    // destructor of `lock` closes the descriptor.
    while (::flock(lock.fd_, LOCK_EX) != 0)
      if (errno != EINTR) return tl::unexpected(render::RenderError::io(errno));
    return lock;
  }

 private:
  int fd_ = -1;
};

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<fs::path>> install(Service& service, const render::ChromiumManager& m,
                                          std::optional<CrawlEventSender> crawl_events) {
  auto dir = m.dir;
  auto take = [dir] { return InstallLock::take(dir); };
  // Waiting for the lock could take as long as another install, so it is done off the coroutine's
  // own thread.
  auto locked = co_await core::async::run_blocking(std::move(take));
  // There are two layers of failure: the outer one is the job itself, the inner one is taking the
  // lock.
  if (!locked) co_return unexpected(error::from_job_failure(locked.error()));
  if (!*locked) co_return unexpected(error::from_render_error(locked->error().display()));
  InstallLock lock = std::move(**locked);
  // Checked again under the lock, since another install may have finished during the wait.
  if (render::chromium::is_installed(m)) co_return render::chromium::managed_executable_path(m);

  service.chromium_installing = true;
  // The forwarder holds a mutex and cannot be copied. Through the shared pointer, copies of the
  // callback share one forwarder and its last announced state.
  auto forwarder = std::make_shared<ProgressForwarder>(service, std::move(crawl_events));
  // Named: g++ 12 destroys a temporary among the arguments of an awaited call twice.
  render::InstallProgressFn report = [forwarder](const InstallProgress& p) { (*forwarder)(p); };
  auto installed = co_await m.ensure_installed(std::move(report));
  // The flag and the progress are reset before the result is looked at, so a failed install does
  // not go on showing as running.
  service.chromium_installing = false;
  {
    std::lock_guard guard(service.chromium_progress_mu);
    service.chromium_progress.reset();
  }
  if (!installed) co_return unexpected(error::from_render_error(installed.error().display()));
  co_return std::move(*installed);
}

}  // namespace

asio::awaitable<Result<fs::path>> install_managed(Service& service, std::optional<std::string> proxy,
                                                  std::optional<CrawlEventSender> crawl_events) {
  auto m = manager(service, proxy);
  if (!m) co_return unexpected(m.error());
  // Spares the lock when the build is already there. Unlike ensure_installed, this function takes
  // no named or system browser in its place.
  if (render::chromium::is_installed(*m)) co_return render::chromium::managed_executable_path(*m);
  co_return co_await install(service, *m, std::move(crawl_events));
}

asio::awaitable<Result<fs::path>> ensure_installed(Service& service, std::optional<std::string> proxy,
                                                   std::optional<CrawlEventSender> crawl_events) {
  // The browser the user names, the managed build or a browser of the
  // machine, as they are: the download is for a machine with none (or for
  // `chromium install`).
  if (auto named = render::chromium::named_browser()) co_return *named;
  // A manager error is passed over here, because a system browser may still do; if there is none,
  // install_managed meets the error again and returns it.
  if (auto m = manager(service, proxy); m && render::chromium::is_installed(*m))
    co_return render::chromium::managed_executable_path(*m);
  if (auto system = system_chrome(service)) co_return *system;
  co_return co_await install_managed(service, std::move(proxy), std::move(crawl_events));
}
#pragma GCC diagnostic pop

}  // namespace brinvalk::service::chromium
