#pragma once
// The plugin host at service start and the plugin switches: settings'
// disabled_plugins has the last word over plugin-state/plugins.json.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::plugins {

using brinvalk::plugins::PluginHost;
using brinvalk::plugins::PluginInfo;

// The limits every plugin runs under.
brinvalk::plugins::PluginLimits service_limits();

void load_plugin_state(PluginHost& host, const std::filesystem::path& state_folder);
// Fails only when the folder cannot be listed; each bad script is logged.
Status load_plugin_folder(PluginHost& host, const std::filesystem::path& folder);
void sync_disabled_plugins(Service& service);
// NotFound for "plugin '<id>' is not loaded"; a settings write failure is returned.
Status enable_plugin(Service& service, const std::string& id);
Status disable_plugin(Service& service, const std::string& id);
std::vector<PluginInfo> list_plugins(const Service& service);

// Writes the built-in plugin scripts into a plugins folder just made.
void install_builtin_plugins(const std::filesystem::path& folder);

ServiceError from_plugin_error(const brinvalk::plugins::PluginError& e);

struct ReloadReportText {
  std::vector<PluginInfo> loaded;
  std::vector<std::pair<std::string, std::string>> failed;  // script path, error
  std::vector<std::string> removed;
};
ReloadReportText reload_report_text(brinvalk::plugins::ReloadReport report);

}  // namespace brinvalk::service::plugins
