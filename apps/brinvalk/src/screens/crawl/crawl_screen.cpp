#include "screens/crawl/crawl_screen.hpp"

#include <limits>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"
#include "labels/english_case.hpp"
#include "labels/filter_items.hpp"
#include "labels/label_mappers.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/filter_bar.hpp"
#include "screens/crawl/import/import_menu.hpp"
#include "screens/crawl/summary_tab.hpp"
#include "screens/crawl/panel/overview_load.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/right_panel.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using backend::CrawlState;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }
QString tip(std::string_view key) {
  return qs(i18n::translate_key(key, std::nullopt, {{"cmd", "Ctrl"}}));
}
QIcon icon(std::string_view name) { return ui::lucide_icon(name, QApplication::palette().color(QPalette::Text), 16); }

QToolButton* toggle(QWidget* parent, const char* id, std::string_view icon_name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setIcon(icon(icon_name));
  return b;
}

std::string results_tab_label(ResultsTab tab) {
  switch (tab) {
    case kImportedTab: return i18n::translate_key("crawl.imported.tab");
    case kBrokenTab: return i18n::translate_key("crawl.broken.tab");
    case kOpportunitiesTab: return i18n::translate_key("crawl.opps.tab");
    default: return i18n::english_label_case(i18n::tab_label(static_cast<core::TabId>(tab)));
  }
}

// The window's actions, for buttons that open what the shell owns.
void send_action(QWidget* from, app::AppAction a) {
  if (auto* app = qobject_cast<app::BrinvalkApp*>(from->window())) app->dispatch(a);
}

// What a strip shows, to give it again only when that changed.
std::string signature(const std::vector<ui::TabItem>& items, std::size_t active) {
  std::string sig = std::to_string(active);
  for (const auto& it : items) sig += "|" + it.label + "#" + (it.count ? std::to_string(*it.count) : "");
  return sig;
}

}  // namespace

CrawlScreen::CrawlScreen(app::ScreenId id, backend::BackendHandle backend, QWidget* parent)
    : app::ScreenPage(id, std::move(backend), parent) {
  setObjectName("screen-Crawl");
  overview_timer_ = new QTimer(this);
  overview_timer_->setSingleShot(true);
  overview_timer_->setTimerType(Qt::PreciseTimer);
  connect(overview_timer_, &QTimer::timeout, this, [this] {
    follow_overview_step(
        state_.overview_reload.timer_fired(ReloadGate::Clock::now(), backend::is_active(state_.crawl_state)));
  });
  // Only the lock-free reads run here; the rest goes to the thread pool.
  state_.crawl_state = this->backend()->crawl_state();
  state_.progress = this->backend()->progress_snapshot();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  build_toolbar();
  build_strips();
  build_filter_bar();
  build_tables();
  build_import_menu();
  apply_theme();
  retranslate();

  app::run_in_background(
      this, [b = this->backend()] { return b->settings_snapshot().default_config; },
      [this](core::CrawlConfig config) { state_.config = std::move(config); });
  spawn_overview_reload();
  pages_->reload(false);
  update_view();
}

app::ViewExport CrawlScreen::view_export() const {
  using T = app::ViewExport::Table;
  app::ViewExport view;
  view.pages = pages_->query();
  view.pages.filter = state_.filter_id;
  view.broken = broken_->query();
  view.opportunities = opportunities_->query();
  view.bots = bot_hits_->query();
  view.table = state_.show_opportunities ? T::LinkOpportunities
               : state_.show_broken      ? T::BrokenLinks
               : state_.show_imported    ? T::ImportedData
               : state_.show_bot_hits    ? T::BotHits
                                         : T::Pages;
  return view;
}

