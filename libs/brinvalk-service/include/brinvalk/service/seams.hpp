#pragma once
// What later subsystems plug into the service: the per-crawl plugin data
// store, the Chromium manager and the page renderer. The defaults keep
// nothing and render nothing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {

// A finding that a plugin declared for a crawl.
struct PluginIssueDef {
  std::string id;
  std::string plugin_id;
  analysis::FilterKind kind = analysis::FilterKind::Error;
  analysis::FilterPriority priority = analysis::FilterPriority::Low;
  std::string description;
  std::string fix;
  bool operator==(const PluginIssueDef&) const = default;
};

// The plugin data of one open crawl (column values and issue definitions).
class PluginData {
 public:
  virtual ~PluginData() = default;
  // Writes the buffered column values.
  virtual Status flush_columns() = 0;
  // Every definition, ordered by id.
  virtual Result<std::vector<PluginIssueDef>> read_issue_defs() = 0;
};

class NoPluginData final : public PluginData {
 public:
  Status flush_columns() override { return {}; }
  Result<std::vector<PluginIssueDef>> read_issue_defs() override { return std::vector<PluginIssueDef>{}; }
};

// Opens (creating it when missing) the plugin data at the given path: the
// crawl file's path followed by "-plugins.db".
using PluginDataOpener = std::function<Result<std::shared_ptr<PluginData>>(const std::filesystem::path&)>;

// The browser of one crawl that renders JavaScript.
class CrawlRenderer {
 public:
  virtual ~CrawlRenderer() = default;
  virtual std::shared_ptr<crawler::RenderSeam> render_seam(const core::CrawlConfig& config) = 0;
  // Completes when the browser's process has ended.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

using CrawlEventSender = core::async::BroadcastSender<crawler::CrawlEvent>;

class Service;

// Finds the browser to render with, downloading the managed Chromium when
// needed; download progress goes to the crawl's listeners when a sender is
// given.
class ChromiumManager {
 public:
  virtual ~ChromiumManager() = default;
  virtual boost::asio::awaitable<Result<std::filesystem::path>> ensure_installed(
      Service& service, std::optional<std::string> proxy, std::optional<CrawlEventSender> progress) = 0;
};

// Tests only: where the managed build is downloaded from, whether the
// pinned size and digests apply, the pause unit between attempts, and the
// fixed paths of the system browser search.
struct ChromiumTestHooks {
  std::optional<std::string> base_url;
  bool unpinned = false;
  std::optional<std::chrono::milliseconds> retry_pause;
  std::optional<std::vector<std::filesystem::path>> fixed_browser_paths;
};

class RendererFactory {
 public:
  virtual ~RendererFactory() = default;
  virtual boost::asio::awaitable<Result<std::shared_ptr<CrawlRenderer>>> start_renderer(std::filesystem::path browser,
                                                                                       core::CrawlConfig config) = 0;
};

// Until Chromium management exists: no browser, so a crawl that renders
// JavaScript fails to start instead of silently rendering nothing.
class NoChromium final : public ChromiumManager {
 public:
  boost::asio::awaitable<Result<std::filesystem::path>> ensure_installed(Service&, std::optional<std::string>,
                                                                         std::optional<CrawlEventSender>) override {
    co_return unexpected(ServiceError::make(ServiceErrorKind::Render,
                                            "JavaScript rendering is not available: no Chromium can be used"));
  }
};

class NoRenderer final : public RendererFactory {
 public:
  boost::asio::awaitable<Result<std::shared_ptr<CrawlRenderer>>> start_renderer(std::filesystem::path,
                                                                               core::CrawlConfig) override {
    co_return unexpected(ServiceError::make(ServiceErrorKind::Render,
                                            "JavaScript rendering is not available: no page renderer"));
  }
};

struct ServiceSeams {
  PluginDataOpener plugin_data = [](const std::filesystem::path&) -> Result<std::shared_ptr<PluginData>> {
    return std::make_shared<NoPluginData>();
  };
  std::shared_ptr<ChromiumManager> chromium = std::make_shared<NoChromium>();
  std::shared_ptr<RendererFactory> renderer = std::make_shared<NoRenderer>();
  // Tests only: resolver overrides and a trusted test CA for crawls (and
  // for the Chromium download).
  fetch::ClientTestHooks fetch_hooks;
  ChromiumTestHooks chromium_hooks;
};

}  // namespace brinvalk::service
