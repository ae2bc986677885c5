// The settings screen's two stores joined into one snapshot and split again
// on save, the crawl profiles, and the factory reset.
#include "backend/path_texts.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/background.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/proxy_check.hpp"
#include "brinvalk/service/reset.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

namespace {

// Modes other than Light, and other than Custom with a non-empty path, are stored as dark. The
// mode itself is not lost: the desktop settings keep it, and settings_snapshot reads it from
// there.
core::SettingsTheme service_theme(ThemeMode mode, const std::optional<std::string>& custom_path) {
  switch (mode) {
    case ThemeMode::Light:
      return core::LightTheme{};
    case ThemeMode::Custom:
      if (custom_path && !custom_path->empty()) return std::filesystem::path(*custom_path);
      return core::DarkTheme{};
    default:
      return core::DarkTheme{};
  }
}

// Saved, a proxy the fetch client cannot read refuses every crawl started
// from these settings; refused here, the save says why.
std::optional<std::string> proxy_error(const CrawlConfig& config) {
  auto ok = service::settings::check_config_proxy(config);
  if (ok) return std::nullopt;
  return desktop::i18n::translate_key("backend.error.proxy", std::nullopt, {{"err", ok.error().message}});
}

}  // namespace

SettingsSnapshot ServiceBackend::settings_snapshot() {
  // Every settings save starts from a snapshot and writes its switches back:
  // a copy older than the file would undo what another program changed there.
  (void)service::settings::reload_if_changed(*service_);
  auto settings = service::settings::snapshot(*service_);
  auto gui = gui_settings_copy();
  SettingsSnapshot s;
  s.mcp_token = settings.mcp.token.value_or("");
  // A failure to make a token leaves the field empty instead of failing the snapshot.
  if (s.mcp_token.empty())
    if (auto token = service::settings::ensure_mcp_token(*service_)) s.mcp_token = *token;
  // The desktop copy wins because it keeps the path in every mode; the service's theme holds a
  // path only while a custom theme is saved, and serves as the fallback.
  if (gui.custom_theme_path) s.custom_theme_path = gui.custom_theme_path;
  else if (const auto* custom = std::get_if<std::filesystem::path>(&settings.theme)) s.custom_theme_path = path_text(*custom);
  s.default_config = std::move(gui.default_config);
  s.data_dir = data_dir_text();
  if (settings.mcp.import_dir) s.mcp_import_dir = path_text(*settings.mcp.import_dir);
  s.mcp_port = settings.mcp.port;
  s.mcp_enabled = settings.mcp.enabled;
  s.recent_urls = std::move(gui.recent_urls);
  s.language = settings.language;
  s.cli_enabled = settings.cli.enabled;
  s.use_system_chrome = gui.use_system_chrome;
  s.autosave = gui.autosave;
  s.confirm_on_quit = gui.confirm_on_quit;
  s.theme = gui.theme;
  return s;
}

Done ServiceBackend::check_crawl_config(const CrawlConfig& config) {
  if (auto bad = proxy_error(config)) return tl::unexpected(std::move(*bad));
  return {};
}

