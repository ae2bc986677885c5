#include "brinvalk/service/reset.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "brinvalk/core/async/runtime.hpp"

#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/mirror_jobs.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service::settings {

Status reset_to_defaults(Service& service) {
  auto written = update_settings(service, [](core::Settings& s) { s = core::default_settings(); });
  if (!written) return unexpected(written.error());
  return {};
}

}  // namespace brinvalk::service::settings

namespace brinvalk::service::reset {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::string_view kFiles[] = {"export_presets.json", "mirrors.json", "gui-settings.json"};
constexpr std::string_view kFolders[] = {"exports", "mirrors", "logs", "plugin-state"};

bool download_running(Service& service) {
  std::lock_guard lock(service.mirror_jobs_mu);
  return std::any_of(service.mirror_jobs.begin(), service.mirror_jobs.end(),
                     [](const core::MirrorJob& j) { return j.status == core::MirrorJobStatus::Running; });
}

// Only files of the data directory's own crawls folder are the reset's to
// delete; a crawl opened from elsewhere is the user's file.
bool in_crawls_folder(const fs::path& crawls, const fs::path& file) {
  std::error_code ec;
  auto parent = fs::weakly_canonical(file, ec).parent_path();
  if (ec) return false;
  return parent == crawls;
}

}  // namespace

asio::awaitable<Status> factory_reset(std::shared_ptr<Service> service) {
  if (download_running(*service))
    co_return unexpected(ServiceError::conflict("a website download is still running: stop it before resetting"));
  // Its folder may be among those removed, and its record would come back.
  if (auto folder = mirror::running_elsewhere(*service))
    co_return unexpected(ServiceError::conflict(fmt::format(
        "a website download into {} is still running in another program: stop it there before resetting",
        folder->string())));

  const fs::path dir = service->data_dir();
  std::error_code ec;
  fs::path crawls_dir = fs::weakly_canonical(dir / "crawls", ec);
  if (ec) crawls_dir = dir / "crawls";
  auto listed = co_await crawls::list_crawls(service);
  if (!listed) co_return unexpected(listed.error());
  std::vector<fs::path> to_delete;
  std::vector<std::string> to_close;
  for (const auto& entry : *listed) {
    if (in_crawls_folder(crawls_dir, entry.path)) {
      // Another program's file named like a crawl is listed as damaged; it
      // is not the reset's to delete, and refusing it must not stop the reset
      // halfway with the crawls before it gone.
      if (entry.damaged && !crawls::is_crawl_file(entry.path)) continue;
      to_delete.push_back(entry.path);
    } else if (entry.id) {
      to_close.push_back(*entry.id);
    }
  }
  // Nor must a crawl in use: one that a run or another program holds is
  // told before the first file goes.
  auto check = [service, to_delete, to_close]() -> Status {
    for (const auto& path : to_delete)
      if (auto free = crawls::check_not_in_use(*service, path); !free) return free;
    for (const auto& id : to_close)
      if (auto crawl = crawls::get_open_crawl(*service, id))
        if (auto idle = crawls::refuse_running_crawl(**crawl); !idle) return idle;
    return {};
  };
  if (auto free = job_result(co_await core::async::run_blocking(std::move(check))); !free) co_return free;
  for (const auto& path : to_delete)
    if (auto ok = co_await crawls::delete_crawl(service, path); !ok) co_return ok;
  for (const auto& id : to_close)
    if (auto ok = co_await crawls::close_crawl(service, id); !ok) co_return unexpected(ok.error());

  auto profiles = settings::list_profiles(*service);
  if (!profiles) co_return unexpected(profiles.error());
  for (const auto& p : *profiles) {
    if (p.builtin) continue;
    if (auto ok = settings::delete_profile(*service, p.name); !ok) co_return ok;
  }
  // Saved overrides of the built-in profiles; a name without one is refused.
  for (const auto& name : settings::builtin_profile_names()) (void)settings::delete_profile(*service, name);

  for (auto name : kFiles)
    if (auto ok = remove_file_if_present(dir / name); !ok) co_return ok;
  for (auto name : kFolders)
    if (auto ok = remove_dir_if_present(dir / name); !ok) co_return ok;
  {
    std::lock_guard lock(service->mirror_jobs_mu);
    service->mirror_jobs.clear();
  }
  co_return settings::reset_to_defaults(*service);
}

}  // namespace brinvalk::service::reset
