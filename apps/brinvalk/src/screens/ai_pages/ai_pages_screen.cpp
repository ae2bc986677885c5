/*
 * Runs a screen with two tabs: cards in a filtered, paged table beside a detail panel, and test
 * scenarios with their runs. Reads and writes of cards and scenarios go through runner_ as jobs; a
 * job calls the backend and returns a closure that applies the answer to the members. render()
 * redraws strips, header, next step and the active body from those members, so handlers change
 * state first and call it afterwards. A card reload comes back through reload_applied and then
 * check_selection, which settles the selected row. Detail and scenario answers carry a ticket, so
 * late ones are dropped.
 */
#include "screens/ai_pages/ai_pages_screen.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QHeaderView>
#include <algorithm>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <charconv>

#include "app/background.hpp"
#include "app/dialogs/confirmations.hpp"
#include "app/tab_extras.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/screen_lists.hpp"
#include "screens/ai_pages/card_detail.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "screens/ai_pages/scenario_panel.hpp"
#include "screens/ai_pages/tests_views.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/last_column_fill.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using crawl::tables::Job;
using crawl::tables::JobInfo;
using namespace std::chrono_literals;

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// "Ctrl⇧B": the modifier, the Shift sign and the letter.
QString keys_hint(std::string_view key, const char* letter) {
  return QString::fromStdString(
      i18n::translate_key(key, std::nullopt, {{"keys", std::string("Ctrl\u21E7") + letter}}));
}

