#pragma once
// The AI pages screen: the Cards tab (filter strip with counts, search, the
// cards table and the card detail with its proposals) and the Tests tab.
// Every backend call runs as a job of `runner`; answers for a card no longer
// selected, or of a superseded cards reload, are dropped.
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/background.hpp"
#include "app/screens.hpp"
#include "screens/ai_pages/cards_model.hpp"
#include "screens/ai_pages/export_form.hpp"
#include "screens/ai_pages/scenarios_model.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;

namespace brinvalk::desktop::ui {
class ChoiceButton;
class ScreenHeader;
class TabStrip;
}
namespace brinvalk::desktop::screens::crawl::tables {
class PagedTable;
}

namespace brinvalk::desktop::screens::ai_pages {

class CardDetailPanel;
class ScenarioDialog;
class ScenarioPanel;

using Clock = std::function<std::chrono::steady_clock::time_point()>;
// The local date and time that names a new test run ("%Y-%m-%d %H:%M").
using RunLabelClock = std::function<std::string()>;
std::string local_run_label();

// Where the user stands on the way from a crawl to test results, and the
// button the next-step line offers.
enum class NextStep : std::uint8_t { History, Build, Review, Export, NewScenario, Activate, McpOff, CopyPrompt, LatestRun };
struct NextStepInputs {
  bool crawl_open = false, mcp_running = false, tests_tab = false;
  std::uint64_t all_cards = 0, with_proposals = 0;
  std::size_t scenarios = 0, active_scenarios = 0, runs = 0;
};
NextStep choose_next_step(const NextStepInputs& in);

// The stored crawls a copy may come from: all but the open one, in order.
std::vector<backend::CrawlHistoryRow> other_crawls(std::vector<backend::CrawlHistoryRow> crawls);

class AiPagesScreen : public app::ScreenPage {
  Q_OBJECT
 public:
  AiPagesScreen(app::ScreenId id, backend::BackendHandle backend, QWidget* parent,
                JobRunner runner = crawl::tables::background_runner(), Clock clock = nullptr,
                RunLabelClock run_label = nullptr);

  void activated() override;
  void refresh() override;
  bool handle_action(app::AppAction action) override;
  bool stage(std::string_view key, std::string_view value) override;

  void reload_cards();
  void load_card_detail();
  void select_filter(std::uint8_t filter);
  void set_cards_search(const QString& text);
  void decide_proposal(const std::string& url, const std::string& key, bool accept);
  void accept_all_proposals();
  void start_card_build();
  void reload_scenarios();
  void apply_scenarios();
  // Tests tab.
  void copy_test_prompt();
  ScenarioDialog* open_scenario_form(const std::optional<std::string>& id);
  void save_scenario(core::CardScenario scenario);
  void activate_scenario(core::CardScenario scenario);
  void confirm_delete_scenario(const core::CardScenario& scenario);
  void delete_scenario(const std::string& id);
  void choose_run(std::size_t index);
  void choose_compare(bool second, std::size_t index);
  NextStep next_step() const;
  void run_next_step();
  void fit_columns();
  ScenarioPanel* scenario_panel() const { return scenario_panel_; }
  const std::vector<core::CardScenario>& scenarios() const { return scenarios_; }
  const std::vector<core::CardRun>& runs() const { return runs_; }
  const std::optional<std::string>& selected_scenario() const { return selected_scenario_; }
  std::pair<std::size_t, std::size_t> compare_runs() const { return {compare_from_, compare_to_}; }
  ScenariosModel* scenarios_model() const { return scenarios_model_; }
  QLineEdit* tests_search() const { return tests_search_; }
  int tests_view() const { return tests_view_; }
  // The export dialog with the stored folder and the proposed options.
  ExportDialog* open_export_dialog();
  void run_export(const core::CardsExportOptions& options, const std::string& folder);
  // Lists the stored crawls in the background, then opens the dialog on the
  // other ones, or tells that there is none.
  void open_copy_dialog();
  void run_copy(const std::string& crawl_path);
  bool exporting() const { return running_exports_ > 0; }
  bool building() const { return building_; }
  const ExportFormTexts& export_form() const { return export_form_; }