void CrawlScreen::build_toolbar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("crawl-toolbar");
  bar->setFixedHeight(52);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);

  mode_ = new QToolButton(bar);
  mode_->setObjectName("mode");
  mode_->setIcon(icon("network"));
  mode_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mode_->setPopupMode(QToolButton::InstantPopup);
  mode_menu_ = new QMenu(mode_);
  for (auto m : {CrawlMode::Spider, CrawlMode::List}) {
    auto* a = mode_menu_->addAction(QString());
    a->setCheckable(true);
    a->setData(static_cast<int>(m));
    connect(a, &QAction::triggered, this, [this, m] { set_mode(m); });
  }
  mode_->setMenu(mode_menu_);
  row->addWidget(mode_);

  url_input_ = new QLineEdit(bar);
  url_input_->setObjectName("url-input");
  ui::keep_accessible_name(url_input_, "crawl.url_input.placeholder");
  // In list mode it holds every start URL: Qt's default cut it at 32,767 characters.
  url_input_->setMaxLength(std::numeric_limits<int>::max());
  url_icon_ = url_input_->addAction(icon("globe"), QLineEdit::LeadingPosition);
  url_input_->setMinimumWidth(200);
  url_input_->setMaximumWidth(640);
  url_input_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(url_input_, &QLineEdit::returnPressed, this, &CrawlScreen::start_crawl_from_input);
  row->addWidget(url_input_, 1);

  start_ = new QPushButton(bar);
  start_->setObjectName("start");
  connect(start_, &QPushButton::clicked, this, &CrawlScreen::primary_clicked);
  row->addWidget(start_);
  stop_ = new QPushButton(bar);
  stop_->setObjectName("stop");
  stop_->setIcon(icon("square"));
  connect(stop_, &QPushButton::clicked, this,
          [this] { app::run_in_background(this, [b = backend()] { b->stop_crawl(); }); });
  row->addWidget(stop_);
  phase_ = new QLabel(bar);
  phase_->setObjectName("phase");
  phase_->setForegroundRole(QPalette::PlaceholderText);
  phase_->setTextFormat(Qt::PlainText);
  row->addWidget(phase_);

  auto* drag = new QWidget(bar);
  drag->setObjectName("toolbar-drag");
  row->addWidget(drag, 1);

  new_crawl_ = new QPushButton(bar);
  new_crawl_->setObjectName("new-crawl");
  new_crawl_->setIcon(icon("plus"));
  connect(new_crawl_, &QPushButton::clicked, this, [this] {
    send_action(this, app::AppAction::NewCrawl);
  });
  row->addWidget(new_crawl_);

  import_wrap_ = new QWidget(bar);
  import_wrap_->setObjectName("import-data-wrap");
  auto* wrap = new QHBoxLayout(import_wrap_);
  wrap->setContentsMargins(0, 0, 0, 0);
  import_ = new QToolButton(import_wrap_);
  import_->setObjectName("import");
  import_->setIcon(icon("upload"));
  import_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  wrap->addWidget(import_);
  row->addWidget(import_wrap_);

  toggle_filters_ = toggle(bar, "toggle-filters", "list-filter");
  toggle_details_ = toggle(bar, "panel-bottom", "panel-bottom");
  toggle_right_ = toggle(bar, "panel-right", "panel-right");
  connect(toggle_filters_, &QToolButton::clicked, this, [this] {
    state_.show_filters = !state_.show_filters;
    update_view();
  });
  connect(toggle_details_, &QToolButton::clicked, this, [this] {
    state_.show_details = !state_.show_details;
    update_view();
  });
  connect(toggle_right_, &QToolButton::clicked, this, [this] {
    state_.show_right_panel = !state_.show_right_panel;
    update_view();
  });
  // The dot over the filter toggle: a filter still applies while the bar is hidden.
  auto* filters_wrap = new QWidget(bar);
  filters_wrap->setObjectName("toggle-filters-wrap");
  auto* wrap_row = new QHBoxLayout(filters_wrap);
  wrap_row->setContentsMargins(0, 0, 0, 0);
  toggle_filters_->setParent(filters_wrap);
  wrap_row->addWidget(toggle_filters_);
  filters_dot_ = new QLabel(filters_wrap);
  filters_dot_->setObjectName("filters-hidden-dot");
  filters_dot_->setFixedSize(8, 8);
  filters_dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  filters_dot_->hide();
  row->addWidget(filters_wrap);
  for (auto* b : {toggle_details_, toggle_right_}) row->addWidget(b);
  layout()->addWidget(bar);
}

void CrawlScreen::build_strips() {
  auto* holder = new QWidget(this);
  holder->setObjectName("crawl-strips");
  holder->setAutoFillBackground(true);
  holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  strips_ = holder;
  auto* col = new QVBoxLayout(holder);
  col->setContentsMargins(4, 0, 4, 0);
  col->setSpacing(0);
  group_strip_ = new ui::TabStrip("tab-groups", 14, 38, holder);
  tab_strip_ = new ui::TabStrip("tabs", 13, 34, holder);
  tab_strip_->set_accent(ui::kResultsTabAccent);
  connect(group_strip_, &ui::TabStrip::tab_selected, this,
          [this](std::size_t group) { select_tab_id(group_tabs(group).front()); });
  connect(tab_strip_, &ui::TabStrip::tab_selected, this, [this](std::size_t position) {
    const auto tabs = group_tabs(group_of(state_.active_tab()));
    if (position < tabs.size()) select_tab_id(tabs[position]);
  });
  col->addWidget(group_strip_);
  col->addWidget(tab_strip_);
  layout()->addWidget(holder);
}

void CrawlScreen::build_filter_bar() {
  FilterBarHooks hooks;
  hooks.fit_columns = [this] { fit_active_table_columns(); };
  hooks.select_filter = [this](core::TabId tab, std::string id) { select_results_tab(tab, std::move(id)); };
  hooks.broken_filter = [this](std::uint8_t c) { update_broken_table(static_cast<store::BrokenLinkFilter>(c)); };
  hooks.imported_filter = [this](std::uint8_t c) { show_imported_table(c); };
  hooks.bot_filter = [this](std::uint8_t c) { show_bot_hits_view(c); };
  hooks.choose_source = [this](std::optional<std::string> source) {
    imported_->choose_source(std::move(source));
    update_view();
  };
  hooks.choose_bot = [this](std::optional<std::string> bot) {
    bot_hits_->choose_bot(std::move(bot));
    update_view();
  };
  hooks.search = [this](const std::string& text) { apply_search(text); };
  hooks.export_view = [this](bool all) {
    send_action(this, all ? app::AppAction::ExportAllTabs : app::AppAction::ExportView);
  };
  filter_bar_ = new FilterBar(std::move(hooks), this);
  layout()->addWidget(filter_bar_);
}

