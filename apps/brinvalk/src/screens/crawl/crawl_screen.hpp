#pragma once
// The crawl screen: the start bar, the group and tab strips over the five
// result tables, beside the right panel. Its state lives in
// `CrawlScreenState`; handlers change the state and call `update_view()`,
// which brings the widgets (built once) up to date. Element ids are object
// names.
#include <QPointer>
#include <optional>
#include <string>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "screens/crawl/screen_state.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::app {
class FilePicker;
}

namespace brinvalk::desktop::screens::crawl {

struct SideFilters;
namespace detail {
class DetailPanel;
}

namespace tables {
class PagesModel;
class BrokenLinksModel;
class OpportunitiesModel;
class ImportedModel;
class BotHitsModel;
class PagedTable;
class PagedModelBase;
}  // namespace tables

class CrawlScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  CrawlScreen(app::ScreenId id, backend::BackendHandle backend, QWidget* parent);

  const CrawlScreenState& state() const { return state_; }
  bool open_check_waiting() const { return open_checks_.waiting(); }
  bool import_load_waiting() const { return import_loads_.waiting(); }
  detail::DetailPanel* detail_panel() const { return detail_; }
  // The window's picker unless set (tests answer the import dialogs).
  void set_file_picker(app::FilePicker* picker) { picker_ = picker; }

  // The shell's hooks.
  void activated() override;
  void refresh() override;
  void apply_crawl_event(const backend::CrawlEvent& event) override;
  bool handle_action(app::AppAction action) override;
  bool list_mode() const override { return state_.mode == CrawlMode::List; }
  std::optional<app::RowsInView> rows_in_view() const override;
  std::map<std::string, std::uint64_t> filter_counts() const override { return state_.filter_counts; }
  std::uint64_t broken_link_count() const override { return state_.broken_counts.total; }
  void select_filter(const std::string& filter_id) override;
  app::ViewExport view_export() const override;
  void show_broken_links() override { update_broken_table(std::nullopt); }
  void set_start_url(const std::string& url) override;
  void focus_start_url() override;
  std::optional<core::CrawlConfig> crawl_config() const override;
  std::optional<core::CrawlConfig> held_config() const override { return state_.config; }
  void replace_config(const core::CrawlConfig& config) override;
  void load_profile(const core::CrawlConfig& config) override;
  // Screenshot staging steps, carried out as the clicks they stand for.
  bool stage(std::string_view key, std::string_view value) override;
  // The rows, the picked row's detail or the panel's figures of an ended
  // crawl are still on their way: a screenshot waits for them.
  bool settling() const override;

  // Operations the strips, the toolbar and the actions share.
  void start_crawl_from_input();
  void set_mode(CrawlMode mode);
  void select_results_tab(core::TabId tab, std::string filter_id);
  void select_tab_id(ResultsTab tab);
  void step_tab(int step);
  // None keeps the table's current filter.
  void update_broken_table(std::optional<store::BrokenLinkFilter> filter);
  void show_opportunities_view();
  void show_imported_view();
  // The imported-data table with a filter (0 all, 1 matched, 2 not in crawl).
  void show_imported_table(std::uint8_t filter);
  void show_bot_hits_view(std::uint8_t code);
  // Asks for an overview reload; the gate decides when it runs.
  void spawn_overview_reload();
  void poll_data_revision();
  void apply_search(const std::string& text);
  void fit_active_table_columns();
  // With nothing in the detail panel, the active table's first row once it
  // has arrived.
  void auto_select_first_row();
  // The URL of the first row when the next refresh is to pick it.
  std::optional<std::string> first_row_to_select() const;
  void open_import_dialog(bool logs);
  // Saves the URL's findings brief to a file the user picks.
  void start_fix_with_ai(const std::string& url);

