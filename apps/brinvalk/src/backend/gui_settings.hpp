#pragma once
// The desktop program's own settings, "gui-settings.json" in the data
// directory, apart from the service's settings.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_records.hpp"
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::backend {

struct GuiSettings {
  ThemeMode theme = ThemeMode::System;
  std::optional<std::string> custom_theme_path;
  bool use_system_chrome = true;
  core::CrawlConfig default_config;  // the crawl default with store_html on
  std::vector<std::string> recent_urls;  // newest first, at most kMaxRecentUrls
  bool autosave = true;
  bool confirm_on_quit = true;

  bool operator==(const GuiSettings&) const = default;
};

inline constexpr std::size_t kMaxRecentUrls = 10;
inline constexpr std::string_view kGuiSettingsFile = "gui-settings.json";

GuiSettings default_gui_settings();

struct GuiSettingsRead {
  GuiSettings settings;
  // Set when a file that could not be read as settings was moved aside
  // (as gui-settings.json.broken): the notice for the window.
  std::optional<std::string> notice;
};

// Defaults when the file is missing. A file that is not strictly valid (not
// JSON, a wrong type, an unknown theme, a repeated key, trailing text) is
// moved aside rather than overwritten at the next save, since it may hold
// the user's crawl credentials.
// The notice is written in `locale`.
GuiSettingsRead read_gui_settings(const std::filesystem::path& data_dir, std::string_view locale = "en");
// Pretty JSON with the keys in their fixed order, written atomically, mode 0600.
tl::expected<void, std::string> save_gui_settings(const std::filesystem::path& data_dir, const GuiSettings& settings);

// Another window on the same data directory may have written the file since
// this one last read or wrote it (`base`): what this window changed since
// then (`mine` against `base`) goes over the file as it now stands (`disk`),
// and the rest is the file's. The start URLs `pushed` here since `base` go in
// front of the file's recent URLs, as if they had been pushed there.
GuiSettings merge_gui_settings(const GuiSettings& base, const GuiSettings& mine, const GuiSettings& disk,
                               const std::vector<std::string>& pushed);
// `merge_gui_settings` over the file as it now stands (one that cannot be read
// as settings counts as `base`), written as `save_gui_settings` writes;
// answers the record written.
tl::expected<GuiSettings, std::string> save_gui_settings_over(const std::filesystem::path& data_dir,
                                                              const GuiSettings& base, const GuiSettings& mine,
                                                              const std::vector<std::string>& pushed);

// Puts the URL first, once, and keeps kMaxRecentUrls.
void push_recent_url(std::vector<std::string>& urls, const std::string& url);

}  // namespace brinvalk::backend

BRINVALK_JSON_ENUM(brinvalk::backend::ThemeMode, "ThemeMode", "Light", "Dark", "System", "Custom")
BRINVALK_JSON_RECORD(brinvalk::backend::GuiSettings)