void CrawlScreen::fit_active_table_columns() {
  for (auto* t : {pages_table_, broken_table_, opportunities_table_, imported_table_, bot_hits_table_})
    if (t->view()->paged_model() == active_model()) t->view()->fit_columns();
}

// As typed: no trimming. Only the shown link tables take it besides pages.
void CrawlScreen::apply_search(const std::string& text) {
  if (text == state_.search_text) return;
  state_.search_text = text;
  pages_->set_search(text);
  if (state_.show_broken) broken_->set_search(text);
  if (state_.show_opportunities) opportunities_->set_search(text);
  update_view();
}

void CrawlScreen::build_tables() {
  hsplit_ = new QSplitter(Qt::Horizontal, this);
  hsplit_->setObjectName("crawl-hsplit");
  vsplit_ = new QSplitter(Qt::Vertical, hsplit_);
  vsplit_->setObjectName("crawl-vsplit");
  tables_ = new QStackedWidget(vsplit_);
  tables_->setObjectName("results");
  const auto sink = [this](app::AppAction a) { send_action(this, a); };
  pages_ = new tables::PagesModel(backend(), tables::background_runner(), this);
  broken_ = new tables::BrokenLinksModel(backend(), tables::background_runner(), this);
  opportunities_ = new tables::OpportunitiesModel(backend(), tables::background_runner(), this);
  imported_ = new tables::ImportedModel(backend(), tables::background_runner(), this);
  bot_hits_ = new tables::BotHitsModel(backend(), tables::background_runner(), this);
  pages_->set_action_sink(sink);
  imported_->set_action_sink(sink);
  bot_hits_->set_action_sink(sink);
  const auto add = [this](tables::PagedModelBase* model, const char* id, const char* name_key) {
    connect(model, &tables::PagedModelBase::view_state_changed, this, [this] { show_detail_if_rows(); });
    auto* t = new tables::PagedTable(model, tables_);
    t->setObjectName(id);
    ui::keep_accessible_name(t->view(), name_key);
    tables_->addWidget(t);
    return t;
  };
  pages_table_ = add(pages_, "pages-table", "crawl.table.accessibility");
  broken_table_ = add(broken_, "broken-table", "crawl.broken.table.accessibility");
  opportunities_table_ = add(opportunities_, "opportunities-table", "crawl.opps.table.accessibility");
  imported_table_ = add(imported_, "imported-table", "crawl.imported.table.accessibility");
  bot_hits_table_ = add(bot_hits_, "bot-hits-table", "crawl.logs.table.accessibility");
  detail_ = new detail::DetailPanel(backend(), vsplit_);
  connect(detail_, &detail::DetailPanel::fix_with_ai_requested, this, &CrawlScreen::start_fix_with_ai);
  connect(detail_, &detail::DetailPanel::export_links_requested, this, [this](const std::string& url, bool outlinks) {
    if (auto* app = qobject_cast<app::BrinvalkApp*>(window())) app->export_links_of(url, outlinks);
  });
  connect(detail_, &detail::DetailPanel::accept_requested, this,
          [this](const std::string& rule, const std::string& url) { open_accept_dialog(rule, url); });
  vsplit_->addWidget(tables_);
  vsplit_->addWidget(detail_);
  // The details start 280 px high, within 120 to 900 px; the table takes
  // what the window gains or loses.
  detail_->setMinimumHeight(120);
  detail_->setMaximumHeight(900);
  vsplit_->setStretchFactor(0, 1);
  vsplit_->setStretchFactor(1, 0);
  vsplit_->setSizes({620, 280});
  for (auto* t : {pages_table_, broken_table_, opportunities_table_, imported_table_, bot_hits_table_})
    connect(t->view(), &tables::PagedTableView::row_selected, this, [this](int row, tables::RowTarget target) {
      state_.selected_row = row;
      if (target.url && *target.url != detail_->state().url) detail_->show_url(*target.url);
      else if (target.close_detail) detail_->clear();
    });
  hsplit_->addWidget(vsplit_);
  build_right_panel();
  static_cast<QVBoxLayout*>(layout())->addWidget(hsplit_, 1);
}

// ---- updates ---------------------------------------------------------------

void CrawlScreen::update_view() {
  update_toolbar();
  update_strips();
  QWidget* shown = state_.show_bot_hits       ? bot_hits_table_
                   : state_.show_opportunities ? opportunities_table_
                   : state_.show_broken        ? broken_table_
                   : state_.show_imported      ? imported_table_
                                               : pages_table_;
  tables_->setCurrentWidget(shown);
  right_panel_->setVisible(state_.show_right_panel);
  show_detail_if_rows();
  detail_->set_has_log_data(state_.has_log_data);
  // A view, tab or filter switch drops the selection, and the detail with it.
  if (!state_.selected_row && detail_->state().phase != detail::DetailPanelState::Phase::None) detail_->clear();
  filter_bar_->setVisible(filter_bar_wanted(state_));
  if (state_.show_right_panel) panel_->update_view(open_crawl_id_);
  filter_bar_->update_from(state_, side_filters());
}

