#pragma once
// The program-wide settings: a navigation column of eight sections beside
// the header and a scrolling body ("settings-body") that shows one section.
// Every change is one background job that reads a fresh snapshot, changes
// its one field and saves it; a refused save shows the stored value again.
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "backend/backend.hpp"
#include "screens/settings/settings_rules.hpp"

class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace brinvalk::desktop::app {
class FilePicker;
}
namespace brinvalk::desktop::ui {
class ScreenHeader;
}
namespace brinvalk::desktop::screens::config {
class CrawlDefaultsPanel;
}

namespace brinvalk::desktop::screens::settings {

class SettingsScreen : public app::ScreenPage {
  Q_OBJECT
 public:
  SettingsScreen(backend::BackendHandle backend, QWidget* parent = nullptr);

  Section section() const { return section_; }
  void select_section(Section section);
  // False when the name matches no section.
  bool open_section_by_name(std::string_view name);
  int navigation_width() const;
  const backend::SettingsSnapshot& settings() const { return settings_; }
  config::CrawlDefaultsPanel* defaults_panel() const { return defaults_; }
  const std::optional<backend::BackgroundServiceStatus>& background_status() const { return background_status_; }

  // Shell hooks.
  void activated() override;
  void refresh() override;
  void update_status_changed() override;
  bool handle_action(app::AppAction action) override;
  bool stage(std::string_view key, std::string_view value) override;
  // A rebuild of the section is still to run, or the section it built is
  // still to be shown: a screenshot waits for it.
  bool settling() const override;
  void open_config_form(core::CrawlConfig config, std::uint32_t section) override;

  // Section operations (also the test's way in).
  void set_theme(backend::ThemeMode choice);
  void set_language(const std::optional<std::string>& code);
  bool write_theme_template(const std::string& path);
  void open_data_dir();
  void apply_mcp_port();
  void set_mcp_enabled(bool on);
  void regenerate_token();
  void refresh_background_status();
  void change_background_service(bool install);
  void ask_reset();
  void start_factory_reset();
  bool reset_running() const { return reset_running_; }
  bool background_working() const { return background_working_; }
  bool background_checking() const { return background_checking_; }
  // Shows the stored settings again (also after a reset or the theme key).
  void reload_from_backend();

 Q_SIGNALS:
  // A background job of the screen has applied its result.
  void job_applied();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  using Change = std::function<void(backend::SettingsSnapshot&)>;
  // Reads a fresh snapshot, applies `change`, saves; then the stored
  // settings replace the working copy and `after(ok)` runs on the UI thread.
  // Saves run one at a time in the order asked, so a quick second change
  // neither loses the first nor is overtaken by it.
  void save_field(Change change, std::function<void(bool)> after = {});
  // The same, for a choice already in effect (a theme, the language, a
  // switch): a refused save is only reported and the screen keeps showing it.
  void save_choice(Change change);
  std::optional<std::uint16_t> read_port_field();
  void run_in_background_install();
  void notify_error(const std::string& text);
  void notify_success(const std::string& text);
  void rebuild_navigation();
  // The current section's entry in medium weight, the others in normal.
  void mark_current_entry();
  // Rebuilds the shown section at the next turn of the event loop.
  void rebuild_section();
  void rebuild_now();
  void retranslate();
  void release_inputs();
  QWidget* app_window() const;
  // The main window's dialogs; none while the screen is shown on its own.
  app::FilePicker* file_picker() const;

  QWidget* build_appearance();
  QWidget* build_rendering();
  QWidget* build_mcp();
  QWidget* build_cli();
  QWidget* build_background();
  QWidget* build_data();
  QWidget* build_defaults();
  QWidget* build_about();

  backend::SettingsSnapshot settings_;
  backend::ChromiumState chromium_;
  std::optional<std::string> system_browser_;
  backend::McpServerStatus mcp_status_;
  std::vector<backend::McpClientSnippet> mcp_clients_;
  std::size_t mcp_client_ = 0;
  std::optional<backend::BackgroundServiceStatus> background_status_;
  bool background_working_ = false;
  bool background_checking_ = false;
  // Counts installs and removals asked for: a check begun before one tells
  // the state from before it.
  std::uint64_t background_changes_ = 0;
  bool mcp_token_shown_ = false;
  bool notes_expanded_ = false;
  bool mcp_starting_ = false;
  bool mcp_stop_after_start_ = false;
  bool reset_running_ = false;
  bool status_refresh_running_ = false;
  bool rebuild_pending_ = false;
  app::SerialJobs saves_{this};
  std::size_t cli_command_ = 0;
  Section section_ = Section::Appearance;

  QLineEdit* theme_file_input_;
  QLineEdit* data_dir_input_;
  QLineEdit* mcp_port_input_;
  QLineEdit* mcp_token_input_;
  QLineEdit* mcp_import_dir_input_;
  QListWidget* nav_;
  ui::ScreenHeader* header_;
  QScrollArea* body_;
  QStackedWidget* pages_;
  QPointer<QWidget> content_;
  // Made at the first visit of the crawl defaults; keeps unapplied edits.
  config::CrawlDefaultsPanel* defaults_ = nullptr;
  void ensure_defaults_panel();
};

// Makes the settings screen the window's tenth page.
void register_settings_screen();

}  // namespace brinvalk::desktop::screens::settings
