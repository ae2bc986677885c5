// Operations whose families are built by later work: settings and profiles
// over the service where it has them; the MCP server, plugins, Chromium,
// schedules, site downloads, cards and the factory reset answer that they
// are not available in this build, or their empty value.
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/settings_store.hpp"

namespace brinvalk::backend {

namespace {
const std::string kNotAvailable = "This part of the program is not available in this build yet.";
// The result converts to every Expected type whose error is a string, so one helper serves
// operations with different value types.
tl::unexpected<std::string> not_available() { return tl::unexpected(kNotAvailable); }
// Bytes that are not valid UTF-8 are replaced, so the text can always be shown but may not lead
// back to the same path.
std::string path_text(const std::filesystem::path& p) { return core::lossy_utf8(p.native()); }
}  // namespace

// ---- Settings and profiles --------------------------------------------------------

SettingsSnapshot ServiceBackend::settings_snapshot() {
  // The snapshot joins two sources: the service's stored settings and a copy of the window's own.
  auto settings = service::settings::snapshot(*service_);
  auto gui = gui_settings_copy();
  SettingsSnapshot s;
  s.default_config = gui.default_config;
  s.data_dir = data_dir_text();
  s.mcp_token = settings.mcp.token.value_or("");
  // With no token stored, one is requested here, so reading the settings can create it. If that
  // fails the field stays empty.
  if (s.mcp_token.empty())
    if (auto token = service::settings::ensure_mcp_token(*service_)) s.mcp_token = *token;
  if (settings.mcp.import_dir) s.mcp_import_dir = path_text(*settings.mcp.import_dir);
  s.mcp_port = settings.mcp.port;
  s.mcp_enabled = settings.mcp.enabled;
  s.recent_urls = gui.recent_urls;
  s.custom_theme_path = gui.custom_theme_path;
  s.language = settings.language;
  s.cli_enabled = settings.cli.enabled;
  s.use_system_chrome = gui.use_system_chrome;
  s.autosave = gui.autosave;
  s.confirm_on_quit = gui.confirm_on_quit;
  s.theme = gui.theme;
  return s;
}

Done ServiceBackend::save_settings(SettingsSnapshot snapshot) {
  // Only the lower bound needs a test, since the 16-bit type ends at 65535: 1023 is refused and
  // 1024 passes. Nothing has been saved at this point.
  if (snapshot.mcp_port < 1024) return tl::unexpected(std::string("The MCP port must be between 1024 and 65535."));
  service::settings::SettingsPatch patch;
  // The text is compared with what the snapshot showed. An unchanged directory is left out of the
  // patch, so a path whose text lost bytes is not written back in its altered form.
  if (snapshot.data_dir != data_dir_text()) patch.data_dir = std::filesystem::path(snapshot.data_dir);
  patch.mcp_import_dir = snapshot.mcp_import_dir ? std::optional(std::filesystem::path(*snapshot.mcp_import_dir))
                                                 : std::nullopt;
  patch.language = snapshot.language;
  patch.mcp_port = snapshot.mcp_port;
  patch.mcp_enabled = snapshot.mcp_enabled;
  patch.cli_enabled = snapshot.cli_enabled;
  // The service's part is saved first; if that fails, the window's settings keep their old values.
  if (auto saved = service::settings::save_settings(*service_, patch); !saved)
    return tl::unexpected(service_error_text(saved.error()));
  {
    // The lock covers only the field updates and is released before save_gui runs. The snapshot's
    // recent URLs and token are not taken over from the caller.
    std::lock_guard lock(gui_mu_);
    gui_settings_.default_config = std::move(snapshot.default_config);
    gui_settings_.custom_theme_path = std::move(snapshot.custom_theme_path);
    gui_settings_.use_system_chrome = snapshot.use_system_chrome;
    gui_settings_.autosave = snapshot.autosave;
    gui_settings_.confirm_on_quit = snapshot.confirm_on_quit;
    gui_settings_.theme = snapshot.theme;
  }
  // The outcome of storing the window's settings becomes the result; the service's part is already
  // saved by then.
  return save_gui();
}

std::vector<std::string> ServiceBackend::list_profiles() {
  auto profiles = service::settings::list_profiles(*service_);
  std::vector<std::string> out;
  // A failed read gives an empty list, which the caller cannot tell from having no profiles.
  if (profiles)
    for (const auto& p : *profiles) out.push_back(p.name);
  return out;
}

Done ServiceBackend::save_profile(std::string name, CrawlConfig config) {
  if (auto ok = service::settings::save_profile(*service_, name, config); !ok)
    return tl::unexpected(service_error_text(ok.error()));
  return {};
}

Expected<CrawlConfig> ServiceBackend::load_profile(std::string name) {
  auto config = service::settings::load_profile(*service_, name);
  // The service's error is turned into text here, because the backend's results carry plain
  // strings as errors.
  if (!config) return tl::unexpected(service_error_text(config.error()));
  // The config is moved out of the local result, which saves copying it.
  return std::move(*config);
}

Done ServiceBackend::delete_profile(std::string name) {
  if (auto ok = service::settings::delete_profile(*service_, name); !ok)
    return tl::unexpected(service_error_text(ok.error()));
  return {};
}

// settings_snapshot and save_settings both use this text, so the two must keep the same conversion
// for the comparison of directories to work.
std::string ServiceBackend::data_dir_text() { return path_text(service_->data_dir()); }

std::vector<std::string> ServiceBackend::recent_urls() { return gui_settings_copy().recent_urls; }

std::string ServiceBackend::plugins_dir() { return path_text(service_->data_dir() / "plugins"); }

Done ServiceBackend::reset_settings() { return not_available(); }

// ---- Not built yet ----------------------------------------------------------------


ChromiumState ServiceBackend::chromium_status() { return chromium::NotInstalled{}; }
// A void operation has no result to carry an error, so the text goes out as a notice instead.
// Neither the running flag nor the cached status is touched.
void ServiceBackend::install_chromium() { push_notice(1, kNotAvailable); }
std::optional<std::string> ServiceBackend::system_chrome_path() { return std::nullopt; }

// The options are not read and no job is created; the caller gets the error text.
Expected<std::string> ServiceBackend::start_download(MirrorOptions) { return not_available(); }
void ServiceBackend::cancel_download(std::string) {}
// The empty list matches start_download, which adds no job.
std::vector<DownloadRow> ServiceBackend::download_rows() { return {}; }
void ServiceBackend::delete_download(std::string) {}
void ServiceBackend::clear_finished_downloads() {}

Expected<McpServerStatus> ServiceBackend::start_mcp_server() { return not_available(); }
void ServiceBackend::stop_mcp_server() {}
// The default value has empty text, no error and running set to false, which is how a stopped
// server reads.
McpServerStatus ServiceBackend::mcp_server_status() { return {}; }
// Unlike its neighbours this calls the service, and it returns the new token so the caller can
// show it without another settings read.
Expected<std::string> ServiceBackend::regenerate_mcp_token() {
  auto token = service::settings::regenerate_mcp_token(*service_);
  if (!token) return tl::unexpected(service_error_text(token.error()));
  return *token;
}
std::vector<McpClientSnippet> ServiceBackend::mcp_client_setup() { return {}; }

std::vector<ScheduleRow> ServiceBackend::schedules() { return {}; }
void ServiceBackend::set_schedule_enabled(std::string, bool) { push_notice(1, kNotAvailable); }
// Saving reports through its result, while the void schedule operations around it push a notice.
Done ServiceBackend::save_schedule(ScheduleRequest) { return not_available(); }
void ServiceBackend::delete_schedule(std::string) { push_notice(1, kNotAvailable); }
void ServiceBackend::run_schedule_now(std::string) { push_notice(1, kNotAvailable); }
Expected<BackgroundServiceStatus> ServiceBackend::background_service_status() { return not_available(); }
Expected<BackgroundServiceStatus> ServiceBackend::install_background_service() { return not_available(); }
Expected<BackgroundServiceStatus> ServiceBackend::uninstall_background_service() { return not_available(); }

std::vector<PluginRow> ServiceBackend::list_plugins() { return {}; }
void ServiceBackend::set_plugin_enabled(std::string, bool) { push_notice(1, kNotAvailable); }
// The caller shows the returned string, so the message takes the place of a reload report.
std::string ServiceBackend::reload_plugins() { return kNotAvailable; }
Expected<PluginTab> ServiceBackend::plugin_tab(std::string) { return not_available(); }

Expected<CardsBuilt> ServiceBackend::build_cards() { return not_available(); }
Expected<CardsPage> ServiceBackend::query_cards(CardsQuery) { return not_available(); }
// This type has no room for an error text, so the absent value is the whole answer.
std::optional<CardsExportOptions> ServiceBackend::cards_export_defaults() { return std::nullopt; }
Expected<CopiedFromCrawl> ServiceBackend::copy_cards_from_crawl(std::string) { return not_available(); }
Expected<core::PageCard> ServiceBackend::card_detail(std::string, bool) { return not_available(); }
Done ServiceBackend::decide_card_proposal(std::string, std::string, bool) { return not_available(); }
Expected<std::uint64_t> ServiceBackend::export_cards(CardsExportOptions, std::string) { return not_available(); }
// This only raises a flag on the shared service and returns without waiting for a job to stop.
void ServiceBackend::cancel_card_build() { service_->card_job_cancel = true; }
Expected<std::vector<core::CardScenario>> ServiceBackend::card_scenarios() { return not_available(); }
Expected<core::CardScenario> ServiceBackend::save_card_scenario(core::CardScenario) { return not_available(); }
Done ServiceBackend::delete_card_scenario(std::string) { return not_available(); }
// An error is returned and not an empty list, so the caller can tell this from a test run without
// results.
Expected<std::vector<core::CardRun>> ServiceBackend::card_test_results() { return not_available(); }

}  // namespace brinvalk::backend