// An empty table leaves no row to detail: the table takes the whole height.
void CrawlScreen::show_detail_if_rows() {
  if (!detail_) return;
  detail_->setVisible(state_.show_details && active_model()->rowCount() > 0);
}

void CrawlScreen::update_toolbar() {
  const bool list = state_.mode == CrawlMode::List;
  mode_->setText(tr_key(list ? "crawl.mode.list" : "crawl.mode.spider"));
  for (auto* a : mode_menu_->actions()) a->setChecked(a->data().toInt() == static_cast<int>(state_.mode));

  const auto look = primary_button_look(state_.crawl_state, state_.start_pending);
  start_->setText(tr_key(look.label_key));
  start_->setIcon(look.icon.empty() ? icon("loader") : icon(look.icon));
  start_->setToolTip(look.tip_key.empty() ? QString() : tip(look.tip_key));
  start_->setEnabled(look.enabled);
  stop_->setEnabled(stop_enabled(state_.crawl_state));

  const bool analysing = state_.crawl_state == CrawlState::Analysing;
  phase_->setVisible(analysing);
  if (analysing) phase_->setText(qs(phase_text(state_.phase)));

  new_crawl_->setVisible(open_crawl_id_ && state_.crawl_state == CrawlState::Finished);
  import_->setEnabled(open_crawl_id_.has_value());
  import_wrap_->setToolTip(open_crawl_id_ ? QString() : tr_key("crawl.import.needs_crawl_tip"));

  toggle_filters_->setChecked(state_.show_filters);
  toggle_filters_->setEnabled(state_.has_crawl_rows());
  const bool hidden_filter = hidden_filter_active(state_, side_filters());
  filters_dot_->setVisible(hidden_filter);
  if (hidden_filter) {
    const auto theme = ui::theme_colours(palette());
    filters_dot_->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;")
                                    .arg(theme.warning.name(), theme.background.name()));
    filters_dot_->move(filters_dot_->parentWidget()->width() - 5 - 8, 5);
    filters_dot_->raise();
  }
  toggle_filters_->setToolTip(tip(hidden_filter ? "crawl.tip.filters_hidden_active" : "crawl.tip.toggle_filters"));
  toggle_details_->setChecked(state_.show_details);
  toggle_right_->setChecked(state_.show_right_panel);
}

void CrawlScreen::update_strips() {
  const ResultsTab active = state_.active_tab();
  const std::size_t group = group_of(active);

  std::vector<ui::TabItem> groups;
  for (const auto& g : tab_groups())
    groups.push_back({i18n::translate_key("crawl.tab_group." + std::string(g.id)), std::nullopt, icon(g.icon), {}});
  if (auto sig = signature(groups, group); sig != group_sig_) {
    group_sig_ = std::move(sig);
    group_strip_->set_tabs(std::move(groups), group);
  }

  const auto members = group_tabs(group);
  tab_strip_->setVisible(members.size() >= 2);
  std::vector<ui::TabItem> items;
  for (ResultsTab t : members) items.push_back({results_tab_label(t), tab_count(state_, t), icon(tab_icon(t)), {}});
  const std::size_t position = position_in_group(active);
  if (auto sig = signature(items, position) + "@" + std::to_string(group); sig != tab_sig_) {
    tab_sig_ = std::move(sig);
    tab_strip_->set_tabs(std::move(items), position);
  }
}

void CrawlScreen::retranslate() {
  mode_menu_->actions()[0]->setText(tr_key("crawl.mode.spider_item"));
  mode_menu_->actions()[1]->setText(tr_key("crawl.mode.list_item"));
  url_input_->setPlaceholderText(tr_key("crawl.url_input.placeholder"));
  stop_->setText(tr_key("crawl.action.stop"));
  stop_->setToolTip(tip("crawl.tip.stop"));
  new_crawl_->setText(tr_key("history.new_crawl"));
  import_->setText(tr_key("crawl.import.menu.label"));
  toggle_details_->setToolTip(tip("crawl.tip.toggle_details"));
  toggle_right_->setToolTip(tip("crawl.tip.toggle_right"));
  group_sig_.clear();
  tab_sig_.clear();
}

void CrawlScreen::apply_theme() {
  const bool dark = ui::theme_colours(palette()).dark;
  QPalette p = strips_->palette();
  p.setColor(QPalette::Window, dark ? QColor(0x2B2B2B) : QColor(0xF3EFE6));
  strips_->setPalette(p);
  const std::pair<QAbstractButton*, std::string_view> icons[] = {
      {mode_, "network"}, {stop_, "square"}, {new_crawl_, "plus"}, {import_, "upload"},
      {toggle_filters_, "list-filter"}, {toggle_details_, "panel-bottom"}, {toggle_right_, "panel-right"}};
  for (const auto& [button, name] : icons) button->setIcon(icon(name));
  url_icon_->setIcon(icon("globe"));
  group_sig_.clear();
  tab_sig_.clear();
}