// The holder must already have a layout. The new content may have been created as a child of the
// holder, so the loop spares it. Old children are detached at once, so that the next call does not
// find them again while their deletion is still waiting for the event loop.
void replace_content(QWidget* holder, QWidget* content) {
  // Later: a picker of the old content may be the one whose signal got here.
  for (auto* old : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (old != content) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
  content->setParent(holder);
  holder->layout()->addWidget(content);
}

// The position is the filter number: the same index marks the strip, reads filter_counts() and
// goes to set_filter(). Index 0 is the unfiltered list and index 5 the proposals, which next_step
// and run_next_step use as plain numbers.
constexpr std::array<std::string_view, kStripFilters> kFilterKeys{
    "ai_pages.filter.all",       "ai_pages.filter.products",   "ai_pages.filter.missing",
    "ai_pages.filter.not_found", "ai_pages.filter.feed_ready", "ai_pages.filter.proposals"};

// "name:N" with an optional "+"; anything else counts as 0.
std::uint64_t command_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is no digit, so the end is checked as well: "+3"
  // gives 3, while "3x", "-1", an empty text and a number beyond 64 bits give 0.
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

// An empty clock or run_label falls back to the steady clock and local_run_label, so a caller can
// supply its own time. The widgets get a Qt parent below this screen and are deleted with it; the
// raw pointers kept here own nothing.
AiPagesScreen::AiPagesScreen(app::ScreenId id, backend::BackendHandle backend, QWidget* parent, JobRunner runner,
                             Clock clock, RunLabelClock run_label)
    : ScreenPage(id, backend, parent), runner_(std::move(runner)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      run_label_(run_label ? std::move(run_label) : RunLabelClock(local_run_label)),
      model_(new CardsModel(backend, runner_, this)), groups_(new ui::TabStrip("ai-groups", 14, 38, this)),
      filters_(new ui::TabStrip("ai-tabs", 13, 34, this)), search_(new QLineEdit(this)),
      pages_(new QStackedWidget(this)), table_(new crawl::tables::PagedTable(model_, this)),
      detail_panel_(new CardDetailPanel(this)), busy_(nullptr), scenarios_model_(new ScenariosModel(this)),
      tests_search_(new QLineEdit(this)), scenarios_table_(new QTableView(this)) {
  setObjectName("screen-AiPages");
  filters_->set_accent(ui::kResultsTabAccent);
  // Counts as a result just received, so the periodic refresh stays quiet for the first 15
  // seconds.
  last_result_ = clock_();
  const auto colours = ui::theme_colours(palette());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the actions of the active tab, then the busy indicator.
  auto* actions = new QWidget(this);
  auto* action_row = new QHBoxLayout(actions);
  action_row->setContentsMargins(0, 0, 0, 0);
  cards_actions_ = new QWidget(actions);
  tests_actions_ = new QWidget(actions);
  // Both groups sit in the same row, and render() shows the one that belongs to the active tab.
  for (auto* group : {cards_actions_, tests_actions_}) {
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    action_row->addWidget(group);
  }
  // Labels and tooltips set again on a language change ("ai-build" follows
  // the cards total at every render).
  const auto button = [&](QWidget* group, const char* id, std::string_view label, std::string_view hint,
                          const char* letter, auto slot) {
    auto* b = new QPushButton(group);
    b->setObjectName(id);
    // Kept in retranslate_ for the life of the screen with string_views inside, so the keys passed
    // in must be literals or live as long. An empty hint sets no tooltip; a hint without a letter
    // is shown without the key combination.
    const auto texts = [b, label, hint, letter] {
      b->setText(tr_key(label));
      if (!hint.empty()) b->setToolTip(letter ? keys_hint(hint, letter) : tr_key(hint));
    };
    texts();
    retranslate_.push_back(texts);
    connect(b, &QPushButton::clicked, this, slot);
    group->layout()->addWidget(b);
    return b;
  };
  build_button_ = button(cards_actions_, "ai-build", "ai_pages.action.build", "ai_pages.action.build.hint", "B",
                         [this] { start_card_build(); });
  export_button_ = button(cards_actions_, "ai-export", "ai_pages.action.export", "ai_pages.action.export.hint", "D",
                          [this] { open_export_dialog(); });
  button(cards_actions_, "ai-copy-from", "ai_pages.copy.action", "ai_pages.copy.hint", nullptr,
         [this] { open_copy_dialog(); });
  button(tests_actions_, "ai-scn-new", "ai_pages.tests.new", "", nullptr, [this] { open_scenario_form(std::nullopt); });
  button(tests_actions_, "ai-copy-prompt", "ai_pages.tests.copy_prompt", "ai_pages.tests.copy_prompt.hint", "P",
         [this] { copy_test_prompt(); });
  busy_ = new app::Spinner(colours.muted_foreground, actions);
  action_row->addWidget(busy_);
  cancel_ = new QPushButton(tr_key("app.cancel"), actions);
  cancel_->setObjectName("ai-cancel");
  // Only asks: the flags stay until the running job's completion.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    runner_(this, JobInfo{}, [backend = this->backend()] {
      backend->cancel_card_build();
      return std::function<void()>([] {});
    });
  });
  action_row->addWidget(cancel_);
  retranslate_.push_back([this] { cancel_->setText(tr_key("app.cancel")); });
  header_ = new ui::ScreenHeader(tr_key("ai_pages.title"), tr_key("ai_pages.subtitle"), actions, this);
  column->addWidget(header_);

  // Tab bar: the group strip with the active tab's search and the fit
  // button, the inner strip below.
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 8, 0);
  bar->addWidget(groups_);
  search_->setObjectName("ai-search");
  ui::keep_accessible_name(search_, "crawl.search.placeholder");
  search_->setPlaceholderText(tr_key("crawl.search.placeholder"));
  search_->setClearButtonEnabled(true);
  bar->addWidget(search_, 1);
  tests_search_->setObjectName("ai-tests-search");
  ui::keep_accessible_name(tests_search_, "ai_pages.tests.search.placeholder");
  tests_search_->setPlaceholderText(tr_key("ai_pages.tests.search.placeholder"));
  tests_search_->setClearButtonEnabled(true);
  bar->addWidget(tests_search_, 1);
  auto* fit = icon_button("ai-fit-columns", "unfold-horizontal", tr_key("crawl.tip.fit_columns"), this);
  connect(fit, &QPushButton::clicked, this, [this] { fit_columns(); });
  retranslate_.push_back([fit] { fit->setToolTip(tr_key("crawl.tip.fit_columns")); });
  bar->addWidget(fit);
  column->addLayout(bar);
  column->addWidget(filters_);

  auto* next = new QWidget(this);
  next->setObjectName("ai-next-step");
  auto* next_row = new QHBoxLayout(next);
  next_row->setContentsMargins(12, 6, 12, 6);
  next_text_ = new QLabel(next);
  next_text_->setObjectName("ai-next-text");
  next_text_->setTextFormat(Qt::PlainText);
  next_text_->setWordWrap(true);
  next_row->addWidget(next_text_, 1);
  next_button_ = new QPushButton(next);
  next_button_->setObjectName("ai-next-button");
  connect(next_button_, &QPushButton::clicked, this, [this] { run_next_step(); });
  next_row->addWidget(next_button_);
  column->addWidget(next);
  without_html_ = new QLabel(this);
  without_html_->setObjectName("ai-without-html");
  without_html_->setWordWrap(true);
  without_html_->setContentsMargins(12, 4, 12, 4);
  column->addWidget(without_html_);

  // Cards tab: the empty states, or the table beside the detail.
  cards_body_ = new QStackedWidget(pages_);
  auto* split = new QSplitter(Qt::Horizontal, cards_body_);
  split->setObjectName("ai-detail-split");
  split->setChildrenCollapsible(false);
  table_->setMinimumWidth(100);
  ui::keep_accessible_name(table_->view(), "ai_pages.cards.table.accessibility");
  split->addWidget(table_);
  detail_panel_->setMinimumWidth(120);
  detail_panel_->setMaximumWidth(900);
  split->addWidget(detail_panel_);
  // When the splitter grows, the extra width goes to the table and the panel keeps its own,
  // between the minimum and maximum set above.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setSizes({10000, 280});
  cards_split_ = split;
  cards_body_->addWidget(split);
  cards_empty_ = new QWidget(cards_body_);
  // The layout installs itself on the widget given as parent; replace_content later reaches it
  // through layout().
  new QVBoxLayout(cards_empty_);
  cards_body_->addWidget(cards_empty_);
  pages_->addWidget(cards_body_);

  // Tests tab: the scenarios view (run header, table and panel), the
  // missing-information and compare views, and the empty states.
  tests_views_ = new QStackedWidget(pages_);
  tests_views_->setObjectName("ai-tests");
  scenarios_view_ = new QWidget(tests_views_);
  auto* scenarios_column = new QVBoxLayout(scenarios_view_);
  scenarios_column->setContentsMargins(0, 0, 0, 0);
  run_header_ = new QWidget(scenarios_view_);
  auto* run_row = new QHBoxLayout(run_header_);
  run_row->setContentsMargins(12, 4, 12, 4);
  run_picker_ = new ui::ChoiceButton("ai-run", std::nullopt, tr_key("ai_pages.tests.latest_run.none"), {}, run_header_);
  connect(run_picker_, &ui::ChoiceButton::chosen, this, [this](std::size_t i) { choose_run(i); });
  run_row->addWidget(run_picker_);
  grounded_ = new QLabel(run_header_);
  grounded_->setObjectName("ai-grounded");
  grounded_->setFont(ui::tabular_numbers_style(grounded_->font()));
  run_row->addWidget(grounded_);
  run_row->addStretch(1);
  scenarios_column->addWidget(run_header_);
  auto* scenario_split = new QSplitter(Qt::Horizontal, scenarios_view_);
  scenario_split->setObjectName("ai-scn-split");
  scenario_split->setChildrenCollapsible(false);
  scenarios_table_->setObjectName("ai-scenarios");
  ui::keep_accessible_name(scenarios_table_, "ai_pages.tests.table.accessibility");
  // The model has to be set before the column widths are computed from the header and before the
  // connection to selectionModel() below, because setModel gives the view a new selection model.
  scenarios_table_->setModel(scenarios_model_);
  ui::tab_moves_on(scenarios_table_);
  scenarios_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  scenarios_table_->setSelectionMode(QAbstractItemView::SingleSelection);
  scenarios_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  scenarios_table_->setSortingEnabled(false);
  scenarios_table_->verticalHeader()->hide();
  scenarios_table_->setMinimumWidth(100);
  // Never narrower than a header's label.
  for (int c = 0; c < 5; ++c)
    scenarios_table_->setColumnWidth(
        c, std::max(scenarios_column_width(c), scenarios_table_->horizontalHeader()->sectionSizeHint(c)));
  // The proposed product takes what the table has to spare.
  ui::fill_last_column(scenarios_table_);
  scenario_split->addWidget(scenarios_table_);
  scenario_panel_ = new ScenarioPanel(scenario_split);
  scenario_panel_->setMinimumWidth(120);
  scenario_panel_->setMaximumWidth(900);
  scenario_split->addWidget(scenario_panel_);
  scenario_split->setStretchFactor(0, 1);
  scenario_split->setStretchFactor(1, 0);
  scenario_split->setSizes({10000, 280});
  scenarios_column->addWidget(scenario_split, 1);
  tests_views_->addWidget(scenarios_view_);
  // These become pages 1, 2 and 3 of the stack, after the scenarios view at 0. show_tests_body
  // fetches them by those numbers, so the order of insertion matters.
  for (int i = 0; i < 3; ++i) {  // missing information, compare, empty state
    auto* holder = new QWidget(tests_views_);
    new QVBoxLayout(holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    tests_views_->addWidget(holder);
  }
  pages_->addWidget(tests_views_);
  column->addWidget(pages_, 1);

  // The search works on the scenarios already loaded, so typing rebuilds the rows without asking
  // the backend.
  connect(tests_search_, &QLineEdit::textChanged, this, [this] {
    apply_scenarios();
    render();
  });
  connect(scenarios_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            const auto& rows = scenarios_model_->rows();
            // Without a valid current row the selected id stays as it is, so clearing the table's
            // mark does not lose the reader's choice.
            if (!current.isValid() || static_cast<std::size_t>(current.row()) >= rows.size()) return;
            const auto& id = rows[static_cast<std::size_t>(current.row())].scenario.id;
            // Code that sets the id first and then marks the row ends here, which saves a second
            // drawing of the panel.
            if (selected_scenario_ == id) return;
            selected_scenario_ = id;
            show_scenario_panel();
          });
  connect(scenarios_table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    const auto& rows = scenarios_model_->rows();
    if (index.isValid() && static_cast<std::size_t>(index.row()) < rows.size())
      open_scenario_form(rows[static_cast<std::size_t>(index.row())].scenario.id);
  });
  connect(scenario_panel_, &ScenarioPanel::section_chosen, this, [this](int s) {
    scenario_section_ = s;
    show_scenario_panel();
  });
  connect(scenario_panel_, &ScenarioPanel::edit, this, [this] { open_scenario_form(selected_scenario_); });
  connect(scenario_panel_, &ScenarioPanel::activate, this, [this] {
    if (const auto* s = selected_scenario_record()) activate_scenario(*s);
  });
  connect(scenario_panel_, &ScenarioPanel::remove, this, [this] {
    if (const auto* s = selected_scenario_record()) confirm_delete_scenario(*s);
  });

  model_->set_on_reload_applied([this] { reload_applied(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { check_selection(); });
  connect(groups_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) { choose_tab(int(i)); });
  connect(filters_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) {
    // One strip serves both tabs: its index is a filter from 0 to 5 on Cards and a view from 0 to
    // 2 on Tests.
    if (active_tab_ == 0) {
      select_filter(static_cast<std::uint8_t>(std::min<std::size_t>(i, 5)));
    } else {
      tests_view_ = static_cast<int>(std::min<std::size_t>(i, 2));
      render();
    }
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { set_cards_search(text); });
  connect(table_->view(), &crawl::tables::PagedTableView::row_selected, this,
          [this](int, crawl::tables::RowTarget target) {
            // While a reload is applied, rows that go away move the mark:
            // that is no choice of the reader's, the reload decides.
            if (selection_pending_) return;
            // check_selection and stage set the url before they mark the row. The comparison stops
            // that mark from loading the same detail a second time.
            if (target.url && target.url != selected_url_) select_card(target.url);
          });
  // A sort change reloads through the model; the selection follows the reload.
  connect(detail_panel_, &CardDetailPanel::section_chosen, this, [this](int s) {
    detail_section_ = s;
    show_detail();
  });
  connect(detail_panel_, &CardDetailPanel::decide, this,
          [this](const QString& url, const QString& key, bool accept) {
            decide_proposal(url.toStdString(), key.toStdString(), accept);
          });
  connect(detail_panel_, &CardDetailPanel::accept_all, this, [this] { accept_all_proposals(); });
  // Has to come last, since render() reaches the widgets, models and panels set up above.
  render();
  show_detail();
}

