/*
 * Switches plugins on and off and keeps two records in step: the running plugin host and the
 * disabled_plugins list in the settings. A switch by id goes to the host first and into the
 * settings once the host has taken it, while sync_disabled_plugins works the other way and applies
 * the list to the host. Host errors are turned into ServiceError on the way out.
 */
#include <spdlog/spdlog.h>

#include "brinvalk/service/plugins.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::service::plugins {

brinvalk::plugins::PluginLimits service_limits() { return {}; }

void load_plugin_state(PluginHost& host, const std::filesystem::path& state_folder) { host.load_registry(state_folder); }

Status load_plugin_folder(PluginHost& host, const std::filesystem::path& folder) {
  auto r = host.load_folder(folder);
  if (!r) return unexpected(from_plugin_error(r.error()));
  return {};
}

void sync_disabled_plugins(Service& service) {
  if (!service.plugins) return;
  std::vector<std::string> disabled;
  {
    // The list is copied under a shared lock that ends with this block, so settings_mu is not held
    // while the host is called below.
    std::shared_lock lock(service.settings_mu);
    disabled = service.settings.disabled_plugins;
  }
  for (const auto& info : service.plugins->list_plugins()) {
    bool off = std::find(disabled.begin(), disabled.end(), info.id) != disabled.end();
    // The list holds what the user switched off; a plugin the host switched
    // off after repeated failures stays off until the user switches it on,
    // not whenever another plugin's switch changes the list.
    if (!off && !info.enabled && info.disabled_reason) continue;
    (void)service.plugins->set_plugin_enabled(info.id, !off);
  }
}

// NotLoaded becomes NotFound, so that a caller can tell an unknown plugin id from a plugin that
// went wrong; every other kind becomes Plugin.
ServiceError from_plugin_error(const brinvalk::plugins::PluginError& e) {
  return ServiceError::make(
      e.kind == brinvalk::plugins::PluginError::Kind::NotLoaded ? ServiceErrorKind::NotFound : ServiceErrorKind::Plugin,
      e.message);
}

namespace {

Status switch_plugin(Service& service, const std::string& id, bool on) {
  if (!service.plugins) return unexpected(from_plugin_error(brinvalk::plugins::PluginError::not_loaded(id)));
  // The host comes first: an id that it refuses returns here and never reaches the saved list.
  if (auto ok = service.plugins->set_plugin_enabled(id, on); !ok) return unexpected(from_plugin_error(ok.error()));
  auto saved = settings::update_settings(service, [&](core::Settings& s) {
    auto& list = s.disabled_plugins;
    // Repeating a switch changes nothing: enabling erases every copy of the id, and disabling adds
    // it only when it is absent, so a list of "a" is still just "a" after "a" is disabled again.
    if (on)
      std::erase(list, id);
    else if (std::find(list.begin(), list.end(), id) == list.end())
      list.push_back(id);
  });
  if (!saved) return unexpected(saved.error());
  return {};
}

}  // namespace

Status enable_plugin(Service& service, const std::string& id) { return switch_plugin(service, id, true); }
Status disable_plugin(Service& service, const std::string& id) { return switch_plugin(service, id, false); }

std::vector<PluginInfo> list_plugins(const Service& service) {
  return service.plugins ? service.plugins->list_plugins() : std::vector<PluginInfo>{};
}

ReloadReportText reload_report_text(brinvalk::plugins::ReloadReport report) {
  ReloadReportText out{std::move(report.loaded), {}, std::move(report.removed)};
  for (auto& [path, error] : report.failed) out.failed.emplace_back(path.string(), std::move(error.message));
  return out;
}

}  // namespace brinvalk::service::plugins