// Decided once, when the window first shows at its real size; resizing later
// leaves the choice alone.
void CrawlScreen::showEvent(QShowEvent* event) {
  if (!right_panel_decided_) {
    right_panel_decided_ = true;
    state_.show_right_panel = window()->width() >= 1240;
    reset_right_width();
    update_view();
  }
  app::ScreenPage::showEvent(event);
}

void CrawlScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    update_view();
  } else if (event->type() == QEvent::PaletteChange && !theme_pending_) {
    // Later: the palette is still being handed down to the strips' tabs,
    // which a rebuild would delete under it.
    theme_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          theme_pending_ = false;
          apply_theme();
          update_view();
        },
        Qt::QueuedConnection);
  }
  app::ScreenPage::changeEvent(event);
}

// ---- crawl start and events ---------------------------------------------

void CrawlScreen::start_crawl_from_input() {
  if (state_.start_pending) return;
  core::CrawlConfig config = state_.config;
  config.mode = state_.mode == CrawlMode::List ? core::CrawlMode::List : core::CrawlMode::Site;
  config.start_urls = start_urls_from_input(url_input_->text().toStdString(), state_.mode);
  state_.start_pending = true;
  update_view();
  app::switch_crawl(
      this, [b = backend(), config = std::move(config)]() mutable { return b->start_crawl(std::move(config)); },
      [this](backend::Expected<std::string> answer) {
        state_.start_pending = false;
        if (!answer) {
          ui::push_notification(window(), ui::NotificationKind::Error, qs(answer.error()));
          update_view();
          return;
        }
        state_.crawl_id = *answer;
        state_.selected_row.reset();
        state_.seen_revision.reset();
        state_.show_filters = true;
        reset_tables_for_crawl();
        update_view();
      },
      // A crawl opened after it is the one shown.
      [this](auto&&...) {
        state_.start_pending = false;
        update_view();
      });
}

void CrawlScreen::reset_tables_for_crawl() {
  pages_->reload(false);
  broken_->reload(false);
  opportunities_->reload(false);
  load_import_sources();
  spawn_log_summary_load(false);
  spawn_overview_reload();
}

void CrawlScreen::primary_clicked() {
  switch (state_.crawl_state) {
    case CrawlState::Running: app::run_in_background(this, [b = backend()] { b->pause_crawl(); }); break;
    case CrawlState::Paused: app::run_in_background(this, [b = backend()] { b->resume_crawl(); }); break;
    case CrawlState::Analysing: break;
    default: start_crawl_from_input(); break;
  }
  update_view();
}

void CrawlScreen::set_mode(CrawlMode mode) {
  state_.mode = mode;
  update_view();
}

void CrawlScreen::apply_crawl_event(const backend::CrawlEvent& event) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, backend::CrawlEvent::State>) {
          // What the panel shows (inlinks above all) is final only once the crawl is.
          if (v.state != state_.crawl_state) detail_->reload();
          state_.crawl_state = v.state;
          if (v.state != CrawlState::Analysing) state_.phase.reset();
          // Ended, however (finished, stopped or failed): what it stored is final.
          if (!backend::is_active(v.state)) {
            spawn_overview_reload();
            // The analysis at the end gave the rows shown their final figures.
            pages_->refresh_rows();
            broken_->refresh_rows();
            opportunities_->refresh_rows();
            load_import_sources();
            spawn_log_summary_load(true);
          }
        } else if constexpr (std::is_same_v<T, backend::CrawlEvent::Progress>) {
          state_.progress = v.progress;
        } else if constexpr (std::is_same_v<T, backend::CrawlEvent::Phase>) {
          state_.phase = std::pair{v.text, v.percent};
        }
      },
      event.value);
  update_view();
}

// ---- loads ---------------------------------------------------------------

void CrawlScreen::activated() {
  sync_open_crawl();
  state_.seen_revision.reset();
  state_.reloaded_on_show = true;
  pages_->reload(false);
  // Imports made elsewhere meanwhile (MCP, another screen) need not change
  // the data revision, so the poll would not catch them.
  reload_shown_view();
  spawn_overview_reload();
}

void CrawlScreen::refresh() {
  poll_data_revision();
  auto_select_first_row();
}

std::optional<std::string> CrawlScreen::first_row_to_select() const {
  // A row the user picked stays picked, also one with no detail to show.
  if (state_.selected_row || detail_->state().phase != detail::DetailPanelState::Phase::None) return std::nullopt;
  auto* model = active_model();
  if (model->cached_rows() == 0 || model->rowCount() == 0) return std::nullopt;
  return model->row_target(0).url;
}