Done ServiceBackend::save_settings(SettingsSnapshot snapshot) {
  // 1023 is refused and 1024 passes. This and the proxy check run before either store is written,
  // so a refusal leaves both as they were.
  if (snapshot.mcp_port < 1024)
    return tl::unexpected(
        desktop::i18n::translate_key("backend.error.mcp_port", "The MCP port must be between 1024 and 65535"));
  if (auto refused = check_crawl_config(snapshot.default_config); !refused) return refused;
  // Read before the save below replaces it; the notice at the end compares against it.
  const auto port_before = service::settings::snapshot(*service_).mcp.port;

  service::settings::SettingsPatch patch;
  patch.theme = service_theme(snapshot.theme, snapshot.custom_theme_path);
  // The pointer file is read back trimmed, from any working folder (the CLI,
  // the background service): record the very folder this save creates.
  if (const auto typed = core::trim_unicode_ws(snapshot.data_dir); !typed.empty()) {
    // The home prefix is expanded first, since a path still carrying it would count as relative
    // and be joined to the working folder. If no absolute path can be made, the relative one is
    // kept.
    auto dir = expand_home(typed);
    if (std::error_code ec; dir.is_relative())
      if (auto absolute = std::filesystem::absolute(dir, ec); !ec) dir = std::move(absolute);
    // Left unset when the folder is the current one, so an ordinary save asks for no change of
    // data folder.
    if (!service::background::same_dir(dir, service_->data_dir())) patch.data_dir = std::move(dir);
  }
  auto import_dir = snapshot.mcp_import_dir ? core::trim_unicode_ws(*snapshot.mcp_import_dir) : std::string_view();
  patch.mcp_import_dir = import_dir.empty() ? std::nullopt : std::optional(std::filesystem::path(std::string(import_dir)));
  patch.language = snapshot.language;
  patch.mcp_port = snapshot.mcp_port;
  patch.mcp_enabled = snapshot.mcp_enabled;
  patch.cli_enabled = snapshot.cli_enabled;
  // The service's store goes first: if it refuses, the desktop settings stay untouched in memory
  // and on disk.
  if (auto saved = service::settings::save_settings(*service_, patch); !saved)
    return tl::unexpected(service_error_text(saved.error()));

  {
    // The lock covers both the change and the write, so no other holder of gui_mu_ can slip in
    // between. The moves empty parts of the snapshot; after this block only its port is read.
    std::lock_guard lock(gui_mu_);
    gui_settings_.theme = snapshot.theme;
    gui_settings_.custom_theme_path = std::move(snapshot.custom_theme_path);
    gui_settings_.use_system_chrome = snapshot.use_system_chrome;
    gui_settings_.default_config = std::move(snapshot.default_config);
    gui_settings_.recent_urls = std::move(snapshot.recent_urls);
    gui_settings_.autosave = snapshot.autosave;
    gui_settings_.confirm_on_quit = snapshot.confirm_on_quit;
    if (auto written = save_gui_locked(); !written) return written;
  }
  // Runs after gui_mu_ is released. Saving the same port again, or a new one with the server
  // stopped, gives no notice.
  if (snapshot.mcp_port != port_before && mcp_server_status().running)
    push_notice(0, desktop::i18n::translate_key("app.notice.mcp_port_later"));
  return {};
}

std::vector<std::string> ServiceBackend::list_profiles() {
  auto profiles = service::settings::list_profiles(*service_);
  std::vector<std::string> out;
  if (profiles)
    for (const auto& p : *profiles) out.push_back(p.name);
  return out;
}

Done ServiceBackend::save_profile(std::string name, CrawlConfig config) {
  // The service refuses it too; asked first, the desktop says why in its language.
  if (auto refused = check_crawl_config(config); !refused) return refused;
  if (auto ok = service::settings::save_profile(*service_, name, config); !ok)
    return tl::unexpected(service_error_text(ok.error()));
  return {};
}

Expected<CrawlConfig> ServiceBackend::load_profile(std::string name) {
  auto config = service::settings::load_profile(*service_, name);
  if (!config) return tl::unexpected(service_error_text(config.error()));
  return std::move(*config);
}

Done ServiceBackend::delete_profile(std::string name) {
  if (auto ok = service::settings::delete_profile(*service_, name); !ok)
    return tl::unexpected(service_error_text(ok.error()));
  return {};
}

std::string ServiceBackend::data_dir_text() { return path_text(service_->data_dir()); }

std::vector<std::string> ServiceBackend::recent_urls() { return gui_settings_copy().recent_urls; }

// Only raises the shared flag and returns; it does not wait for a build to stop.
void ServiceBackend::cancel_card_build() { service_->card_job_cancel.exchange(true); }

// ---- Factory reset --------------------------------------------------------------

Done ServiceBackend::reset_settings() {
  // The exchange tests and sets in one step, so of two simultaneous calls just one goes on. The
  // guard below comes after this return: a refused call must not clear the flag of the running
  // one.
  if (reset_running_.exchange(true)) return tl::unexpected(std::string("A reset is already running."));
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{reset_running_};
  // Server and crawl are stopped before the service resets its data. The lock on the desktop
  // settings is taken only afterwards, so it is not held here during the blocking call.
  stop_mcp_server();
  close_crawl();
  if (auto reset = call(service::reset::factory_reset(service_)); !reset)
    return tl::unexpected(service_error_text(reset.error()));
  std::lock_guard lock(gui_mu_);
  // The defaults take effect in memory even if writing them fails; gui_saved_ follows only after a
  // successful write, and the caller gets the write's error.
  gui_settings_ = default_gui_settings();
  recent_pushed_.clear();
  auto written = save_gui_settings(service_->data_dir(), gui_settings_);
  if (written) gui_saved_ = gui_settings_;
  return written;
}

}  // namespace brinvalk::backend
