#pragma once
// The browser that rendering crawls, mirror jobs and schedules use: the
// managed Chromium folder, its status, and the install for a machine with no
// browser.
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/chromium/download.hpp"
#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/seams.hpp"

namespace brinvalk::service {

class Service;

struct ChromiumStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> target_version;
  std::optional<std::filesystem::path> executable;
  std::filesystem::path install_dir;
  std::optional<std::filesystem::path> system_chrome;
  bool platform_unsupported = false;
  bool installing = false;
  std::optional<render::InstallProgress> progress;
  bool operator==(const ChromiumStatus&) const = default;
};

namespace chromium {

// The settings' chromium_dir, else "chromium" in the data directory.
std::filesystem::path managed_dir(const Service& service);
// The manager for that folder, with the download proxy when one is given
// (and the test hooks of the service's seams).
Result<render::ChromiumManager> manager(const Service& service, const std::optional<std::string>& proxy);
ChromiumStatus status(const Service& service);

// The managed executable, installing it first when missing (one install at
// a time, across processes too).
boost::asio::awaitable<Result<std::filesystem::path>> install_managed(Service& service,
                                                                      std::optional<std::string> proxy,
                                                                      std::optional<CrawlEventSender> crawl_events);
// The browser BRINVALK_CHROME names, else the managed build when installed,
// else a system browser, else install_managed.
boost::asio::awaitable<Result<std::filesystem::path>> ensure_installed(Service& service,
                                                                       std::optional<std::string> proxy,
                                                                       std::optional<CrawlEventSender> crawl_events);

// "Chromium <phase>: <percent>%" or "Chromium <phase>".
std::string progress_line(const render::InstallProgress& progress);

}  // namespace chromium

// The service's ChromiumManager seam for both programs.
class ManagedChromium final : public ChromiumManager {
 public:
  boost::asio::awaitable<Result<std::filesystem::path>> ensure_installed(
      Service& service, std::optional<std::string> proxy, std::optional<CrawlEventSender> progress) override {
    return chromium::ensure_installed(service, std::move(proxy), std::move(progress));
  }
};

}  // namespace brinvalk::service

BRINVALK_JSON_RECORD(brinvalk::service::ChromiumStatus)