void CrawlScreen::auto_select_first_row() {
  const auto url = first_row_to_select();
  if (!url) return;
  auto* model = active_model();
  for (auto* t : {pages_table_, broken_table_, opportunities_table_, imported_table_, bot_hits_table_})
    if (t->view()->paged_model() == model) t->view()->selectRow(0);
  // The selection signal loads it, unless row 0 was already current.
  if (detail_->state().phase == detail::DetailPanelState::Phase::None) {
    state_.selected_row = 0;
    detail_->show_url(*url);
  }
}

void CrawlScreen::open_import_dialog(bool logs) {
  if (logs)
    imports_->open_logs_dialog();
  else
    imports_->open_data_dialog();
}

void CrawlScreen::poll_data_revision() {
  app::run_in_background(
      this, [b = backend()] { return b->data_revision(); },
      [this](std::uint64_t revision) {
        const bool active = backend::is_active(state_.crawl_state);
        const bool shown_just_now = std::exchange(state_.reloaded_on_show, false) && !state_.seen_revision;
        if ((state_.seen_revision == revision || shown_just_now) && !active) {
          state_.seen_revision = revision;
          return;
        }
        state_.seen_revision = revision;
        spawn_overview_reload();
        // Sorted, the rows are fetched again where the view stands (new pages
        // may sort in anywhere); from the top, no one could scroll while the
        // crawl runs.
        pages_->reload(true);
        reload_shown_view();
      });
}

// Tables of views not shown are left alone.
void CrawlScreen::reload_shown_view() {
  if (state_.show_broken) broken_->reload(true);
  if (state_.show_opportunities) opportunities_->reload(true);
  if (state_.show_imported) imported_->reload(true);
  if (state_.show_bot_hits) spawn_log_summary_load(true);
}

void CrawlScreen::spawn_overview_reload() {
  follow_overview_step(
      state_.overview_reload.request(ReloadGate::Clock::now(), backend::is_active(state_.crawl_state)));
}

void CrawlScreen::follow_overview_step(ReloadGate::Step step) {
  using Kind = ReloadGate::Step::Kind;
  if (step.kind == Kind::Start) run_overview_reload();
  if (step.kind == Kind::Wait)
    overview_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(step.delay));
}

void CrawlScreen::run_overview_reload() {
  app::run_in_background(
      this,
      [b = backend(), tab = state_.right_tab] { return load_overview(*b, tab); },
      [this](Overview o) {
        state_.filter_counts = std::move(o.filter_counts);
        const bool has_rows = state_.has_crawl_rows();
        for (tables::PagedModelBase* m : {static_cast<tables::PagedModelBase*>(broken_),
                                          static_cast<tables::PagedModelBase*>(opportunities_),
                                          static_cast<tables::PagedModelBase*>(imported_),
                                          static_cast<tables::PagedModelBase*>(bot_hits_)})
          if (m->crawl_has_urls() != has_rows) m->set_crawl_has_urls(has_rows);
        state_.broken_counts = o.broken;
        state_.opportunity_count = o.opportunities;
        state_.bot_hits_summary = o.bot_hits;
        state_.has_log_data = o.has_log_data;
        open_crawl_id_ = std::move(o.open_crawl_id);
        // What was fetched for another tab than the current one is dropped:
        // the tab keeps the figures of its last own reload until the next.
        const auto now = effective_right_tab(state_.right_tab, state_.has_log_data);
        const auto tab = o.shown_tab;
        const auto for_findings = [](RightTab t) { return t == RightTab::Findings || t == RightTab::Summary; };
        if (now == RightTab::Summary && tab == now) {
          state_.summary = o.health;
          state_.summary_flag = !o.used_rendering;
        }
        if (for_findings(now) && for_findings(tab)) state_.findings = std::move(o.findings);
        if (now == RightTab::Folders && tab == now) state_.folders = std::move(o.folders);
        if (now == RightTab::Speed && tab == now) state_.speed_buckets = std::move(o.speed_buckets);
        follow_overview_step(
            state_.overview_reload.finished(ReloadGate::Clock::now(), backend::is_active(state_.crawl_state)));
        update_view();
      });
}

void CrawlScreen::load_import_sources() {
  import_loads_.run(
      [b = backend()] { return std::pair{b->import_sources(), b->import_source_stats()}; },
      [this](std::pair<std::vector<backend::ImportSourceRow>, backend::ImportStats> answer) {
        state_.import_stats = answer.second;
        imported_->set_sources(std::move(answer.first));
        update_view();
      });
}

// Asked on every tick while a crawl runs, so loads run side by side and only
// an answer older than one shown is dropped: after another crawl was opened it
// would show the bots of the crawl before.
void CrawlScreen::spawn_log_summary_load(bool keep_rows) {
  const auto asked = log_summaries_.ask();
  // Whichever answer is shown next empties the table, as this load would.
  if (!keep_rows) bot_rows_reset_owed_ = true;
  app::run_in_background(
      this,
      [b = backend()] {
        return std::tuple{b->bot_hits_summary(), b->bot_summaries(), b->log_import_info().has_value()};
      },
      [this, asked](std::tuple<store::LogFilterCounts, std::vector<backend::BotTotal>, bool> answer) {
        if (!log_summaries_.fresh(asked)) return;
        state_.bot_hits_summary = std::get<0>(answer);
        state_.bot_summaries = std::move(std::get<1>(answer));
        state_.bot_summaries_loaded = true;
        state_.has_log_data = std::get<2>(answer);
        bot_choices_.clear();
        for (const auto& total : state_.bot_summaries) bot_choices_.push_back(total.bot_id);
        bot_hits_->reload(!std::exchange(bot_rows_reset_owed_, false));
        update_view();
      });
}

