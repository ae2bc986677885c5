/*
 * Runs the bar of filter, search, export and column-fit controls above the crawl tables.
 * update_from takes the screen's state, decides which controls the current view gets and writes
 * their labels and counts; fill_menu later reads the same state when the filter menu opens. A pick
 * or a typed text changes nothing here directly: it goes out through the hooks, and the labels
 * follow at the next update_from. The helpers at the top turn numeric filter codes into counts and
 * labels for both the button and the menu.
 */
#include "screens/crawl/filter_bar.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <algorithm>

#include "i18n/translate.hpp"
#include "labels/filter_items.hpp"
#include "labels/english_case.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/accessible_names.hpp"
#include "ui/choice_button.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"
#include "ui/literal_text.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// The colour is fixed when the icon is made, which is why a palette change has to build the icons
// again.
QIcon icon(std::string_view name) { return ui::lucide_icon(name, QApplication::palette().color(QPalette::Text), 16); }

// A line edit asks for about 17 characters; next to the row's stretch that
// would keep the box at that width, cutting longer placeholders. It asks for
// its full width and gives way down to its minimum when the row is tight.
class SearchBox final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize sizeHint() const override { return {maximumWidth(), QLineEdit::sizeHint().height()}; }
};

// An id with no recorded count shows as 0.
std::uint64_t count_of(const CrawlScreenState& s, std::string_view id) {
  const auto it = s.filter_counts.find(std::string(id));
  return it == s.filter_counts.end() ? 0 : it->second;
}

// The array's order defines the codes: 0 is the total, 3 the client errors, 5 no response.
// fill_menu offers exactly these six, so a new entry needs its bound raised as well; a code past
// the end counts 0.
std::uint64_t broken_count(const store::BrokenLinkCounts& c, std::uint8_t code) {
  const std::uint64_t all[] = {c.total, c.internal, c.external, c.client_error, c.server_error, c.no_response};
  return code < 6 ? all[code] : 0;
}

// Same scheme with nine codes, from 0 for all hits to 8 for hits despite robots; the order must
// agree with the codes bot_hits::filter_label takes.
std::uint64_t bot_count(const store::LogFilterCounts& c, std::uint8_t code) {
  const std::uint64_t all[] = {c.all,       c.ai,        c.search,       c.not_in_crawl, c.never_hit,
                               c.bot_error, c.bot_redirect, c.hit_not_indexable, c.hit_despite_robots};
  return code < 9 ? all[code] : 0;
}

// Any code other than 1 or 2 means all imported URLs, here and in imported_label, so the label and
// its count stay a pair.
std::uint64_t imported_count(const backend::ImportStats& s, std::uint8_t code) {
  return code == 1 ? s.matched : code == 2 ? s.not_in_crawl : s.urls;
}

std::string imported_label(std::uint8_t code) {
  return i18n::translate_key(code == 1   ? "crawl.imported.filter.matched"
                             : code == 2 ? "crawl.imported.filter.not_in_crawl"
                                         : "crawl.imported.filter.all");
}

// "Error · medium impact" for a finding filter; empty for a plain one.
std::string class_badge_text(const FilterItem& item) {
  if (!item.is_issue) return {};
  // Both arrays are indexed by the enum's numeric value, so their order must follow it: kind 1
  // with priority 1 reads as a warning of medium impact. The remainder keeps the index within the
  // three entries.
  static constexpr const char* kKinds[] = {"crawl.kind.issue", "crawl.kind.warning", "crawl.kind.opportunity"};
  static constexpr const char* kImpacts[] = {"crawl.priority.low", "crawl.priority.medium", "crawl.priority.high"};
  return i18n::translate_key("crawl.filter.kind_priority", std::nullopt,
                             {{"kind", i18n::translate_key(kKinds[static_cast<std::size_t>(item.kind) % 3])},
                              {"priority", i18n::translate_key(kImpacts[static_cast<std::size_t>(item.priority) % 3])}});
}

// The filter the pages table shows, by its catalogue label.
std::string pages_filter_name(const CrawlScreenState& s) {
  // An id without a catalogue entry is shown as the general "all" filter.
  if (const auto* item = find_filter_item(s.filter_id)) return i18n::issue_filter_label(*item);
  return i18n::english_label_case(i18n::translate_key("crawl.filter.all"));
}

}  // namespace