  // The right panel's operations (screens/crawl/panel/screen_panel.cpp).
  bool stage_panel(std::string_view key, std::string_view value);
  void choose_right_tab(RightTab tab);
  // The panel's natural width for the current tabs.
  void reset_right_width();
  void open_accept_dialog(std::string rule, std::optional<std::string> url);
  void confirm_accept_finding(std::string rule, std::optional<std::string> url, std::string note);
  void spawn_restore_finding(std::string rule, std::optional<std::string> url);
  void open_ai_fix_dialog();
  void spawn_ai_fix_export(std::string path);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void show_mode_and_urls(const core::CrawlConfig& config);
  void build_toolbar();
  void build_strips();
  void build_filter_bar();
  void build_tables();
  void build_import_menu();
  void build_right_panel();
  void finding_change_done(const backend::Done& done);
  void follow_overview_step(ReloadGate::Step step);
  void run_overview_reload();
  void update_view();
  void update_toolbar();
  void update_strips();
  void retranslate();
  // Colours and icons of the current palette.
  void apply_theme();
  void primary_clicked();
  void reset_tables_for_crawl();
  void load_import_sources();
  void spawn_log_summary_load(bool keep_rows);
  void sync_open_crawl();
  void forget_shown_crawl();
  void reload_shown_view();
  tables::PagedModelBase* active_model() const;
  void show_detail_if_rows();
  SideFilters side_filters() const;

  CrawlScreenState state_;
  std::optional<std::string> open_crawl_id_;  // the backend's, as last read
  // The open crawl as the last check found it: a close is told by the checks
  // alone, since an overview answering first sets open_crawl_id_ already.
  std::optional<std::string> checked_crawl_id_;
  // Checks of the open crawl: an older answer landing last would put back
  // the crawl shown before.
  app::LatestJob open_checks_{this};
  app::LatestJob import_loads_{this};  // the imported sources
  app::NewestAnswer log_summaries_;
  bool bot_rows_reset_owed_ = false;  // a summary load asked to empty the bot-hits table
  QTimer* overview_timer_ = nullptr;  // the owed overview reload's wait

  QToolButton* mode_ = nullptr;
  QMenu* mode_menu_ = nullptr;
  QLineEdit* url_input_ = nullptr;
  QAction* url_icon_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* phase_ = nullptr;
  QPushButton* new_crawl_ = nullptr;
  QWidget* import_wrap_ = nullptr;
  QToolButton* import_ = nullptr;
  QToolButton* toggle_filters_ = nullptr;
  QLabel* filters_dot_ = nullptr;
  QToolButton* toggle_details_ = nullptr;
  QToolButton* toggle_right_ = nullptr;

  QWidget* strips_ = nullptr;
  ui::TabStrip* group_strip_ = nullptr;
  ui::TabStrip* tab_strip_ = nullptr;
  std::string group_sig_, tab_sig_;
  bool theme_pending_ = false;
  bool right_panel_decided_ = false;  // what the strips were last given

  class ImportMenu* imports_ = nullptr;
  class FilterBar* filter_bar_ = nullptr;
  QSplitter* hsplit_ = nullptr;
  QStackedWidget* tables_ = nullptr;
  QWidget* right_panel_ = nullptr;
  class RightPanel* panel_ = nullptr;
  tables::PagesModel* pages_ = nullptr;
  tables::BrokenLinksModel* broken_ = nullptr;
  tables::OpportunitiesModel* opportunities_ = nullptr;
  tables::ImportedModel* imported_ = nullptr;
  tables::BotHitsModel* bot_hits_ = nullptr;
  tables::PagedTable* pages_table_ = nullptr;
  tables::PagedTable* broken_table_ = nullptr;
  tables::PagedTable* opportunities_table_ = nullptr;
  tables::PagedTable* imported_table_ = nullptr;
  tables::PagedTable* bot_hits_table_ = nullptr;
  QSplitter* vsplit_ = nullptr;
  detail::DetailPanel* detail_ = nullptr;
  app::FilePicker* picker_ = nullptr;
  std::vector<std::string> bot_choices_;  // the bots of the imported logs, for the bot chooser
};

// Puts the crawl screen in the window's screen registry.
void register_crawl_screen();

}  // namespace brinvalk::desktop::screens::crawl