// Compares crawl ids, not the crawl's path against the id a start returned:
// otherwise every showing after a start would adopt the crawl again.
void CrawlScreen::sync_open_crawl() {
  open_checks_.run(
      [b = backend()] {
        auto id = b->current_crawl_id();
        auto config = b->current_crawl_config();
        return std::tuple{std::move(id), std::move(config), b->data_revision()};
      },
      [this](std::tuple<std::optional<std::string>, std::optional<std::pair<std::string, core::CrawlConfig>>,
                        std::uint64_t>
                 answer) {
        auto& [id, config, revision] = answer;
        const bool closed = checked_crawl_id_ && !id;
        checked_crawl_id_ = id;
        open_crawl_id_ = id;
        if (!id) {
          if (state_.crawl_id && revision == 0) state_.crawl_id.reset();
          // A closed crawl's rows and detail must not stay on show either.
          if (closed) forget_shown_crawl();
          update_view();
          return;
        }
        if (state_.crawl_id == id) return;
        state_.crawl_id = id;
        if (config) {
          show_mode_and_urls(config->second);
        }
        forget_shown_crawl();
        update_view();
      });
}

// The previous crawl's cached rows would otherwise stay on show, and the
// first-row pick would load their detail.
void CrawlScreen::forget_shown_crawl() {
  state_.selected_row.reset();
  detail_->clear();
  state_.bot_summaries.clear();
  state_.bot_summaries_loaded = false;
  reset_tables_for_crawl();
}

// ---- views and tabs --------------------------------------------------------

void CrawlScreen::select_results_tab(core::TabId tab, std::string filter_id) {
  if (filter_id == "links.internal_link_opportunities") return show_opportunities_view();
  if (tab == core::TabId::Logs || filter_id.starts_with("logs.")) return show_bot_hits_view(log_filter_code(filter_id));
  state_.show_view(static_cast<ResultsTab>(tab));
  const core::TabId shown = shown_tab(tab);
  const bool changed = shown != state_.tab;
  state_.tab = shown;
  state_.opened_tabs.insert(std::string(opened_tab_label(tab)));
  state_.filter_id = filter_id;
  pages_->select_tab(changed ? shown : pages_->tab(), std::move(filter_id));
  update_view();
}

void CrawlScreen::select_tab_id(ResultsTab tab) {
  if (tab < core::kTabCount) {
    const auto id = static_cast<core::TabId>(tab);
    return select_results_tab(id, all_filter_id(id));
  }
  if (tab == kImportedTab) return show_imported_view();
  if (tab == kBrokenTab) return update_broken_table(std::nullopt);
  if (tab == kOpportunitiesTab) return show_opportunities_view();
}

void CrawlScreen::step_tab(int step) { select_tab_id(crawl::step_tab(state_.active_tab(), step)); }

void CrawlScreen::show_imported_view() {
  state_.show_view(kImportedTab);
  state_.show_filters = true;
  load_import_sources();
  update_view();
}

void CrawlScreen::show_imported_table(std::uint8_t filter) {
  if (!state_.show_imported) show_imported_view();
  imported_->choose_state_filter(filter);
  update_view();
}

void CrawlScreen::update_broken_table(std::optional<store::BrokenLinkFilter> filter) {
  const bool was_shown = state_.show_broken;
  state_.show_view(kBrokenTab);
  broken_->set_search(state_.search_text);
  if (filter) broken_->set_filter(*filter);
  else broken_->reload(was_shown);
  update_view();
}

void CrawlScreen::show_opportunities_view() {
  const bool was_shown = state_.show_opportunities;
  state_.show_view(kOpportunitiesTab);
  opportunities_->set_search(state_.search_text);
  opportunities_->reload(was_shown);
  update_view();
}

void CrawlScreen::show_bot_hits_view(std::uint8_t code) {
  state_.show_view(kBotHitsTab);
  state_.tab = core::TabId::Logs;
  state_.opened_tabs.insert("Bot hits");
  state_.show_filters = true;
  if (code != 255) bot_hits_->choose_filter(code);
  spawn_log_summary_load(false);
  update_view();
}

// ---- shell hooks -----------------------------------------------------------

SideFilters CrawlScreen::side_filters() const {
  SideFilters f;
  f.broken = static_cast<std::uint8_t>(broken_->query().filter);
  f.imported = imported_->query().filter;
  f.bot = bot_hits_->query().filter;
  f.chosen_bot = bot_hits_->query().bot;
  f.chosen_source = imported_->source();
  for (const auto& source : imported_->sources()) f.sources.push_back(source.name);
  f.bots = bot_choices_;
  return f;
}

