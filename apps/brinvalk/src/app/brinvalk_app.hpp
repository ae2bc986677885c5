#pragma once
// The main window and its root view: title bar with the in-window menus,
// sidebar, the screens, status bar and notices. It answers every action,
// runs the 100 ms tick that brings crawl events, progress, notices and
// finished jobs in, and owns the window's exports.
#include <QAction>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "app/background.hpp"
#include "app/export_files.hpp"
#include "app/file_picker.hpp"
#include "app/menus.hpp"
#include "app/screens.hpp"
#include "app/sidebar.hpp"
#include "app/status_bar.hpp"
#include "backend/backend.hpp"
#include "brinvalk/core/config/export_request.hpp"

class QLabel;
class QMenu;
class QMenuBar;
class QStackedWidget;

namespace brinvalk::updater {
class Updater;
}

namespace brinvalk::desktop::app {

using UpdaterHandle = std::shared_ptr<updater::Updater>;

class BrinvalkApp : public QWidget {
  Q_OBJECT
 public:
  BrinvalkApp(backend::BackendHandle backend, UpdaterHandle updater, QWidget* parent = nullptr);
  ~BrinvalkApp() override;

  const backend::BackendHandle& backend() const { return backend_; }
  // None when the program cannot update itself.
  const UpdaterHandle& updater() const { return updater_; }
  ScreenId active_screen() const { return active_; }
  ScreenPage* screen(ScreenId id) const { return pages_[static_cast<std::size_t>(id)]; }
  backend::CrawlState crawl_state() const { return crawl_state_; }
  const backend::CrawlProgress& progress() const { return progress_; }
  bool sidebar_is_collapsed() const { return sidebar_collapsed_; }
  SidebarOverride sidebar_override() const { return sidebar_override_; }
  ExportFormat export_format() const { return export_format_; }
  Sidebar* sidebar() const { return sidebar_; }
  StatusBar* status_bar() const { return status_bar_; }
  QMenuBar* menu_bar() const { return menu_bar_; }
  QString title_text() const;
  QAction* action(AppAction a) const { return actions_[static_cast<std::size_t>(a)]; }

  // The state the menus are built from right now.
  MenuState menu_state() const;
  void dispatch(AppAction action);
  void show_screen(ScreenId id);
  void open_settings_section(std::uint32_t page);
  void open_recent_url(std::size_t index);
  void new_crawl();
  // Hides the window, shuts the backend down (5 s at most) and quits.
  void quit();
  void set_file_picker(std::unique_ptr<FilePicker> picker) { picker_ = std::move(picker); }
  FilePicker& file_picker() const { return *picker_; }
  // Re-reads every text after a language change.
  void retranslate();

  // Exports, also started by the screenshot script with a folder of its own.
  void start_export_job(std::string folder, ExportFormat format);
  void export_current_view(std::string path);
  // ExportView after its format: the file for what the crawl screen shows.
  void export_view_in_format(ExportFormat format);
  // Every inlink or outlink of one page, where the URL detail shows only the first ones.
  void export_links_of(std::string url, bool outlinks);

  // The dialogs a screenshot script opens ("shortcuts", "export", else
  // about) and closes; none of them waits in a nested event loop.
  void open_dialog(std::string_view kind);
  void close_dialog();

  // The test seam for the crawl state the tick would bring.
  void set_crawl_status(backend::CrawlState state, const backend::CrawlProgress& progress);

 Q_SIGNALS:
  void action_dispatched(AppAction action);
  void quit_finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void build_actions();
  void build_menu_bar();
  void fill_menu(QMenu* popup, std::vector<std::size_t> path, MenuState state);
  void tick();
  void refresh_shell();
  void update_status_bar();
  void toggle_sidebar();
  void toggle_theme();
  void check_for_updates();
  void ask_support();
  bool forward_to(ScreenId id, AppAction action);
  void show_about();
  void show_shortcuts();

  // Exports (window_exports.cpp).
  void open_export(std::function<void(ExportFormat)> continue_with);
  void export_filter(std::string filter_id);
  void export_bulk(core::BulkExportKind kind, std::string stem, std::string url = {});
  void export_reports(std::vector<core::ReportKind> kinds);
  void export_broken_links();
  void export_sitemap(core::SitemapKind kind);
  std::optional<std::string> ask_save_path(const std::string& stem, ExportFormat format);
  // Announces the job, runs it in the background and reports its outcome.
  enum class JobKind : std::uint8_t { Export, Report, Sitemap };
  void run_export_job(JobKind kind, std::function<backend::Expected<std::string>()> body);

  backend::BackendHandle backend_;
  UpdaterHandle updater_;
  std::array<ScreenPage*, kScreenCount> pages_{};
  std::array<QAction*, kActionCount> actions_{};
  ScreenId active_ = ScreenId::Crawl;
  backend::CrawlState crawl_state_ = backend::CrawlState::Idle;
  backend::CrawlProgress progress_;
  std::optional<std::pair<std::string, float>> phase_;
  bool sidebar_collapsed_ = false;
  SidebarOverride sidebar_override_ = SidebarOverride::Unset;
  ExportFormat export_format_ = ExportFormat::Csv;
  std::optional<backend::CrawlEventReceiver> events_;
  std::uint64_t tick_count_ = 0;
  bool quitting_ = false;
  SerialJobs theme_saves_{this};  // the theme key's saves, in the order pressed
  std::unique_ptr<FilePicker> picker_;

  QWidget* title_bar_;
  QMenuBar* menu_bar_;
  QLabel* title_;
  Sidebar* sidebar_;
  QStackedWidget* stack_;
  StatusBar* status_bar_;
  QTimer tick_timer_;
};

}  // namespace brinvalk::desktop::app
