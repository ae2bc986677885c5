#pragma once
// One loaded plugin script and the calls of its hooks. A hook call runs the
// script's top-level code in a fresh scope, then the hook function, under a
// time limit and an operation budget; every failure comes back as a
// HookFailure, and 20 failures in a row switch the plugin off.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/plugins/context.hpp"
#include "brinvalk/plugins/errors.hpp"
#include "brinvalk/plugins/issues.hpp"
#include "brinvalk/plugins/limits.hpp"
#include "brinvalk/plugins/manifest.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::plugins {

namespace lua {
class StatePool;
}
namespace api {
struct PageView;
}

struct FileTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const FileTime&) const = default;
};

struct PluginStats {
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  std::uint32_t consecutive_errors = 0;
  std::uint64_t total_micros = 0;
  std::optional<std::string> last_error;
};

// Column id to value, in the order the columns were set.
using ColumnValues = core::json::Value::Object;

struct PluginTabData {
  std::string plugin_id;
  std::string title;
  std::vector<std::string> headers;
  std::vector<std::vector<core::json::Value>> rows;
};

inline constexpr const char* kHookNames[] = {"on_load", "on_page", "on_crawl_complete", "on_tab_activate",
                                             "settings_changed"};

class LoadedPlugin {
 public:
  ~LoadedPlugin();
  const Manifest& manifest() const { return manifest_; }
  const std::vector<std::string>& hooks() const { return hooks_; }
  bool has_hook(std::string_view name) const;
  const std::optional<std::filesystem::path>& source_path() const { return source_path_; }
  const std::optional<FileTime>& modified() const { return modified_; }
  const PluginLimits& limits() const { return limits_; }
  const std::shared_ptr<PluginContext>& context() const { return context_; }
  bool enabled() const { return enabled_.load(); }
  PluginStats stats() const;
  std::optional<std::string> disabled_reason() const;
  // Switching on clears the reason; the counters stay.
  void set_enabled(bool on);
  // True the first time a key is given (one warning per undeclared column).
  bool warn_once(const std::string& key);
  // Lua states made so far (each serves one thread at a time).
  std::size_t state_count() const;
  // Lua memory held by the idle states.
  std::size_t state_bytes() const;

 private:
  friend struct Runner;
  friend tl::expected<std::shared_ptr<LoadedPlugin>, PluginError> load_plugin(
      const std::string&, const std::optional<std::filesystem::path>&, const PluginLimits&,
      const std::optional<FileTime>&, const std::function<std::shared_ptr<PluginContext>(const Manifest&)>&);
  LoadedPlugin() = default;

  Manifest manifest_;
  std::vector<std::string> hooks_;
  std::optional<std::filesystem::path> source_path_;
  std::optional<FileTime> modified_;
  PluginLimits limits_;
  std::shared_ptr<PluginContext> context_;
  std::unique_ptr<lua::StatePool> pool_;

  mutable std::mutex stats_mu_;
  PluginStats stats_;
  std::optional<std::string> disabled_reason_;
  std::atomic<bool> enabled_{true};

  std::mutex warned_mu_;
  std::set<std::string> warned_;
};

using ContextCallback = std::function<std::shared_ptr<PluginContext>(const Manifest&)>;

// Compiles, reads the manifest, finds the hooks, takes the context.
tl::expected<std::shared_ptr<LoadedPlugin>, PluginError> load_plugin(const std::string& text,
                                                                 const std::optional<std::filesystem::path>& path,
                                                                 const PluginLimits& limits,
                                                                 const std::optional<FileTime>& modified,
                                                                 const ContextCallback& context);

// The page and the crawl as hooks see them. The site is reached only while
// on_crawl_complete or on_tab_activate runs on this thread; a page walk also
// reads it ahead on a thread of its own, while the hook may read it too.
using SiteSource = store::StoreReadSeam;

struct PageHookResult {
  ColumnValues columns;
  std::vector<PluginIssue> issues;
};

tl::expected<void, HookFailure> call_on_load(LoadedPlugin& plugin);
tl::expected<PageHookResult, HookFailure> call_on_page(LoadedPlugin& plugin, const core::PageRecord& page);
// The same with the page's view made once for all the plugins of a page.
tl::expected<PageHookResult, HookFailure> call_on_page(LoadedPlugin& plugin, const api::PageView& page);
tl::expected<std::vector<PluginIssue>, HookFailure> call_on_crawl_complete(LoadedPlugin& plugin, SiteSource& site);
tl::expected<PluginTabData, HookFailure> call_on_tab_activate(LoadedPlugin& plugin, SiteSource& site);

// The site of the current thread's hook call, or none.
SiteSource* current_site();

}  // namespace brinvalk::plugins
