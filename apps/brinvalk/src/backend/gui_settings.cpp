/*
 * Reads, merges and writes the desktop program's settings file. A read falls back to the defaults
 * and moves an unparsable file aside; a save over a shared file reads it again, lays this window's
 * changes on top and writes the result, which the caller should keep as its next `base`. The JSON
 * description at the end serves both directions.
 */
#include "backend/gui_settings.hpp"

#include <algorithm>

#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

namespace fs = std::filesystem;

GuiSettings default_gui_settings() {
  GuiSettings s;
  s.default_config = core::default_crawl_config();
  s.default_config.store_html = true;
  return s;
}

// Removing the URL before inserting it keeps it from appearing twice. `url` must not refer to an
// element of `urls`, since the erase would change it before it is inserted.
void push_recent_url(std::vector<std::string>& urls, const std::string& url) {
  std::erase(urls, url);
  urls.insert(urls.begin(), url);
  if (urls.size() > kMaxRecentUrls) urls.resize(kMaxRecentUrls);
}

GuiSettings merge_gui_settings(const GuiSettings& base, const GuiSettings& mine, const GuiSettings& disk,
                               const std::vector<std::string>& pushed) {
  GuiSettings out = disk;
  // A field counts as changed here only when `mine` differs from `base`; then it wins over the
  // file. With autosave on in `base` and `mine` but off on disk, the result is off.
  auto take = [&](auto field) {
    if (mine.*field != base.*field) out.*field = mine.*field;
  };
  take(&GuiSettings::theme);
  take(&GuiSettings::custom_theme_path);
  take(&GuiSettings::use_system_chrome);
  take(&GuiSettings::default_config);
  take(&GuiSettings::autosave);
  take(&GuiSettings::confirm_on_quit);
  // Replayed in the order pushed, so the last one ends in front: [a, b] on disk with c, then a,
  // pushed gives [a, c, b]. Without pushes, a list changed here, such as a cleared one, replaces
  // the file's.
  if (!pushed.empty()) {
    for (const auto& url : pushed) push_recent_url(out.recent_urls, url);
  } else if (mine.recent_urls != base.recent_urls) {
    out.recent_urls = mine.recent_urls;
  }
  return out;
}

tl::expected<GuiSettings, std::string> save_gui_settings_over(const fs::path& data_dir, const GuiSettings& base,
                                                              const GuiSettings& mine,
                                                              const std::vector<std::string>& pushed) {
  // Starting from `base` means that a missing or unparsable file adds no changes of its own to the
  // merge.
  GuiSettings disk = base;
  if (auto text = core::read_regular_file(data_dir / kGuiSettingsFile))
    if (auto parsed = core::json::from_text<GuiSettings>(*text)) disk = std::move(*parsed);
  auto merged = merge_gui_settings(base, mine, disk, pushed);
  if (auto written = save_gui_settings(data_dir, merged); !written) return tl::unexpected(written.error());
  return merged;
}

GuiSettingsRead read_gui_settings(const fs::path& data_dir, std::string_view locale) {
  GuiSettingsRead out{default_gui_settings(), std::nullopt};
  auto path = data_dir / kGuiSettingsFile;
  // Only a regular file is read: a folder or a pipe in its place is left
  // where it is, and the defaults are used.
  auto text = core::read_regular_file(path);
  if (!text) return out;
  auto parsed = core::json::from_text<GuiSettings>(*text);
  if (parsed) {
    out.settings = std::move(*parsed);
    return out;
  }
  auto broken = path;
  broken += ".broken";
  std::error_code ec;
  // The error code form does not throw. When the move fails the file stays where it was, and the
  // notice uses the other text.
  fs::rename(path, broken, ec);
  // Read before the window chooses its language: written in the one given.
  const std::string_view key = ec ? "backend.gui_settings.unreadable" : "backend.gui_settings.kept_aside";
  const auto words = desktop::i18n::lookup_translation(locale, key);
  // A key without a translation is shown as the key itself, so the notice is never dropped.
  out.notice = desktop::i18n::substitute_args(words.value_or(key),
                                              {{"error", parsed.error().display()}, {"path", broken.string()}});
  return out;
}

tl::expected<void, std::string> save_gui_settings(const fs::path& data_dir, const GuiSettings& settings) {
  auto text = core::json::to_pretty(settings);
  if (!text) return tl::unexpected(text.error().display());
  auto written = service::settings::write_file_atomic(data_dir / kGuiSettingsFile, *text, true);
  if (!written) return tl::unexpected(written.error().message);
  return {};
}

}  // namespace brinvalk::backend

using brinvalk::backend::GuiSettings;
using brinvalk::core::json::field;

namespace {
// Gives the JSON description the same defaults a missing file gets, including `store_html` on.
GuiSettings default_settings() { return brinvalk::backend::default_gui_settings(); }
}  // namespace

BRINVALK_JSON_DESCRIBE(GuiSettings) {
  using T = GuiSettings;
  return brinvalk::core::json::record_with_default<T, default_settings>(
      "GuiSettings", {
                         field<&T::theme>("theme"),
                         field<&T::custom_theme_path>("custom_theme_path"),
                         field<&T::use_system_chrome>("use_system_chrome"),
                         field<&T::default_config>("default_config"),
                         field<&T::recent_urls>("recent_urls"),
                         field<&T::autosave>("autosave"),
                         field<&T::confirm_on_quit>("confirm_on_quit"),
                     });
}