bool filter_bar_wanted(const CrawlScreenState& s) {
  // The user's switch comes first: with filters turned off, no amount of data brings the bar back.
  // Otherwise crawl rows are enough for any view, and without them just the imported and bot-hit
  // views can ask for it, once they have data of their own.
  if (!s.show_filters) return false;
  if (s.has_crawl_rows()) return true;
  if (s.show_imported) return s.import_stats.urls > 0;
  if (s.show_bot_hits) return s.bot_hits_summary.all > 0;
  return false;
}

bool hidden_filter_active(const CrawlScreenState& s, const SideFilters& f) {
  // Tells whether a table is still narrowed while the bar that would show it is hidden. The search
  // text counts only in the views that have the search box, so a text left over from another table
  // does not matter for imported URLs or bot hits.
  if (s.show_filters) return false;
  if (s.show_opportunities) return !s.search_text.empty();
  if (s.show_broken) return f.broken != 0 || !s.search_text.empty();
  if (s.show_imported) return f.imported != 0;
  if (s.show_bot_hits) return f.bot != 0 || f.chosen_bot.has_value();
  return s.filter_id != all_filter_id(s.tab) || !s.search_text.empty();
}

// The order of the addWidget calls is the order on screen; the stretch pushes search and export to
// the right edge. The hooks are called without a test for an empty one.
FilterBar::FilterBar(FilterBarHooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
  setObjectName("filter-bar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(8);
  fit_ = new QToolButton(this);
  fit_->setIcon(icon("unfold-horizontal"));
  fit_->setAutoRaise(true);
  connect(fit_, &QToolButton::clicked, this, [this] { hooks_.fit_columns(); });
  filter_ = new QToolButton(this);
  filter_->setIcon(icon("list-filter"));
  filter_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  filter_->setPopupMode(QToolButton::InstantPopup);
  menu_ = new QMenu(filter_);
  menu_->setMinimumWidth(260);
  // Filling on aboutToShow means the entries need no upkeep while the menu is closed.
  connect(menu_, &QMenu::aboutToShow, this, &FilterBar::fill_menu);
  filter_->setMenu(menu_);
  search_ = new SearchBox(this);
  search_->setObjectName("search");
  ui::keep_accessible_name(search_, "crawl.search.placeholder");
  search_icon_ = search_->addAction(icon("search"), QLineEdit::LeadingPosition);
  search_->setMinimumWidth(140);
  search_->setMaximumWidth(299);
  // textChanged also fires when code sets the text, not just on typing, so such a change reaches
  // the search hook too.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { hooks_.search(t.toStdString()); });
  export_ = new QToolButton(this);
  export_->setIcon(icon("download"));
  export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  export_->setPopupMode(QToolButton::InstantPopup);
  auto* export_menu = new QMenu(export_);
  // The two actions start without text; retranslate names them by position, so "current" must stay
  // first and "all" second.
  export_menu->addAction(icon("table"), QString(), this, [this] { hooks_.export_view(false); })->setObjectName("current");
  export_menu->addAction(icon("files"), QString(), this, [this] { hooks_.export_view(true); })->setObjectName("all");
  export_->setMenu(export_menu);
  source_ = new ui::ChoiceButton("imported-source", std::size_t{0}, QString(), {}, this);
  source_->setIcon(icon("file-input"));
  source_->choice_menu()->setMinimumWidth(260);
  // Entry 0 stands for all sources, so entry i is sources[i - 1]: entry 2 gives sources[1]. An
  // index past the list is treated as no choice. filters_ is the copy from the last update_from,
  // which also built the entries.
  connect(source_, &ui::ChoiceButton::chosen, this, [this](std::size_t i) {
    hooks_.choose_source(i == 0 || i > filters_.sources.size() ? std::nullopt
                                                               : std::optional(filters_.sources[i - 1]));
  });
  bot_ = new ui::ChoiceButton("logs-bot", std::size_t{0}, QString(), {}, this);
  bot_->setIcon(icon("bot"));
  bot_->choice_menu()->setMinimumWidth(240);
  connect(bot_, &ui::ChoiceButton::chosen, this, [this](std::size_t i) {
    hooks_.choose_bot(i == 0 || i > filters_.bots.size() ? std::nullopt : std::optional(filters_.bots[i - 1]));
  });
  row->addWidget(fit_);
  row->addWidget(source_);
  row->addWidget(bot_);
  row->addWidget(filter_);
  badge_ = new QLabel(this);
  badge_->setObjectName("filter-class");
  badge_->setTextFormat(Qt::RichText);
  row->addWidget(badge_);
  row->addStretch(1);
  row->addWidget(search_);
  row->addWidget(export_);
  // Must come last, since it writes to the widgets and export actions created above.
  retranslate();
}

// Repeats the icon names of the constructor; a changed icon has to be changed in both places.
void FilterBar::apply_icons() {
  fit_->setIcon(icon("unfold-horizontal"));
  filter_->setIcon(icon("list-filter"));
  source_->setIcon(icon("file-input"));
  source_->choice_menu()->setMinimumWidth(260);
  bot_->setIcon(icon("bot"));
  bot_->choice_menu()->setMinimumWidth(240);
  search_icon_->setIcon(icon("search"));
  export_->setIcon(icon("download"));
}

// Sets the texts that do not depend on the crawl. The filter label, the badge and the choice
// entries come from update_from.
void FilterBar::retranslate() {
  fit_->setToolTip(qs(i18n::translate_key("crawl.tip.fit_columns")));
  source_->setToolTip(qs(i18n::translate_key("crawl.imported.source.tip")));
  bot_->setToolTip(qs(i18n::translate_key("crawl.logs.bot.tip")));
  search_->setPlaceholderText(qs(i18n::translate_key("crawl.search.placeholder")));
  export_->setText(qs(i18n::translate_key("menu.export.title")));
  export_->setToolTip(qs(i18n::translate_key("crawl.tip.export_menu")));
  const auto actions = export_->menu()->actions();
  actions[0]->setText(qs(i18n::translate_key("crawl.export.current")));
  actions[1]->setText(qs(i18n::translate_key("crawl.export.all_tabs")));
}

void FilterBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  if (event->type() == QEvent::PaletteChange) apply_icons();
  QWidget::changeEvent(event);
}