  int active_tab() const { return active_tab_; }
  std::uint8_t cards_filter() const { return filter_; }
  const std::optional<std::string>& selected_url() const { return selected_url_; }
  const std::optional<core::PageCard>& card_detail() const { return detail_; }
  bool detail_loading() const { return detail_loading_; }
  bool cards_loading() const { return model_->loading(); }
  CardsModel* cards_model() const { return model_; }
  crawl::tables::PagedTable* cards_table() const { return table_; }
  CardDetailPanel* detail_panel() const { return detail_panel_; }
  ui::TabStrip* group_strip() const { return groups_; }
  ui::TabStrip* filter_strip() const { return filters_; }
  QLineEdit* cards_search() const { return search_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void choose_tab(int tab);
  void fetch_export_defaults();
  void show_busy();
  void reload_applied();
  void check_selection();
  void select_card(std::optional<std::string> url);
  void show_strips();
  void show_detail();
  // Everything that follows the state: header, strips, next step, bodies.
  void render();
  void show_next_step();
  void show_cards_body();
  void show_tests_body();
  void show_scenario_panel();
  const core::CardScenario* selected_scenario_record() const;
  void notify_error(const std::string& text);
  void notify_success(const std::string& text);

  JobRunner runner_;
  app::NewestAnswer scenario_reads_;  // scenario reloads side by side, the newest shown
  Clock clock_;
  RunLabelClock run_label_;
  CardsModel* model_;
  int active_tab_ = 0;
  int tests_view_ = 0;
  std::uint8_t filter_ = 0;
  QString search_text_;
  struct AppliedQuery {
    std::uint8_t filter, sort;
    bool descending;
    std::string search;
    bool operator==(const AppliedQuery&) const = default;
  };
  std::optional<AppliedQuery> last_applied_;
  bool query_changed_ = false;
  bool selection_pending_ = false;
  std::chrono::steady_clock::time_point last_result_;
  bool building_ = false;
  // A build started after a failed load: its error stays hidden until the next answer.
  bool error_dismissed_ = false;
  // Exports may overlap; the busy state lasts until the last one ends.
  int running_exports_ = 0;
  bool listing_crawls_ = false;  // for the copy dialog: a second press opens no second one
  std::string export_folder_;
  std::optional<std::string> export_folder_crawl_;  // the crawl open when export_folder_ was asked
  std::optional<core::CardsExportOptions> export_defaults_;
  ExportFormTexts export_form_{"", "", "", "50", "", ExportPreset::Everything, false};
  std::optional<std::string> selected_url_;
  std::optional<core::PageCard> detail_;
  bool detail_loading_ = false;
  // Reloads of one card's detail (one per decision) run side by side.
  app::NewestAnswer detail_answers_;
  int detail_section_ = 0;

  ui::TabStrip* groups_;
  ui::TabStrip* filters_;
  QLineEdit* search_;
  QStackedWidget* pages_;
  crawl::tables::PagedTable* table_;
  CardDetailPanel* detail_panel_;
  QWidget* busy_;
  QPushButton* cancel_;
  std::vector<std::function<void()>> retranslate_;
  ui::ScreenHeader* header_;
  QWidget* cards_actions_;
  QWidget* tests_actions_;
  QPushButton* build_button_;
  QPushButton* export_button_;
  QLabel* next_text_;
  QPushButton* next_button_;
  QLabel* without_html_;
  QStackedWidget* cards_body_;
  QWidget* cards_split_;
  QWidget* cards_empty_ = nullptr;
  QStackedWidget* tests_views_;
  QWidget* scenarios_view_;
  QWidget* scenarios_empty_ = nullptr;
  QWidget* run_header_;
  ui::ChoiceButton* run_picker_;
  QLabel* grounded_;
  ScenarioPanel* scenario_panel_;
  int scenario_section_ = 0;
  QWidget* missing_view_ = nullptr;
  QWidget* compare_view_ = nullptr;
  std::vector<core::CardScenario> scenarios_;
  std::vector<core::CardRun> runs_;
  std::optional<std::string> selected_scenario_;
  std::optional<std::size_t> chosen_run_;
  std::size_t compare_from_ = 0, compare_to_ = 1;
  ScenariosModel* scenarios_model_;
  QLineEdit* tests_search_;
  QTableView* scenarios_table_;
};

}  // namespace brinvalk::desktop::screens::ai_pages
