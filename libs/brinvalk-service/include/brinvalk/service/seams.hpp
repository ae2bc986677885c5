#pragma once
// What later subsystems plug into the service: the per-crawl plugin data
// store, the Chromium manager and the page renderer. The default plugin data
// is the plugin database; the others render nothing.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/async/broadcast.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/crawler/events.hpp"
#include "brinvalk/crawler/seams.hpp"
#include "brinvalk/fetch/client.hpp"
#include "brinvalk/mirror/engine.hpp"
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

// The column values one plugin returned for one page: compact JSON object text.
struct PluginColumnRow {
  std::string url;
  std::string plugin_id;
  std::string data;
};

// The plugin data of one open crawl (column values and issue definitions).
class PluginData {
 public:
  virtual ~PluginData() = default;
  // Buffers one row; answers how many were pending before it.
  virtual std::size_t queue_columns(PluginColumnRow row) = 0;
  // Writes the buffered column values where every reader sees them; after a
  // failure they stay buffered.
  virtual Status flush_columns() = 0;
  // Makes the buffered values durable without yet sorting them in: for the
  // writes of a running crawl, read by nobody until a flush.
  virtual Status stage_columns() { return flush_columns(); }
  // Records a definition once per id; failures are logged.
  virtual void store_issue_def(const PluginIssueDef& def) = 0;
  // Every definition, ordered by id.
  virtual Result<std::vector<PluginIssueDef>> read_issue_defs() = 0;
  // Flushes, then the column values of one page: (plugin id, JSON object) by plugin id.
  virtual Result<std::vector<std::pair<std::string, core::json::Value>>> columns_for_url(std::string_view url) = 0;

  // Logs the outcome of a flush or stage: a failure as a warning, once until
  // a flush succeeds again, and that recovery once. A full disk fails every
  // write of a crawl alike, and one warning tells it.
  void log_flush(const Status& result);

 private:
  std::atomic<bool> failing_{false};
};

class NoPluginData final : public PluginData {
 public:
  std::size_t queue_columns(PluginColumnRow) override { return 0; }
  Status flush_columns() override { return {}; }
  void store_issue_def(const PluginIssueDef&) override {}
  Result<std::vector<PluginIssueDef>> read_issue_defs() override { return std::vector<PluginIssueDef>{}; }
  Result<std::vector<std::pair<std::string, core::json::Value>>> columns_for_url(std::string_view) override {
    return std::vector<std::pair<std::string, core::json::Value>>{};
  }
};

namespace plugin_data {
// The plugin database `<crawl file>-plugins.db` (SQLite, write-ahead log).
Result<std::shared_ptr<PluginData>> open_plugin_db(const std::filesystem::path& path);
// Rows at which the analysis flushes the buffer.
inline constexpr std::size_t kFlushRows = 500;
}  // namespace plugin_data

// Opens (creating it when missing) the plugin data at the given path: the
// crawl file's path followed by "-plugins.db".
using PluginDataOpener = std::function<Result<std::shared_ptr<PluginData>>(const std::filesystem::path&)>;

// The browser of one crawl that renders JavaScript.
class CrawlRenderer {
 public:
  virtual ~CrawlRenderer() = default;
  virtual std::shared_ptr<crawler::RenderSeam> render_seam(const core::CrawlConfig& config) = 0;
  // The user agent the browser asks for pages with; none when not known.
  virtual std::optional<std::string> user_agent() const { return std::nullopt; }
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

// What the browser of a mirror job takes from the job: its proxy and
// certificate setting, so that pages go the way downloads go, and its HTTP
// credentials with the start origins, the only ones that get them.
struct MirrorBrowserSetup {
  std::optional<std::string> proxy;
  bool ignore_https_errors = false;
  std::optional<std::pair<std::string, std::string>> basic_auth;
  std::unordered_set<std::string> credential_origins;
};

class RendererFactory {
 public:
  virtual ~RendererFactory() = default;
  virtual boost::asio::awaitable<Result<std::shared_ptr<CrawlRenderer>>> start_renderer(std::filesystem::path browser,
                                                                                       core::CrawlConfig config) = 0;
  // The browser of one mirror job that saves its pages rendered, reaching
  // them the way the job's downloads do. Start it on a runtime thread.
  virtual boost::asio::awaitable<Result<std::shared_ptr<brinvalk::mirror::engine::PageRenderer>>> start_mirror_renderer(
      std::filesystem::path browser, MirrorBrowserSetup setup) = 0;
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
    co_return unexpected(unavailable());
  }
  boost::asio::awaitable<Result<std::shared_ptr<brinvalk::mirror::engine::PageRenderer>>> start_mirror_renderer(
      std::filesystem::path, MirrorBrowserSetup) override {
    co_return unexpected(unavailable());
  }

 private:
  static ServiceError unavailable() {
    return ServiceError::make(ServiceErrorKind::Render, "JavaScript rendering is not available: no page renderer");
  }
};

struct ServiceSeams {
  PluginDataOpener plugin_data = plugin_data::open_plugin_db;
  std::shared_ptr<ChromiumManager> chromium = std::make_shared<NoChromium>();
  std::shared_ptr<RendererFactory> renderer = std::make_shared<NoRenderer>();
  // Tests only: resolver overrides and a trusted test CA for crawls (and
  // for the Chromium download).
  fetch::ClientTestHooks fetch_hooks;
  ChromiumTestHooks chromium_hooks;
  // Tests only: runs in each save of mirrors.json between its copy of the
  // job list and the write.
  std::function<void()> mirror_jobs_saving;
};

}  // namespace brinvalk::service