void AiPagesScreen::activated() {
  // Shown anew, perhaps over another crawl: from the top.
  model_->reload(false);
  // The card list is read again on either tab, but scenarios only while their tab is showing;
  // choose_tab reads them when the reader goes there.
  if (active_tab_ == 1) reload_scenarios();
  fetch_export_defaults();
}

void AiPagesScreen::fetch_export_defaults() {
  // The jobs of this screen share one split. The outer body uses only the backend and values
  // copied into the capture, and the members are touched in the returned closure alone. Keep new
  // jobs to this split, so that the backend call never depends on the screen's changing state.
  Job job = [backend = backend(), this]() {
    auto defaults = backend->cards_export_defaults();
    return std::function<void()>([this, defaults = std::move(defaults)] { export_defaults_ = defaults; });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::show_busy() {
  // Exports are counted because several may run at once, and the indicator stays until the last
  // one is back. A build needs just a flag, since start_card_build refuses a second one.
  const bool busy = building_ || running_exports_ > 0;
  busy_->setVisible(busy);
  cancel_->setVisible(busy);
  build_button_->setEnabled(!building_);
}

void AiPagesScreen::start_card_build() {
  if (building_) return;
  building_ = true;
  // Hides the error page of an earlier load while the build runs. The next reload_applied clears
  // the flag, so a new error shows again.
  error_dismissed_ = true;
  show_busy();
  render();
  Job job = [backend = backend(), this]() {
    auto built = backend->build_cards();
    return std::function<void()>([this, built = std::move(built)] {
      // Cleared before the result is looked at, so that a failed build frees the button as well.
      building_ = false;
      show_busy();
      if (!built) {
        notify_error(built.error());
        return;
      }
      notify_success(i18n::translate_with_args("ai_pages.notice.built", built->cards,
                                               {{"n", i18n::format_count(built->cards)}}));
      // Reached only after a successful build; a failure leaves the list as it was.
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

ExportDialog* AiPagesScreen::open_export_dialog() {
  // Asked once per open crawl (it answers from memory): the folder is named
  // after the crawl, and another crawl's files would replace its export.
  if (auto crawl = backend()->current_crawl_id(); export_folder_.empty() || crawl != export_folder_crawl_) {
    export_folder_ = backend()->ai_export_dir();
    export_folder_crawl_ = std::move(crawl);
  }
  // export_form_ carries the texts of the last dialog over to this one, whether it was accepted or
  // rejected. The folder is the exception: it starts from the open crawl's export folder each
  // time.
  export_form_.folder = export_folder_;
  if (export_defaults_) fill_export_form(export_form_, *export_defaults_);
  auto* dialog = new ExportDialog(export_form_, export_folder_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &ExportDialog::export_requested, this,
          [this, dialog](const core::CardsExportOptions& options, const QString& folder) {
            // The texts are read while the dialog still exists; it deletes itself on closing.
            export_form_ = dialog->texts();
            run_export(options, folder.toStdString());
          });
  connect(dialog, &QDialog::rejected, this, [this, dialog] { export_form_ = dialog->texts(); });
  // open() returns at once instead of waiting for the reader, so the outcome arrives through the
  // signals connected above.
  dialog->open();
  return dialog;
}

void AiPagesScreen::run_export(const core::CardsExportOptions& options, const std::string& folder) {
  // The options just used become the defaults of the next dialog, even if this export fails.
  export_defaults_ = options;
  ++running_exports_;
  show_busy();
  Job job = [backend = backend(), options, folder, this, file_job = std::make_shared<app::FileJob>()]() {
    auto written = backend->export_cards(options, folder);
    // Marked as done once export_cards has returned, on failure too, without waiting for the
    // closure that shows the result.
    file_job->done();
    return std::function<void()>([this, folder, written = std::move(written)] {
      --running_exports_;
      show_busy();
      if (!written) {
        notify_error(written.error());
        return;
      }
      notify_success(i18n::translate_with_args("ai_pages.notice.exported", *written,
                                               {{"n", i18n::format_count(*written)}, {"dir", folder}}));
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

// Drops the open crawl, so that the copy dialog offers only other crawls as a source. The
// remaining rows keep their order, and an empty result makes open_copy_dialog report that there is
// nothing to copy from.
std::vector<backend::CrawlHistoryRow> other_crawls(std::vector<backend::CrawlHistoryRow> crawls) {
  std::erase_if(crawls, [](const backend::CrawlHistoryRow& row) { return row.is_current; });
  return crawls;
}

void AiPagesScreen::open_copy_dialog() {
  // A second click while the list is being read would open a second dialog. The flag falls before
  // the empty check, so each outcome allows the next attempt.
  if (listing_crawls_) return;
  listing_crawls_ = true;
  // The listing reads every stored crawl file's summary.
  Job job = [backend = backend(), this]() {
    auto others = other_crawls(backend->crawl_history());
    return std::function<void()>([this, others = std::move(others)]() mutable {
      listing_crawls_ = false;
      if (others.empty()) {
        notify_error(i18n::translate_key("ai_pages.copy.none"));
        return;
      }
      auto* dialog = new CopyDialog(std::move(others), this);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      // The choice is read in the handler, while the dialog is still alive, and only its path goes
      // on to the job.
      connect(dialog, &QDialog::accepted, this, [this, dialog] { run_copy(dialog->chosen().path); });
      dialog->open();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::run_copy(const std::string& crawl_path) {
  Job job = [backend = backend(), crawl_path, this]() {
    auto copied = backend->copy_cards_from_crawl(crawl_path);
    return std::function<void()>([this, copied = std::move(copied)] {
      if (!copied) {
        notify_error(copied.error());
      } else {
        notify_success(i18n::translate_key("ai_pages.copy.done", std::nullopt,
                                           {{"properties", i18n::format_count(copied->properties)},
                                            {"scenarios", i18n::format_count(copied->scenarios)}}));
      }
      // Both lists are read again after success and failure alike, since a copy concerns card
      // properties as well as scenarios.
      reload_cards();
      reload_scenarios();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::refresh() {
  // The MCP server may have started or stopped meanwhile.
  show_next_step();
  // Called by the window every 500 ms; the 15 s are the only gate.
  const auto now = clock_();
  // The time counts from the last applied card reload, not from the last request. A clock reading
  // earlier than that also waits, and so does a running count or build, whose end reloads the list
  // on success.
  if (now < last_result_ || now - last_result_ < 15s || model_->counting() || building_) return;
  reload_cards();
  if (active_tab_ == 1) reload_scenarios();
}

// The same list again (refresh, decision, build): the reader keeps their place
// and the highlighted row; a new filter, search or sort starts at the top.
void AiPagesScreen::reload_cards() { model_->refresh_rows(); }

void AiPagesScreen::reload_scenarios() {
  // The ticket is drawn when the question is asked, not when the job runs, so that answers can be
  // put in the order of their requests.
  const auto asked = scenario_reads_.ask();
  Job job = [backend = backend(), this, asked]() {
    auto scenarios = backend->card_scenarios();
    // Read in the same job as the scenarios, so both lists change together and the views never mix
    // a new list with old runs.
    auto runs = backend->card_test_results();
    return std::function<void()>([this, asked, scenarios = std::move(scenarios), runs = std::move(runs)]() mutable {
      // An answer older than the one shown would bring back a scenario
      // deleted since, or hide one saved since.
      if (!scenario_reads_.fresh(asked)) return;
      // Failures empty the lists silently.
      scenarios_ = scenarios ? std::move(*scenarios) : std::vector<core::CardScenario>{};
      runs_ = runs ? std::move(*runs) : std::vector<core::CardRun>{};
      // chosen_run_ and the two compare indices are positions in this sorted order, and the
      // next-step line takes the last entry as the latest run. Sorting therefore has to come
      // before any of them is used.
      sort_runs(runs_);
      // The selection is held by id, so it survives a new list as long as the scenario is still in
      // it; otherwise the first scenario takes over, or none when the list is empty.
      const bool known = selected_scenario_ && std::any_of(scenarios_.begin(), scenarios_.end(), [&](const auto& s) {
                           return s.id == *selected_scenario_;
                         });
      if (!known)
        selected_scenario_ = scenarios_.empty() ? std::nullopt : std::optional<std::string>(scenarios_.front().id);
      // Brings the index back into the list: with 3 runs left, a 5 becomes 2; with none, 0.
      if (compare_to_ >= runs_.size()) compare_to_ = runs_.empty() ? 0 : runs_.size() - 1;
      apply_scenarios();
      render();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

// Builds the table rows from the loaded scenarios, the search text and the shown run, then puts
// the mark back on the selected id. It reads nothing from the backend, so the search field and the
// run picker can call it freely.
void AiPagesScreen::apply_scenarios() {
  const auto shown = shown_run(runs_.size(), chosen_run_);
  const std::string search = tests_search_->text().toStdString();
  auto rows = scenario_rows(scenarios_, search, runs_, shown);
  std::optional<int> selected;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (selected_scenario_ && rows[i].scenario.id == *selected_scenario_) selected = static_cast<int>(i);
  const bool needle = !core::trim_unicode_ws(search).empty();
  // A search that filters out the selected scenario moves the selection to the first hit, or to
  // none without hits. A search of blanks alone does not count, and without a search the selection
  // stays.
  if (!selected && needle) {
    selected_scenario_ = rows.empty() ? std::nullopt : std::optional<std::string>(rows.front().scenario.id);
    if (!rows.empty()) selected = 0;
  }
  // Replacing the rows and marking one may fire currentRowChanged, whose handler writes
  // selected_scenario_. The value decided above is put back afterwards.
  const auto keep = selected_scenario_;
  // The 15 s refresh mostly reads the same rows: the table then stays where
  // the reader scrolled it.
  if (rows != scenarios_model_->rows()) {
    scenarios_model_->set_rows(std::move(rows));
    if (selected) scenarios_table_->selectRow(*selected);
  }
  selected_scenario_ = keep;
  show_scenario_panel();
}

void AiPagesScreen::select_filter(std::uint8_t filter) {
  filter_ = std::min<std::uint8_t>(filter, 5);
  // Drawn before the model is asked, so the strip marks the new filter at once; the rows follow
  // and reload_applied renders again.
  render();
  model_->set_filter(filter_);
}

void AiPagesScreen::set_cards_search(const QString& text) {
  // The same text again would start another load for the list already shown.
  if (text == search_text_) return;
  search_text_ = text;
  // Stored as typed: the backend trims.
  model_->set_search(text.toStdString());
}

void AiPagesScreen::choose_tab(int tab) {
  active_tab_ = std::clamp(tab, 0, 1);
  // The tab number is the page number: the cards body was added to pages_ first and the tests
  // views second.
  pages_->setCurrentIndex(active_tab_);
  render();
  // Back on Cards nothing reloads.
  if (active_tab_ == 1) reload_scenarios();
}

// The model calls this when a reload has come back, failed ones included. It only records the
// outcome and whether the query changed; which row to select is left to check_selection, as the
// rows themselves arrive later.
void AiPagesScreen::reload_applied() {
  last_result_ = clock_();
  error_dismissed_ = false;
  const auto& q = model_->query();
  const AppliedQuery applied{q.filter, q.sort, q.descending, q.search};
  // The very first load counts as a changed query, and so does any difference in filter, sort,
  // direction or search. check_selection then goes to the top row instead of looking for the old
  // one.
  query_changed_ = !last_applied_ || *last_applied_ != applied;
  last_applied_ = applied;
  render();
  // With an error or an empty list there is no row to wait for. The selection is cleared here, and
  // load_card_detail without a url empties the panel.
  if (model_->error_message() || model_->total_rows() == 0) {
    selection_pending_ = false;
    selected_url_.reset();
    detail_.reset();
    load_card_detail();
    return;
  }
  // The rows follow in the first window; the selection is decided then.
  selection_pending_ = true;
}

// Runs at each dataChanged and does nothing unless a reload is waiting for its selection. It may
// take several calls: as long as a deciding row is missing, the pending flag stays up and the
// arrival of rows brings it back here.
void AiPagesScreen::check_selection() {
  if (!selection_pending_) return;
  const std::uint64_t total = model_->total_rows();
  bool lost = query_changed_ || !selected_url_;
  // The rows that decide: the first one, or the whole list when it fits one
  // page. A reload that kept the reader's place may not hold them yet.
  const std::uint64_t needed = lost ? 1 : (total <= kFirstPage ? total : 0);
  for (std::uint64_t i = 0; i < needed; ++i)
    if (!model_->row_at(i)) {
      // After an error nothing more is requested from here, which would otherwise repeat the
      // failing load.
      if (!model_->error_message()) model_->request_rows(0, needed);
      return;
    }
  // Lowered before a row is marked below, so that row_selected handlers are no longer held back.
  selection_pending_ = false;
  if (!lost && total <= kFirstPage) {
    // Taken as lost until one of the loaded rows carries the selected url. This covers a card that
    // left the list, for example after a decision under the proposals filter.
    lost = true;
    for (std::uint64_t i = 0; i < total; ++i)
      if (const auto* r = model_->row_at(i); r && r->url == *selected_url_) lost = false;
  }
  const core::Card* first = model_->row_at(0);
  if (lost && first) {
    // The url is set before the row is marked; the handler of row_selected then finds it unchanged
    // and does not load the detail again.
    selected_url_ = first->url;
    detail_.reset();
    load_card_detail();
    table_->view()->scrollToTop();
    table_->view()->selectRow(0);
  } else if (!detail_ && !detail_loading_) {
    // The selection was kept but has no detail yet, and no request for it is under way.
    load_card_detail();
  }
}

// The old detail goes first, so the panel never shows the previous card while the new one loads. A
// decision on a proposal calls load_card_detail directly instead, which leaves the present detail
// in place until the answer comes.
void AiPagesScreen::select_card(std::optional<std::string> url) {
  selected_url_ = std::move(url);
  detail_.reset();
  load_card_detail();
}

void AiPagesScreen::load_card_detail() {
  if (!selected_url_) {
    detail_.reset();
    // An answer still on its way is dropped when no url is selected and could not lower the flag,
    // so it is lowered here.
    detail_loading_ = false;
    show_detail();
    return;
  }
  detail_loading_ = true;
  show_detail();
  const std::string url = *selected_url_;
  const auto asked = detail_answers_.ask();
  Job job = [backend = backend(), url, asked, this]() {
    auto answer = backend->card_detail(url, false);
    return std::function<void()>([this, url, asked, answer = std::move(answer)]() mutable {
      // A card no longer selected keeps nothing of this answer, nor does one
      // read before an answer already shown (a decision made in between).
      if (!selected_url_ || *selected_url_ != url || !detail_answers_.fresh(asked)) return;
      if (answer)
        detail_ = std::move(*answer);
      else
        detail_.reset();
      detail_loading_ = false;
      show_detail();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::decide_proposal(const std::string& url, const std::string& key, bool accept) {
  Job job = [backend = backend(), url, key, accept, this]() {
    auto done = backend->decide_card_proposal(url, key, accept);
    return std::function<void()>([this, accept, done = std::move(done)] {
      if (!done)
        notify_error(done.error());
      else
        notify_success(i18n::translate_key(accept ? "ai_pages.notice.accepted_one" : "ai_pages.notice.rejected"));
      // Read again after a failure too, so the panel and the list show what the backend holds.
      load_card_detail();
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::accept_all_proposals() {
  if (!detail_) return;
  // The keys come from the detail on show, so a proposal the reader has not been shown is not
  // accepted along with the others. The job gets its own copies, because detail_ may change before
  // it runs.
  std::vector<std::string> keys = proposal_keys(detail_->properties);
  if (keys.empty()) return;
  Job job = [backend = backend(), url = detail_->url, keys = std::move(keys), this]() {
    std::uint64_t accepted = 0;
    std::optional<std::string> failure;
    for (const auto& key : keys) {
      auto done = backend->decide_card_proposal(url, key, true);
      if (!done) {
        failure = done.error();
        // The first failure ends the loop. With three keys and a failure at the second, one
        // decision stands and the error is shown instead of the count.
        break;
      }
      ++accepted;
    }
    return std::function<void()>([this, accepted, failure] {
      if (failure)
        notify_error(*failure);
      else
        notify_success(i18n::translate_with_args("ai_pages.notice.accepted", accepted,
                                                 {{"n", i18n::format_count(accepted)}}));
      // Also after a failure: the decisions made before it are stored.
      load_card_detail();
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

// Returns true when the action belongs to this screen, even if there was nothing to do, such as
// accepting a proposal on a card without any. False is left for actions the screen does not know.
bool AiPagesScreen::handle_action(app::AppAction action) {
  using app::AppAction;
  const auto first_proposal = [this](bool accept) {
    if (!detail_) return;
    const auto proposals = proposals_of(*detail_);
    if (!proposals.empty()) decide_proposal(proposals.front()->url, proposals.front()->key, accept);
  };
  switch (action) {
    case AppAction::BuildCards: start_card_build(); return true;
    case AppAction::ExportCards: open_export_dialog(); return true;
    case AppAction::CopyTestsPrompt: copy_test_prompt(); return true;
    case AppAction::AcceptCardProposals: accept_all_proposals(); return true;
    case AppAction::AcceptCardProposal: first_proposal(true); return true;
    case AppAction::RejectCardProposal: first_proposal(false); return true;
    case AppAction::NextTab:
    case AppAction::PrevTab: {
      const int step = action == AppAction::NextTab ? 1 : -1;
      if (active_tab_ == 1) {
        // Adding 3 keeps the sum from going negative: back from view 0 gives (0 - 1 + 3) % 3 = 2.
        tests_view_ = (tests_view_ + step + 3) % 3;
        render();
      } else {
        const int at = filter_ >= 1 && filter_ <= 5 ? filter_ : 0;
        // Wraps in the same way over six filters: forward from 5 gives 12 % 6 = 0, and back from 0
        // gives 5.
        select_filter(static_cast<std::uint8_t>((at + step + 6) % 6));
      }
      return true;
    }
    default: return false;
  }
}

// Puts the screen into a given state by text command: "ai" with "tests:2" opens the comparison,
// "cards:5" the proposals filter. Numbers above the range are cut to the last entry for tabs and
// sections. False means an unknown key or name, not a command without effect.
bool AiPagesScreen::stage(std::string_view key, std::string_view value) {
  if (key == "fit") {
    fit_columns();
    return true;
  }
  if (key != "ai") return false;
  const auto colon = value.find(':');
  // Without a colon, find returns npos and the name is the whole value; the number then counts as
  // 0.
  const std::string_view name = value.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
  const std::uint64_t n = command_number(rest);
  if (name == "tests") {
    // Set before choose_tab, which renders and would otherwise draw the previous view first.
    tests_view_ = static_cast<int>(std::min<std::uint64_t>(n, 2));
    choose_tab(1);
  } else if (name == "cards") {
    choose_tab(0);
    select_filter(static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 5)));
  } else if (name == "find") {
    tests_search_->setText(QString::fromUtf8(rest.data(), static_cast<int>(rest.size())));
    // textChanged does not fire when the field already holds this text, so the list is brought up
    // to date explicitly.
    apply_scenarios();
    render();
  } else if (name == "select" && active_tab_ == 1) {
    if (n < scenarios_model_->rows().size()) {
      // The id is set first so that the handler of the row change returns early. A number past the
      // last row changes nothing.
      selected_scenario_ = scenarios_model_->rows()[n].scenario.id;
      scenarios_table_->selectRow(static_cast<int>(n));
      show_scenario_panel();
    }
  } else if (name == "select") {
    if (active_tab_ == 0 && n < model_->total_rows())
      if (const auto* row = model_->row_at(n)) {
        select_card(row->url);
        table_->view()->selectRow(static_cast<int>(n));
      }
  } else if (name == "dock") {
    if (active_tab_ == 0) {
      detail_section_ = static_cast<int>(std::min<std::uint64_t>(n, 2));
      show_detail();
    } else {
      scenario_section_ = static_cast<int>(std::min<std::uint64_t>(n, 1));
      show_scenario_panel();
    }
  } else {
    return false;
  }
  return true;
}

// The pointer leads into scenarios_ and holds only until the next reload replaces that list. Use
// it at once or copy the record; do not keep it across a job.
const core::CardScenario* AiPagesScreen::selected_scenario_record() const {
  if (!selected_scenario_) return nullptr;
  for (const auto& s : scenarios_)
    if (s.id == *selected_scenario_) return &s;
  return nullptr;
}

void AiPagesScreen::choose_run(std::size_t index) {
  chosen_run_ = index;
  // The rows are built with the shown run, so another run needs new rows as well as a new header.
  apply_scenarios();
  render();
}

void AiPagesScreen::choose_compare(bool second, std::size_t index) {
  (second ? compare_to_ : compare_from_) = index;
  render();
}

void AiPagesScreen::copy_test_prompt() {
  const auto crawl = backend()->current_crawl_id();
  if (!crawl) {
    notify_error(i18n::translate_key("ai_pages.empty.no_crawl.title"));
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(test_prompt(*crawl, run_label_())));
  notify_success(i18n::translate_key("ai_pages.tests.prompt_copied"));
}

// Without an id, or with one no longer in the list, the form opens as for a new scenario.
// Otherwise it is filled from the loaded record, without asking the backend.
ScenarioDialog* AiPagesScreen::open_scenario_form(const std::optional<std::string>& id) {
  const core::CardScenario* found = nullptr;
  if (id)
    for (const auto& s : scenarios_)
      if (s.id == *id) found = &s;
  auto* dialog = new ScenarioDialog(scenario_form_texts(found), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &ScenarioDialog::save_requested, this,
          [this](const core::CardScenario& scenario) { save_scenario(scenario); });
  dialog->open();
  return dialog;
}

void AiPagesScreen::save_scenario(core::CardScenario scenario) {
  // Checked before a job is made, so an incomplete scenario never reaches the backend, including
  // one sent by activate_scenario.
  if (!scenario_complete(scenario)) {
    notify_error(i18n::translate_key("ai_pages.tests.editor.incomplete"));
    return;
  }
  // Read before the scenario is moved into the job; it chooses between the two success messages.
  const bool active = !scenario.draft;
  Job job = [backend = backend(), scenario = std::move(scenario), active, this]() mutable {
    auto saved = backend->save_card_scenario(std::move(scenario));
    return std::function<void()>([this, active, saved = std::move(saved)] {
      if (!saved) {
        notify_error(saved.error());
        return;
      }
      // A new scenario gets its id from the backend; the selection follows it.
      selected_scenario_ = saved->id;
      reload_scenarios();
      notify_success(i18n::translate_key(active ? "ai_pages.tests.activated" : "ai_pages.tests.saved"));
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

// Takes the scenario by value, so clearing the draft mark leaves the loaded list alone. The table
// shows the change once the save has succeeded and the list was read again.
void AiPagesScreen::activate_scenario(core::CardScenario scenario) {
  scenario.draft = false;
  save_scenario(std::move(scenario));
}

void AiPagesScreen::confirm_delete_scenario(const core::CardScenario& scenario) {
  app::dialogs::ConfirmationArgs args;
  args.name = scenario.name;
  // The confirmation may outlive this screen. QPointer turns null when the screen is destroyed,
  // and the answer then does nothing. The id is copied too, since the record passed in may be
  // replaced by a reload while the question is open.
  QPointer<AiPagesScreen> self(this);
  app::dialogs::open_confirmation(window(), app::dialogs::Confirmation::DeleteScenario, args,
                                  [self, id = scenario.id] {
                                    if (self) self->delete_scenario(id);
                                  });
}

void AiPagesScreen::delete_scenario(const std::string& id) {
  Job job = [backend = backend(), id, this]() {
    auto done = backend->delete_card_scenario(id);
    return std::function<void()>([this, done = std::move(done)] {
      if (!done) {
        notify_error(done.error());
        return;
      }
      notify_success(i18n::translate_key("ai_pages.tests.deleted"));
      // The selected id may now point at nothing; the reload notices that and selects the first
      // remaining scenario.
      reload_scenarios();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

// A ladder in which each test assumes that the earlier ones passed, so the order matters. Without
// cards the answer is Build on both tabs, even when scenarios exist. LatestRun is reached only
// with at least one run, and show_next_step relies on that.
NextStep choose_next_step(const NextStepInputs& in) {
  if (!in.crawl_open) return NextStep::History;
  if (in.all_cards == 0) return NextStep::Build;
  if (!in.tests_tab) return in.with_proposals != 0 ? NextStep::Review : NextStep::Export;
  if (in.scenarios == 0) return NextStep::NewScenario;
  if (in.active_scenarios == 0) return NextStep::Activate;
  if (!in.mcp_running) return NextStep::McpOff;
  if (in.runs == 0) return NextStep::CopyPrompt;
  return NextStep::LatestRun;
}

NextStep AiPagesScreen::next_step() const {
  NextStepInputs in;
  in.crawl_open = backend()->current_crawl_id().has_value();
  in.mcp_running = backend()->mcp_server_status().running;
  in.tests_tab = active_tab_ == 1;
  // Entry 0 counts the whole list and entry 5 the cards with proposals, whichever filter is chosen
  // at the moment.
  in.all_cards = model_->filter_counts()[0];
  in.with_proposals = model_->filter_counts()[5];
  in.scenarios = scenarios_.size();
  in.active_scenarios = static_cast<std::size_t>(
      std::count_if(scenarios_.begin(), scenarios_.end(), [](const auto& s) { return !s.draft; }));
  in.runs = runs_.size();
  return choose_next_step(in);
}

void AiPagesScreen::run_next_step() {
  // Worked out again at the click instead of being remembered from the last drawing, so the action
  // fits the state of this moment.
  switch (next_step()) {
    case NextStep::History: dispatch_in_window(this, app::AppAction::GoHistory); break;
    case NextStep::Build: start_card_build(); break;
    case NextStep::Review:
      detail_section_ = 1;
      show_detail();
      select_filter(5);
      break;
    case NextStep::Export: open_export_dialog(); break;
    case NextStep::NewScenario: open_scenario_form(std::nullopt); break;
    case NextStep::Activate: {
      const auto* chosen = selected_scenario_record();
      // The selected scenario is taken if it is a draft, otherwise the first draft in the list.
      if (!chosen || !chosen->draft) {
        chosen = nullptr;
        for (const auto& s : scenarios_)
          if (s.draft && !chosen) chosen = &s;
      }
      if (chosen) activate_scenario(*chosen);
      break;
    }
    case NextStep::McpOff: dispatch_in_window(this, app::AppAction::OpenMcp); break;
    case NextStep::CopyPrompt: copy_test_prompt(); break;
    case NextStep::LatestRun: break;
  }
  render();
}

void AiPagesScreen::fit_columns() {
  if (active_tab_ == 1) {
    scenarios_table_->resizeColumnsToContents();
    // Fitting to the contents also changes the last column, so it is made to fill the spare width
    // again.
    ui::refit_last_column(scenarios_table_);
  } else
    table_->view()->fit_columns();
}

// Redraws what depends on the tab, the counts and the loaded lists, and starts no reads of cards
// or scenarios. Only the body of the active tab is built; the other one is brought up to date when
// choose_tab renders.
void AiPagesScreen::render() {
  show_strips();
  const bool cards = active_tab_ == 0;
  header_->set_subtitle(tr_key(cards ? "ai_pages.subtitle" : "ai_pages.tests.hint"));
  cards_actions_->setVisible(cards);
  tests_actions_->setVisible(!cards);
  const bool any = model_->total_rows() != 0;
  build_button_->setText(tr_key(any ? "ai_pages.action.rebuild" : "ai_pages.action.build"));
  build_button_->setToolTip(keys_hint(any ? "ai_pages.action.rebuild.hint" : "ai_pages.action.build.hint", "B"));
  export_button_->setEnabled(any);
  show_busy();
  show_next_step();
  const auto without_html = model_->without_html();
  without_html_->setVisible(cards && without_html != 0);
  if (without_html != 0)
    without_html_->setText(QString::fromStdString(i18n::translate_with_args(
        "ai_pages.cards.without_html", without_html, {{"n", i18n::format_count(without_html)}})));
  if (cards)
    show_cards_body();
  else
    show_tests_body();
}

void AiPagesScreen::show_next_step() {
  struct StepTexts {
    std::string_view text, button, hint;
    const char* letter;
  };
  const NextStep step = next_step();
  // Looked up by the numeric value of NextStep, so the rows must stand in the order of the enum.
  // The last row is blank because the text for the latest run is put together from the run itself.
  static constexpr std::array<StepTexts, 9> kSteps{{
      {"ai_pages.empty.no_crawl.body", "ai_pages.empty.no_crawl.button", "", nullptr},
      {"ai_pages.empty.no_cards.body", "ai_pages.action.build", "ai_pages.action.build.hint", "B"},
      {"ai_pages.next.review", "ai_pages.next.review_action", "", nullptr},
      {"ai_pages.next.export", "ai_pages.action.export", "ai_pages.action.export.hint", "D"},
      {"ai_pages.tests.empty.body", "ai_pages.tests.new", "", nullptr},
      {"ai_pages.next.activate", "ai_pages.tests.activate", "ai_pages.tests.activate.hint", nullptr},
      {"ai_pages.next.mcp_off", "ai_pages.next.mcp_off_action", "", nullptr},
      {"ai_pages.next.copy_prompt", "ai_pages.tests.copy_prompt", "ai_pages.tests.copy_prompt.hint", "P"},
      {"", "", "", nullptr},
  }};
  const auto& texts = kSteps[static_cast<std::size_t>(step)];
  if (step == NextStep::LatestRun) {
    // back() needs a non-empty list; choose_next_step gives LatestRun only when there are runs.
    const auto& run = runs_.back();
    std::string date;
    if (run.started_at) {
      const auto f = core::to_utc_fields(*run.started_at);
      // Cut to 16 characters, date and time to the minute. Position 10, between the ten-character
      // date and the time, becomes a space. A run without a start time shows an empty date.
      date = core::format_local(f).substr(0, 16);
      date[10] = ' ';
    }
    next_text_->setText(QString::fromStdString(
        i18n::translate_key("ai_pages.tests.latest_run", std::nullopt, {{"label", run.label}, {"date", date}})));
    next_button_->hide();
  } else {
    next_text_->setText(tr_key(texts.text));
    next_button_->setText(tr_key(texts.button));
    next_button_->setToolTip(texts.hint.empty() ? QString()
                             : texts.letter      ? keys_hint(texts.hint, texts.letter)
                                                 : tr_key(texts.hint));
    next_button_->show();
  }
}

// The cases go from the most basic cause to the least: no crawl, a failed load, a filter without
// hits, no cards at all. The first that applies is shown, so an error is not mistaken for an empty
// filter. With rows present none applies and the table is shown.
void AiPagesScreen::show_cards_body() {
  const auto colours = ui::theme_colours(palette());
  const QIcon bot = ui::lucide_icon("bot", colours.muted_foreground, 32);
  QWidget* empty = nullptr;
  if (!backend()->current_crawl_id()) {
    empty = ui::empty_state(bot, tr_key("ai_pages.empty.no_crawl.title"), tr_key("ai_pages.empty.no_crawl.body"));
  } else if (model_->total_rows() == 0 && model_->error_message() && !error_dismissed_) {
    empty = ui::empty_state(bot, tr_key("ai_pages.empty.error.title"),
                            QString::fromStdString(*model_->error_message()));
    auto* retry = new QPushButton(tr_key("ai_pages.empty.retry"), empty);
    retry->setObjectName("ai-retry");
    connect(retry, &QPushButton::clicked, this, [this] { reload_cards(); });
    empty->layout()->addWidget(retry);
    empty->layout()->setAlignment(retry, Qt::AlignHCenter);
  } else if (model_->total_rows() == 0 && filter_ != 0) {
    empty = ui::empty_state(bot, tr_key("ai_pages.empty.filtered.title"), tr_key("ai_pages.empty.filtered.body"));
  } else if (model_->total_rows() == 0) {
    empty = ui::empty_state(bot, tr_key("ai_pages.empty.no_cards.title"), tr_key("ai_pages.empty.no_cards.body"));
  }
  if (!empty) {
    cards_body_->setCurrentWidget(cards_split_);
    return;
  }
  empty->setObjectName("ai-cards-empty");
  replace_content(cards_empty_, empty);
  cards_body_->setCurrentWidget(cards_empty_);
}

void AiPagesScreen::show_tests_body() {
  const auto colours = ui::theme_colours(palette());
  QWidget* page = nullptr;
  // Missing information and the comparison come before the check for an empty list, so these two
  // views open even without a crawl or scenarios.
  if (tests_view_ == 1) {
    page = tests_views_->widget(1);
    replace_content(page, missing_view(collect_missing_information(runs_), page));
  } else if (tests_view_ == 2) {
    page = tests_views_->widget(2);
    replace_content(page, compare_view(scenarios_, runs_, compare_from_, compare_to_,
                                       [this](bool second, std::size_t i) { choose_compare(second, i); }, page));
  } else if (!backend()->current_crawl_id() || scenarios_.empty()) {
    const bool crawl = backend()->current_crawl_id().has_value();
    page = tests_views_->widget(3);
    auto* empty = ui::empty_state(ui::lucide_icon("flask-conical", colours.muted_foreground, 32),
                                  tr_key(crawl ? "ai_pages.tests.empty.title" : "ai_pages.empty.no_crawl.title"),
                                  tr_key(crawl ? "ai_pages.tests.empty.body" : "ai_pages.empty.no_crawl.body"));
    empty->setObjectName("ai-tests-empty");
    replace_content(page, empty);
  } else {
    page = scenarios_view_;
    const auto shown = shown_run(runs_.size(), chosen_run_);
    // Without a run there is nothing to pick or to measure, so the whole header is hidden and its
    // old contents stay untouched.
    run_header_->setVisible(shown.has_value());
    if (shown) {
      QStringList names;
      for (const auto& n : run_labels(runs_)) names << QString::fromStdString(n);
      run_picker_->set_entries(names);
      run_picker_->set_selected(shown);
      grounded_->setText(tr_key("ai_pages.tests.grounded") + ": " +
                         QString::fromStdString(grounded_percent(run_grounded_share(runs_[*shown]))));
    }
    show_scenario_panel();
  }
  tests_views_->setCurrentWidget(page);
}

// The panel is called even without a scenario or a run. The pointers are null then, which lets it
// drop what it showed before.
void AiPagesScreen::show_scenario_panel() {
  const auto* scenario = selected_scenario_record();
  const core::CardRunAnswer* answer = nullptr;
  if (scenario)
    if (const auto shown = shown_run(runs_.size(), chosen_run_)) answer = answer_for(runs_[*shown], scenario->id);
  scenario_panel_->show_scenario(scenario, answer, scenario_section_);
}

// Accurate to the minute, so two prompts copied within the same minute carry the same label.
std::string local_run_label() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

void AiPagesScreen::show_strips() {
  std::vector<ui::TabItem> groups(2);
  groups[0].label = i18n::translate_key("ai_pages.tab.cards");
  groups[1].label = i18n::translate_key("ai_pages.tab.tests");
  groups_->set_tabs(std::move(groups), static_cast<std::size_t>(active_tab_));
  std::vector<ui::TabItem> filters;
  if (active_tab_ == 0) {
    filters.resize(kStripFilters);
    for (std::size_t i = 0; i < kStripFilters; ++i) {
      filters[i].label = i18n::translate_key(kFilterKeys[i]);
      // A count of 0 is left unset, so the tab shows its label without a number.
      if (const auto n = model_->filter_counts()[i]) filters[i].count = n;
    }
    filters_->set_tabs(std::move(filters), filter_);
  } else {
    // In the order of tests_view_: scenarios, missing information, comparison. The fixed 0 means
    // that the comparison tab carries no number.
    const std::uint64_t counts[] = {scenarios_.size(), collect_missing_information(runs_).size(), 0};
    int i = 0;
    for (auto key : {"ai_pages.tests.scenarios", "ai_pages.tests.missing_here", "ai_pages.tests.compare.title"}) {
      const auto n = counts[i++];
      filters.push_back({i18n::translate_key(key), n ? std::optional<std::uint64_t>(n) : std::nullopt, {}, std::nullopt});
    }
    filters_->set_tabs(std::move(filters), static_cast<std::size_t>(tests_view_));
  }
  search_->setVisible(active_tab_ == 0);
  tests_search_->setVisible(active_tab_ == 1);
}

void AiPagesScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    search_->setPlaceholderText(tr_key("crawl.search.placeholder"));
    tests_search_->setPlaceholderText(tr_key("ai_pages.tests.search.placeholder"));
    header_->set_title(tr_key("ai_pages.title"));
    // These closures run before render(): the one for the build button sets the plain build label,
    // and render() then changes it to rebuild when there are rows.
    for (const auto& texts : retranslate_) texts();
    render();
    show_detail();
  }
  ScreenPage::changeEvent(event);
}

void AiPagesScreen::show_detail() { detail_panel_->show_detail(detail_, detail_loading_, detail_section_); }

void AiPagesScreen::notify_error(const std::string& text) {
  // Sent to the window rather than to this screen, so the message does not depend on this page
  // staying in front.
  ui::push_notification(window(), ui::NotificationKind::Error, QString::fromStdString(text));
}

void AiPagesScreen::notify_success(const std::string& text) {
  ui::push_notification(window(), ui::NotificationKind::Success, QString::fromStdString(text));
}

}  // namespace brinvalk::desktop::screens::ai_pages