void FilterBar::update_from(const CrawlScreenState& s, const SideFilters& filters) {
  // Only the address of the state is kept, as fill_menu reads it later; the state must live as
  // long as the menu can open, or be replaced by another call. The side filters are copied.
  state_ = &s;
  filters_ = filters;
  // The object names tell the views apart: the filter button is "broken-filter" for broken links
  // and plain "filter" for the pages table.
  const char* prefix = s.show_opportunities ? "opps-"
                       : s.show_broken      ? "broken-"
                       : s.show_imported    ? "imported-"
                       : s.show_bot_hits    ? "logs-"
                                            : "";
  fit_->setObjectName(QString(prefix) + "fit-columns");
  filter_->setObjectName(QString(prefix) + "filter");
  export_->setObjectName(QString(prefix) + "export");
  filter_->setVisible(!s.show_opportunities);
  // The imported and bot-hit tables are not searched and have no export.
  search_->setVisible(!s.show_imported && !s.show_bot_hits);
  export_->setVisible(!s.show_imported && !s.show_bot_hits);
  // Stays empty for opportunities, where the filter button is hidden.
  std::string label;
  if (s.show_broken)
    label = filter_item_label(i18n::broken_filter_label(filters.broken), broken_count(s.broken_counts, filters.broken));
  else if (s.show_imported)
    label = filter_item_label(imported_label(filters.imported), imported_count(s.import_stats, filters.imported));
  else if (s.show_bot_hits)
    label = filter_item_label(bot_hits::filter_label(filters.bot), bot_count(s.bot_hits_summary, filters.bot));
  else if (!s.show_opportunities)
    label = filter_item_label(pages_filter_name(s), count_of(s, s.filter_id));
  const bool pages_view = !s.show_broken && !s.show_imported && !s.show_bot_hits && !s.show_opportunities;
  filter_->setText(qs(label));
  const auto* current = find_filter_item(s.filter_id);
  // A non-empty badge implies that current was found, which the use of current->kind below relies
  // on.
  const auto badge = pages_view && current ? class_badge_text(*current) : std::string();
  badge_->setVisible(!badge.empty());
  if (!badge.empty()) {
    // In the same order as the kinds in class_badge_text, so dot and wording agree.
    static constexpr const char* kColours[] = {"danger.background", "warning.background", "info.background"};
    const auto colour = ui::current_theme().role(kColours[static_cast<std::size_t>(current->kind) % 3]);
    // The label shows rich text, so the translated badge is escaped. Passing both values to one
    // arg call keeps a "%1" inside the badge from being taken for a placeholder.
    badge_->setText(QString("<span style='color:%1'>\u25cf</span> %2").arg(colour.name(), qs(badge).toHtmlEscaped()));
  }

  source_->setVisible(s.show_imported);
  bot_->setVisible(s.show_bot_hits);
  // A choice that names nothing in the list checks no entry.
  const auto position = [](const auto& list, const std::optional<std::string>& chosen) -> std::optional<std::size_t> {
    // Gives the entry's index with "all" at 0: in a list a, b, c the choice b is 2, and no choice
    // is 0.
    if (!chosen) return 0;
    const auto it = std::find(list.begin(), list.end(), *chosen);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin()) + 1;
  };
  QStringList sources{qs(i18n::translate_key("crawl.imported.source.all"))};
  for (const auto& name : filters.sources) sources << qs(name);
  source_->set_entries(sources);
  // The index refers to the entries set just before, so this order matters.
  source_->set_selected(position(filters.sources, filters.chosen_source));
  QStringList bots{qs(bot_choice_label(std::nullopt))};
  for (const auto& id : filters.bots) bots << qs(bot_choice_label(id));
  bot_->set_entries(bots);
  bot_->set_selected(position(filters.bots, filters.chosen_bot));
}

