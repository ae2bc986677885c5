#pragma once
// The one owner of every loaded plugin: loads the scripts of the plugin
// folders, keeps the disabled set in plugin-state/plugins.json, gives each
// plugin id its context, lists plugins and their columns, and runs hooks.
// The table lock is never held while a script runs.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/plugins/analysis_gate.hpp"
#include "brinvalk/plugins/runtime.hpp"

namespace brinvalk::plugins {

struct PluginInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::optional<std::string> tab_title;
  std::vector<ColumnSpec> columns;
  std::vector<SettingSpec> settings;
  core::json::Value::Object settings_values;
  std::vector<std::string> hooks;
  bool enabled = true;
  std::optional<std::string> path;
  PluginStats stats;
  std::optional<std::string> disabled_reason;
};

// The JSON form the command line and MCP list (keys in PluginInfo order,
// disabled_reason inside stats).
core::json::Value plugin_info_to_json(const PluginInfo& info);

struct PluginColumn {
  std::string plugin_id;
  std::string column_id;
  std::string label;
  ColumnType type = ColumnType::Text;
};

struct ReloadReport {
  std::vector<PluginInfo> loaded;
  std::vector<std::pair<std::filesystem::path, PluginError>> failed;
  std::vector<std::string> removed;
};

struct PageHookOutcome {
  std::string plugin_id;
  std::string url;
  ColumnValues columns;
  std::vector<PluginIssue> issues;
  std::optional<std::string> error;
};

struct CrawlHookOutcome {
  std::string plugin_id;
  std::vector<PluginIssue> issues;
  std::optional<std::string> error;
};

class PluginHost {
 public:
  static constexpr std::size_t kRecentFailures = 1000;

  explicit PluginHost(PluginLimits limits) : limits_(limits) {}
  // Saves every plugin's state.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const PluginLimits& limits() const { return limits_; }

  void load_registry(const std::filesystem::path& state_folder);
  std::optional<std::filesystem::path> state_folder() const;
  tl::expected<std::pair<std::vector<PluginInfo>, std::vector<std::pair<std::filesystem::path, PluginError>>>,
               PluginError>
  load_folder(const std::filesystem::path& folder);
  tl::expected<PluginInfo, PluginError> load_script_file(const std::filesystem::path& path);
  tl::expected<PluginInfo, PluginError> install_plugin(const std::string& text,
                                                       const std::optional<std::filesystem::path>& path,
                                                       const std::optional<FileTime>& modified);
  ReloadReport reload_plugins();
  tl::expected<void, PluginError> set_plugin_enabled(std::string_view id, bool enabled);
  tl::expected<std::shared_ptr<LoadedPlugin>, PluginError> get_plugin(std::string_view id) const;
  std::vector<PluginInfo> list_plugins() const;
  std::vector<PluginColumn> active_plugin_columns() const;
  tl::expected<void, PluginError> unload_plugin(std::string_view id);
  static tl::expected<std::vector<std::filesystem::path>, PluginError> list_script_files(
      const std::filesystem::path& folder);
  // The context of the plugin loaded under the id when `source` is its script
  // (a reload), else a new one: a second script claiming the id is refused
  // and must leave the loaded plugin's settings values as they are.
  std::shared_ptr<PluginContext> prepare_context(const std::string& id, const Manifest& manifest,
                                                 const std::optional<std::filesystem::path>& source);
  void save_all_states();
  void record_hook_failure(HookFailure failure);
  std::vector<HookFailure> recent_failures() const;
  std::set<std::string> disabled_set() const;

  // True when some enabled plugin defines on_page (the page needs no hook otherwise).
  bool has_page_hooks() const;
  std::vector<PageHookOutcome> run_on_page(const core::PageRecord& page);
  // With a gate, the hooks run beside the post-crawl analysis, which opens it
  // when done (analysis_gate.hpp).
  std::vector<CrawlHookOutcome> run_on_crawl_complete(SiteSource& site, const AnalysisGate* gate = nullptr);
  tl::expected<PluginTabData, PluginError> run_on_tab_activate(std::string_view id, SiteSource& site);

 private:
  using Entry = std::pair<std::string, std::shared_ptr<LoadedPlugin>>;
  std::vector<std::shared_ptr<LoadedPlugin>> selected(std::string_view hook) const;
  PluginInfo info_of(const LoadedPlugin& p) const;
  void write_registry();

  PluginLimits limits_;
  mutable std::shared_mutex state_folder_mu_;
  std::optional<std::filesystem::path> state_folder_;
  mutable std::shared_mutex table_mu_;
  std::vector<Entry> table_;  // in first-insertion order
  std::mutex folders_mu_;
  std::vector<std::filesystem::path> folders_;
  std::mutex failed_mu_;
  std::map<std::filesystem::path, FileTime> failed_loads_;
  mutable std::mutex disabled_mu_;
  std::set<std::string> disabled_;
  mutable std::mutex failures_mu_;
  std::deque<HookFailure> failures_;
};

// The script extension.
inline constexpr std::string_view kScriptExtension = "lua";

}  // namespace brinvalk::plugins