tables::PagedModelBase* CrawlScreen::active_model() const {
  if (state_.show_bot_hits) return bot_hits_;
  if (state_.show_opportunities) return opportunities_;
  if (state_.show_broken) return broken_;
  if (state_.show_imported) return imported_;
  return pages_;
}

std::optional<app::RowsInView> CrawlScreen::rows_in_view() const {
  const bool links = !state_.show_bot_hits && (state_.show_opportunities || state_.show_broken);
  return app::RowsInView{active_model()->total_rows(), links};
}

void CrawlScreen::select_filter(const std::string& filter_id) {
  // Only a filter the drop-downs offer: any other id showed its tab empty,
  // under a filter that does not exist.
  if (const FilterItem* item = find_filter_item(filter_id)) select_results_tab(item->tab, filter_id);
}

void CrawlScreen::set_start_url(const std::string& url) { url_input_->setText(qs(url)); }

void CrawlScreen::focus_start_url() { url_input_->setFocus(Qt::OtherFocusReason); }

namespace {

QString url_field_text(const core::CrawlConfig& config) {
  QStringList urls;
  for (const auto& u : config.start_urls) urls << qs(u);
  return urls.join(' ');
}

}  // namespace

// A profile saved from here is run elsewhere (command line, schedules): it
// holds the start URLs typed here, not only those of the last loaded one.
// The field as the configuration filled it keeps its URLs as they are (a
// site crawl of two start URLs shows them in one line).
std::optional<core::CrawlConfig> CrawlScreen::crawl_config() const {
  core::CrawlConfig config = state_.config;
  config.mode = state_.mode == CrawlMode::List ? core::CrawlMode::List : core::CrawlMode::Site;
  if (url_input_->text() != url_field_text(state_.config)) {
    config.start_urls = start_urls_from_input(url_input_->text().toStdString(), state_.mode);
    if (config.start_urls.size() == 1 && config.start_urls[0].empty()) config.start_urls.clear();
  }
  return config;
}

void CrawlScreen::show_mode_and_urls(const core::CrawlConfig& config) {
  state_.mode = config.mode == core::CrawlMode::List ? CrawlMode::List : CrawlMode::Spider;
  url_input_->setText(url_field_text(config));
}

// A loaded profile's mode and start URLs are what the next crawl and the next
// saved profile take from the switch and the field.
void CrawlScreen::load_profile(const core::CrawlConfig& config) {
  const bool new_urls = !config.start_urls.empty() && config.start_urls != state_.config.start_urls;
  if (new_urls)
    show_mode_and_urls(config);
  else if (config.mode != state_.config.mode)
    state_.mode = config.mode == core::CrawlMode::List ? CrawlMode::List : CrawlMode::Spider;
  state_.config = config;
  update_view();
}

// Applied crawl defaults leave the mode menu and the start field as the user
// has them: the form edits neither, and its start URLs may be those of
// another crawl (the saved defaults keep the ones they were applied with).
void CrawlScreen::replace_config(const core::CrawlConfig& config) {
  core::CrawlConfig next = config;
  next.mode = state_.config.mode;
  next.start_urls = state_.config.start_urls;
  state_.config = std::move(next);
  update_view();
}

bool CrawlScreen::handle_action(app::AppAction action) {
  using app::AppAction;
  switch (action) {
    case AppAction::StartCrawl: start_crawl_from_input(); return true;
    case AppAction::ModeSite: set_mode(CrawlMode::Spider); return true;
    case AppAction::ModeList: set_mode(CrawlMode::List); return true;
    case AppAction::ImportData: open_import_dialog(false); return true;
    case AppAction::FocusSearch:
      if (!state_.show_filters) {
        state_.show_filters = true;
        update_view();
      }
      filter_bar_->search()->setFocus(Qt::ShortcutFocusReason);
      return true;
    case AppAction::ImportLogs: open_import_dialog(true); return true;
    case AppAction::NextTab: step_tab(1); return true;
    case AppAction::PrevTab: step_tab(-1); return true;
    case AppAction::ToggleRightPanel:
      state_.show_right_panel = !state_.show_right_panel;
      update_view();
      return true;
    case AppAction::ToggleDetailPanel:
      state_.show_details = !state_.show_details;
      update_view();
      return true;
    case AppAction::NewCrawl:
      url_input_->clear();
      state_.crawl_id.reset();
      open_crawl_id_.reset();
      state_.selected_row.reset();
      state_.seen_revision.reset();
      state_.filter_counts.clear();
      reset_tables_for_crawl();
      update_view();
      return true;
    default: return false;
  }
}

void register_crawl_screen() {
  app::screen_factories()[static_cast<std::size_t>(app::ScreenId::Crawl)] =
      [](app::ScreenId id, backend::BackendHandle b, QWidget* parent) -> app::ScreenPage* {
    return new CrawlScreen(id, std::move(b), parent);
  };
}

}  // namespace brinvalk::desktop::screens::crawl