// Built when it opens, from the counts of that moment.
void FilterBar::fill_menu() {
  menu_->clear();
  // Before the first update_from there is no state, and the menu stays empty.
  if (!state_) return;
  const auto& s = *state_;
  const auto add = [this](const std::string& text, bool checked, std::function<void()> pick) {
    // Qt takes a single "&" in an action's text as a shortcut mark, so ampersands in labels are
    // made literal.
    auto* a = menu_->addAction(ui::literal_ampersands(qs(text)));
    a->setCheckable(true);
    // A click toggles a checkable action by itself; the rebuild at the next opening sets the mark
    // from the state again.
    a->setChecked(checked);
    connect(a, &QAction::triggered, this, std::move(pick));
  };
  if (s.show_broken) {
    for (std::uint8_t c = 0; c < 6; ++c)
      add(filter_item_label(i18n::broken_filter_label(c), broken_count(s.broken_counts, c)), c == filters_.broken,
          [this, c] { hooks_.broken_filter(c); });
  } else if (s.show_imported) {
    for (std::uint8_t c = 0; c < 3; ++c)
      add(filter_item_label(imported_label(c), imported_count(s.import_stats, c)), c == filters_.imported,
          [this, c] { hooks_.imported_filter(c); });
  } else if (s.show_bot_hits) {
    for (std::uint8_t c = 0; c < 9; ++c)
      add(filter_item_label(bot_hits::filter_label(c), bot_count(s.bot_hits_summary, c)), c == filters_.bot,
          [this, c] { hooks_.bot_filter(c); });
  } else {
    for (const FilterItem* item : filter_items_for_tab(s.tab)) {
      const std::string id(item->id);
      // Another tab's entries come under its name.
      if (item->tab != s.tab) {
        // The separator is left out at the top of the menu and after another separator. The
        // heading is disabled, so it can be read but not picked.
        const auto actions = menu_->actions();
        if (!actions.isEmpty() && !actions.back()->isSeparator()) menu_->addSeparator();
        auto* heading = menu_->addAction(ui::literal_ampersands(qs(i18n::english_label_case(i18n::tab_label(item->tab)))));
        heading->setEnabled(false);
        heading->setObjectName("filter-heading");
      }
      // The entry passes its own tab rather than the current one, so picking a filter listed from
      // another tab names that tab to the hook.
      add(filter_item_label(i18n::issue_filter_label(*item), count_of(s, id)),
          id == s.filter_id, [this, tab = item->tab, id] { hooks_.select_filter(tab, id); });
    }
  }
}

}  // namespace brinvalk::desktop::screens::crawl
