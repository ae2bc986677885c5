/*
 * Shows plugins as cards above a panel for one plugin's table. Calls that return the list go
 * through list_jobs_ one after another, and each answer ends in set_plugins(), which replaces all
 * cards. Opening a tab runs outside that queue under busy_, and its answer fills the table model
 * and the heading. Title, source and row count of the tab are stored, so the heading can be drawn
 * again in another language.
 */
#include "screens/plugins/plugins_screen.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/plugins/plugin_card.hpp"
#include "screens/plugins/plugin_tab_model.hpp"
#include "ui/accessible_names.hpp"
#include "ui/kept_focus.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::plugins {
namespace {

// Carries the rows and the folder out of one background job, so both are applied together.
struct Listing {
  std::vector<backend::PluginRow> rows;
  std::string folder;
};

}  // namespace

PluginsScreen::PluginsScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Plugins, std::move(backend), parent), tab_model_(new PluginTabModel(this)) {
  setObjectName("screen-Plugins");
  auto* actions = new QWidget(this);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  auto* reload = reload_ = make_button("pl-reload", tr_key("plugins.reload"), ButtonStyle::Plain, actions);
  auto* folder = folder_button_ = make_button("pl-folder", tr_key("plugins.open_folder"), ButtonStyle::Plain, actions);
  row->addWidget(reload);
  row->addWidget(folder);
  connect(reload, &QPushButton::clicked, this, &PluginsScreen::reload_plugins);
  connect(folder, &QPushButton::clicked, this, [this] {
    // folder_ is empty until a listing has been delivered, so an earlier click does nothing.
    if (!folder_.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(qs(folder_)));
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new ui::ScreenHeader(tr_key("plugins.title"), tr_key("plugins.subtitle"), actions, this);
  layout->addWidget(header_);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("pl-list");
  ui::keep_accessible_name(scroll, "plugins.title");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(20, 16, 20, 16);
  column_->setSpacing(12);

  tab_panel_ = new QWidget(inner);
  tab_panel_->setObjectName("pl-tab-panel");
  auto* panel = new QVBoxLayout(tab_panel_);
  panel->setContentsMargins(0, 8, 0, 0);
  tab_heading_ = new QLabel(tab_panel_);
  tab_heading_->setObjectName("pl-tab-heading");
  tab_heading_->setTextFormat(Qt::PlainText);
  QFont hf = tab_heading_->font();
  hf.setPixelSize(14);
  hf.setWeight(QFont::DemiBold);
  tab_heading_->setFont(hf);
  tab_table_ = new QTableView(tab_panel_);
  tab_table_->setObjectName("pl-tab-table");
  tab_table_->setModel(tab_model_);
  ui::tab_moves_on(tab_table_);
  tab_table_->verticalHeader()->hide();
  tab_table_->setWordWrap(false);
  tab_table_->setMinimumHeight(320);
  tab_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tab_table_->horizontalHeader()->setMinimumSectionSize(80);
  tab_table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->addWidget(tab_heading_);
  panel->addWidget(tab_table_);
  // Stays hidden until the first show_tab().
  tab_panel_->hide();
  // The panel and the stretch are added first; set_plugins() later inserts the cards at index 0,
  // above both.
  column_->addWidget(tab_panel_);
  column_->addStretch(1);
  scroll->setWidget(inner);
  layout->addWidget(scroll, 1);
  refresh_list();
}

void PluginsScreen::activated() { refresh_list(); }

void PluginsScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  ScreenPage::changeEvent(event);
}

// The cards hold the theme's colours: made again.
void PluginsScreen::restyle() { set_plugins(plugins_); }

void PluginsScreen::retranslate() {
  header_->set_title(tr_key("plugins.title"));
  header_->set_subtitle(tr_key("plugins.subtitle"));
  reload_->setText(tr_key("plugins.reload"));
  folder_button_->setText(tr_key("plugins.open_folder"));
  // The cards hold translated texts, so they are built again. The parameter is taken by value, so
  // plugins_ is copied before it is assigned to.
  set_plugins(plugins_);
  show_tab_heading();
}

void PluginsScreen::refresh_list() {
  auto b = backend();
  // The job works on its own copy of the handle; members of the page are written only in the
  // second callback.
  list_jobs_.run([b] { return Listing{b->list_plugins(), b->plugins_dir()}; },
                 [this](Listing listing) {
                   folder_ = std::move(listing.folder);
                   set_plugins(std::move(listing.rows));
                 });
}

// Replaces every card, even for a change to one plugin, and carries keyboard focus across by
// object name.
void PluginsScreen::set_plugins(std::vector<backend::PluginRow> rows) {
  plugins_ = std::move(rows);
  // Read while the old cards are still current; afterwards the name could not be taken from them.
  const QString focused = ui::focused_name_in(cards_);
  // The first list finds no cards yet, hence the null check.
  if (cards_ != nullptr) cards_->deleteLater();  // a switch of it may be signalling now
  cards_ = new QWidget(column_->parentWidget());
  cards_->setObjectName("pl-cards");
  auto* cards = new QVBoxLayout(cards_);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(12);
  // Turns null when the page is destroyed, so a callback still held by a card then does nothing.
  QPointer<PluginsScreen> self(this);
  const PluginCardActions actions{
      [self](const std::string& id, bool on) {
        if (self) self->toggle_plugin(id, on);
      },
      [self](const std::string& id) {
        if (self) self->open_plugin_tab(id);
      }};
  // plugin_card() copies the callbacks it needs, so the local actions may go out of scope after
  // the loop.
  for (std::size_t i = 0; i < plugins_.size(); ++i) cards->addWidget(plugin_card(plugins_[i], i, actions, cards_));
  column_->insertWidget(0, cards_);
  // Needs the new cards in place; a plugin's switch has the same name as before, so it can take
  // the focus back.
  ui::refocus_by_name(cards_, focused);
}

void PluginsScreen::reload_plugins() {
  auto b = backend();
  list_jobs_.run(
      [b] {
        // Runs before list_plugins() in the same job, so the rows describe the reloaded scripts.
        auto message = b->reload_plugins();  // recompiles every script
        return std::pair(std::move(message), b->list_plugins());
      },
      [this](std::pair<std::string, std::vector<backend::PluginRow>> answer) {
        // The message itself tells the outcome: one line is shown as a success, one with a line
        // break as an error. The list is replaced in both cases.
        const bool failed = answer.first.find('\n') != std::string::npos;
        notify(this, failed ? ui::NotificationKind::Error : ui::NotificationKind::Success, qs(answer.first));
        set_plugins(std::move(answer.second));
      });
}

void PluginsScreen::toggle_plugin(const std::string& id, bool enabled) {
  auto b = backend();
  list_jobs_.run(
      [b, id, enabled] {
        // Written and read back in one job, so the returned rows come from after the change. The
        // new switch takes its position from them, not from the click.
        b->set_plugin_enabled(id, enabled);
        return b->list_plugins();
      },
      [this](std::vector<backend::PluginRow> rows) { set_plugins(std::move(rows)); });
}

void PluginsScreen::open_plugin_tab(const std::string& id) {
  // A second request while one runs is dropped, not queued as the list calls are.
  if (busy_) return;
  busy_ = true;
  // Kept as the script gives it; the heading translates a built-in one when drawn.
  std::string title = id, field;
  // A plugin with a tab title uses that and the field "tab_title"; one without uses its name and
  // "name". If the id is not in the list, the title stays the id and the field stays empty.
  for (const auto& p : plugins_)
    if (p.id == id) {
      title = p.tab_title.value_or(p.name);
      field = p.tab_title ? "tab_title" : "name";
    }
  auto b = backend();
  // Title and field travel with the request, because plugins_ may be replaced before the answer
  // arrives.
  app::run_in_background(this, [b, id] { return b->plugin_tab(id); },
                         [this, id, title, field](backend::Expected<backend::PluginTab> answer) {
                           busy_ = false;
                           if (answer) {
                             show_tab(title, std::move(*answer));
                             // Set after show_tab(), which clears it. The heading is then drawn a
                             // second time, now with the source known.
                             tab_source_ = {id, field};
                             show_tab_heading();
                           } else {
                             // A failure leaves the table shown before, with its heading, in
                             // place.
                             notify(this, ui::NotificationKind::Error, qs(id + ": " + answer.error()));
                           }
                         });
}

void PluginsScreen::show_tab(const std::string& title, backend::PluginTab table) {
  tab_title_ = title;
  // Cleared so that the title is not looked up under the plugin shown before.
  tab_source_ = {};
  // Counted before the table is moved away, and in full: for 1200 rows the heading says 1,200
  // although the model shows 300.
  tab_rows_ = table.rows.size();
  tab_model_->set_table(std::move(table));
  show_tab_heading();
  tab_panel_->show();
}

// Uses stored values only, so a language change can redraw the heading without asking the plugin
// again.
void PluginsScreen::show_tab_heading() {
  const auto title = i18n::plugin_manifest_text(tab_source_.first, tab_source_.second, tab_title_);
  tab_heading_->setText(qs(i18n::translate_with_args("plugins.tab_rows", tab_rows_,
                                                     {{"title", title}, {"n", i18n::format_count(tab_rows_)}})));
}

}  // namespace brinvalk::desktop::screens::plugins
