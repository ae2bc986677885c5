/*
 * Draws the findings, their filter menus, the accepted entries and the details box from the shared
 * CrawlScreenState. update_view compares a snapshot of that state with the last one drawn, and a
 * difference leads to rebuild, which shows the empty view or refills menus, list and details in
 * turn. Clicks write the user's choice to the state where there is one and then call a hook; the
 * handlers don't redraw, so update_view has to be called from outside afterwards. Since a click
 * can end in a rebuild of the widget that sent it, replaced rows, menus and views go through
 * deleteLater.
 */
#include "screens/crawl/panel/findings_tab.hpp"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/panel/finding_labels.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"
#include "ui/literal_text.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using analysis::FilterKind;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }
QColor muted() { return ui::current_theme().role("muted.foreground"); }
QIcon icon(std::string_view name, int size = 16) {
  return ui::lucide_icon(name, ui::current_theme().role("foreground"), size);
}

// Improvement falls through to the info colour, in line with the default case of kind_key.
QColor kind_colour(FilterKind kind, const ui::ThemeColours& c) {
  return kind == FilterKind::Error ? c.danger : kind == FilterKind::Notice ? c.warning : c.info;
}

// A bordered line under or over a block.
class Rule : public QFrame {
 public:
  explicit Rule(QWidget* parent) : QFrame(parent) {
    setFixedHeight(1);
    // The frame has no shape of its own, so the line is the widget's background, filled with the
    // Window colour set below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ui::current_theme().role("border"));
    setPalette(p);
  }
};

QLabel* right_cell(const QString& text, int width, QWidget* parent) {
  auto* l = panel::text_label(text, 14, 0, parent);
  // Digits of equal width keep the numbers of different rows aligned under each other.
  l->setFont(ui::tabular_numbers_style(l->font()));
  l->setFixedWidth(width);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// A right-hand column in the cells' own font: see panel::right_column_width.
int right_column_width(const QStringList& texts, int least, QWidget* parent) {
  // The probe is made by right_cell so that the width is measured in the very font the cells use.
  // It can be deleted at once, as it is never in a layout or connected to anything.
  QLabel* probe = right_cell(QString(), least, parent);
  const int width = panel::right_column_width(probe->font(), texts, least);
  delete probe;
  return width;
}

// A new menu for the button; the old one goes later, as its pick may be
// what asked for the new one.
QMenu* fresh_menu(QToolButton* button) {
  if (auto* old = button->menu()) old->deleteLater();
  auto* menu = new QMenu(button);
  button->setMenu(menu);
  return menu;
}

}  // namespace

// Keeps a reference to the state, which must outlive the tab. The hooks are called without a
// check, so each must be set: calling an empty std::function throws.
FindingsTab::FindingsTab(CrawlScreenState& state, FindingsHooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), hooks_(std::move(hooks)) {
  setObjectName("right-issues");
  stack_ = new QStackedLayout(this);
  main_ = new QWidget(this);
  main_column_ = new QVBoxLayout(main_);
  main_column_->setContentsMargins(0, 0, 0, 0);
  main_column_->setSpacing(0);

  auto* header = new QWidget(main_);
  auto* head = new QVBoxLayout(header);
  head->setContentsMargins(12, 6, 12, 6);
  head->setSpacing(8);
  ai_fix_ = new QPushButton(header);
  ai_fix_->setObjectName("ai-export-findings");
  connect(ai_fix_, &QPushButton::clicked, this, [this] { hooks_.ai_fix(); });
  head->addWidget(ai_fix_);
  auto* menus = new QHBoxLayout;
  menus->setSpacing(8);
  // Loops over the addresses of the members, so that the new buttons are stored in type_ and
  // impact_ themselves. The menus set here are placeholders that fill_menus replaces.
  for (auto** button : {&type_, &impact_}) {
    *button = new QToolButton(header);
    (*button)->setPopupMode(QToolButton::InstantPopup);
    (*button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
    (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    (*button)->setMenu(new QMenu(*button));
    menus->addWidget(*button, 1);
  }
  type_->setObjectName("findings-type");
  impact_->setObjectName("findings-impact");
  head->addLayout(menus);
  main_column_->addWidget(header);
  main_column_->addWidget(new Rule(main_));

  auto* scroll = new QScrollArea(main_);
  scroll->setObjectName("issues");
  ui::keep_accessible_name(scroll, "crawl.right_tab.issues");
  // Together with the hidden horizontal bar this ties the list to the width of the view, so long
  // names wrap instead of running out sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll);
  list_column_ = new QVBoxLayout(list_);
  list_column_->setContentsMargins(0, 4, 0, 4);
  list_column_->setSpacing(0);
  scroll->setWidget(list_);
  // The stretch gives the list the spare height; the details box, added below it later, takes just
  // what it needs.
  main_column_->addWidget(scroll, 1);
  stack_->addWidget(main_);
  // drawn_ is still empty, so this draws the first view. It has to come last, as rebuild uses the
  // widgets made above.
  update_view();
}

void FindingsTab::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    // The snapshot holds neither language nor colours, so without the reset update_view would find
    // nothing changed and keep the old texts and icons. If several such events queue up, the first
    // call redraws and the later ones return early.
    drawn_.reset();
    // Later: the palette is still being handed down to the rows.
    QMetaObject::invokeMethod(this, [this] { update_view(); }, Qt::QueuedConnection);
  }
  QWidget::changeEvent(event);
}

void FindingsTab::update_view() {
  // Copies the findings, so that later changes in the state can be told from what was drawn. Any
  // further state that rebuild comes to read must be added to Drawn too, or a change in it won't
  // show.
  Drawn now{state_.findings, state_.selected_finding, state_.accepted_expanded, state_.findings_kind_filter,
            state_.findings_priority_filter};
  // An empty drawn_ is unequal to any snapshot, so the first call and the one after a reset get
  // through.
  if (drawn_ == now) return;
  drawn_ = std::move(now);
  rebuild();
}

void FindingsTab::rebuild() {
  const auto& f = state_.findings;
  // Accepted entries alone still bring up the main view, since they can only be restored from
  // there.
  if (f.rows.empty() && f.accepted.empty()) {
    // The empty view is made anew each time, which gives it the current language and colours.
    // empty_ is reassigned right away and so doesn't keep pointing at the old one. The main view
    // is left as it was, hidden, until a later rebuild refills it.
    if (empty_) empty_->deleteLater();
    empty_ = tables::keyed_empty_state("circle-check", "crawl.issues.none.title", "crawl.issues.none.body", this);
    empty_->setObjectName("issues-empty");
    stack_->addWidget(empty_);
    stack_->setCurrentWidget(empty_);
    return;
  }
  stack_->setCurrentWidget(main_);
  ai_fix_->setIcon(icon("sparkles"));
  ai_fix_->setText(tr_key("crawl.export.ai_fix"));
  // Stays off when there are only accepted entries.
  ai_fix_->setEnabled(!f.rows.empty());
  fill_menus();
  build_list();
  build_details();
}

void FindingsTab::fill_menus() {
  const auto& rows = state_.findings.rows;
  const auto kind = state_.findings_kind_filter;
  type_->setToolTip(tr_key("crawl.issues.filter.type"));
  type_->setText(kind ? tr_key(i18n::kind_key(*kind)) : tr_key("crawl.issues.filter.type_all"));
  QMenu* menu = fresh_menu(type_);
  const auto add_kind = [&](const QString& text, std::optional<FilterKind> value) {
    // A single & in a menu text marks a shortcut key, so labels have theirs made literal first.
    auto* a = menu->addAction(ui::literal_ampersands(text));
    a->setCheckable(true);
    // Both sides are optionals: with no choice set, the entry for all types, whose value is
    // nullopt, gets the check mark.
    a->setChecked(value == kind);
    // This handler outlives fill_menus and therefore copies value, while add_kind may hold the
    // locals by reference because it runs only within this call.
    connect(a, &QAction::triggered, this, [this, value] {
      state_.findings_kind_filter = value;
      hooks_.changed();
    });
  };
  add_kind(tr_key("crawl.issues.filter.type_all"), std::nullopt);
  for (auto k : {FilterKind::Error, FilterKind::Notice, FilterKind::Improvement})
    add_kind(qs(i18n::kind_filter_option(k, rows)), k);

  const auto priority = state_.findings_priority_filter;
  impact_->setToolTip(tr_key("crawl.issues.filter.impact"));
  impact_->setText(priority ? tr_key(i18n::priority_key(*priority)) : tr_key("crawl.issues.filter.impact_any"));
  menu = fresh_menu(impact_);
  const auto add_priority = [&](const QString& text, std::optional<std::uint8_t> value) {
    auto* a = menu->addAction(ui::literal_ampersands(text));
    a->setCheckable(true);
    a->setChecked(value == priority);
    connect(a, &QAction::triggered, this, [this, value] {
      state_.findings_priority_filter = value;
      hooks_.changed();
    });
  };
  add_priority(tr_key("crawl.issues.filter.impact_any"), std::nullopt);
  const auto labels = i18n::priority_labels({2, 1, 0});
  // Pairs each label with its value: i = 0 is high with 2, and i = 2 is low with 0. The order must
  // match the list given to priority_labels.
  for (std::uint8_t i = 0; i < 3; ++i) add_priority(qs(labels[i]), static_cast<std::uint8_t>(2 - i));
}

void FindingsTab::build_list() {
  // Later: a row's own click may be what rebuilds the list.
  while (auto* item = list_column_->takeAt(0)) {
    // takeAt hands over the layout item but leaves its widget alive under list_, so both have to
    // be removed. The closing stretch is an item without a widget.
    if (auto* w = item->widget()) {
      // Hidden at once, or the old row would stay visible among the new ones until its deletion
      // runs.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const auto& f = state_.findings;
  const auto colours = ui::theme_colours(palette());
  QWidget* body = list_;
  // The URL count column starts with its title, so it is at least as wide as that. The priority
  // title is left out, as its label may grow to the left.
  QStringList counts{tr_key("crawl.issues.col.urls")}, priorities;
  // Measures all rows, not just those passing the filters, so the columns keep their width when a
  // filter changes.
  for (const auto& row : f.rows) {
    counts << qs(i18n::format_count(row.count));
    priorities << qs(priority_sum_text(row.priority_sum));
  }
  const int count_width = right_column_width(counts, 52, body);
  const int priority_width = right_column_width(priorities, 90, body);

  // The title row exists only when there is a priority column; without one, the URL counts stand
  // alone and untitled.
  if (f.priority) {
    auto* head = new QWidget(body);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    row->addStretch(1);
    // The pair holds the source first and the column second.
    const i18n::Args args{{"column", f.priority->second}, {"source", f.priority->first}};
    auto* label =
        right_cell(qs(i18n::translate_key("crawl.issues.col.priority", std::nullopt, args)), priority_width, head);
    label->setObjectName("issues-priority-label");
    // "Clicks (gsc-pages)" is wider than the sums under it: the label keeps
    // its right edge on theirs and reaches left into the free space rather
    // than losing the column's name.
    label->setMinimumWidth(priority_width);
    // right_cell fixed both limits of the width; lifting the upper one lets the label grow.
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    label->setToolTip(qs(i18n::translate_key("crawl.issues.col.priority_tooltip", std::nullopt, args)));
    panel::set_text_colour(label, muted());
    row->addWidget(label);
    auto* urls = right_cell(tr_key("crawl.issues.col.urls"), count_width, head);
    panel::set_text_colour(urls, muted());
    row->addWidget(urls);
    list_column_->addWidget(head);
  }

  if (!f.accepted.empty()) {
    auto* toggle = new panel::ClickRow(body);
    toggle->setObjectName("accepted-toggle");
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    auto* chevron = new QLabel(toggle);
    chevron->setPixmap(ui::lucide_icon(state_.accepted_expanded ? "chevron-down" : "chevron-right", muted(), 12)
                           .pixmap(12, 12));
    row->addWidget(chevron);
    row->addWidget(panel::text_label(
        qs(i18n::translate_key("crawl.accepted.toggle", std::nullopt, {{"n", i18n::format_count(f.accepted.size())}})), 12,
        QFont::DemiBold, toggle));
    row->addStretch(1);
    connect(toggle, &panel::ClickRow::clicked, this, [this] {
      state_.accepted_expanded = !state_.accepted_expanded;
      hooks_.changed();
    });
    list_column_->addWidget(toggle);
    // While collapsed, no entry widgets are made; the toggle's click changes the state and the
    // next rebuild adds them.
    if (state_.accepted_expanded)
      for (std::size_t i = 0; i < f.accepted.size(); ++i) {
        const auto& entry = f.accepted[i];
        auto* line = new QWidget(body);
        // Numbered by position, so the names of later entries shift once an earlier one is
        // restored.
        line->setObjectName(QStringLiteral("accepted-%1").arg(i));
        auto* r = new QHBoxLayout(line);
        r->setContentsMargins(12, 4, 12, 4);
        r->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = panel::text_label(qs(i18n::issue_name_label(entry.rule)), 14, 0, line);
        name->setWordWrap(true);
        name->setMinimumWidth(1);
        texts->addWidget(name);
        auto* second = panel::muted_label(qs(accepted_second_line(entry)), 12, line);
        second->setWordWrap(true);
        second->setMinimumWidth(1);
        texts->addWidget(second);
        r->addLayout(texts, 1);
        auto* restore = new QPushButton(tr_key("crawl.accepted.restore"), line);
        restore->setObjectName(QStringLiteral("restore-%1").arg(i));
        // Copies rule and url, because entry refers to the state's list, which may be replaced
        // while this button exists. An entry without a url was accepted for the whole crawl, and
        // the hook gets nullopt for it.
        connect(restore, &QPushButton::clicked, this,
                [this, rule = entry.rule, url = entry.url] { hooks_.restore(rule, url); });
        r->addWidget(restore, 0, Qt::AlignVCenter);
        list_column_->addWidget(line);
      }
  }

  // These pointers lead into state_.findings.rows and are used only within this method; the click
  // handlers below copy what they need.
  const auto passing = passing_findings(state_);
  // Tells "hidden by the filters" from "no findings": with accepted entries alone, no note
  // appears.
  if (!f.rows.empty() && passing.empty()) {
    auto* note = ui::titled_note(ui::lucide_icon("list-filter", muted(), 20), tr_key("crawl.issues.filtered.title"),
                                 tr_key("crawl.issues.filtered.body"), body);
    note->setObjectName("issues-filtered");
    list_column_->addWidget(note);
  }
  std::optional<FilterKind> previous;
  for (const auto* finding : passing) {
    // A header is added whenever the kind changes, so the rows must come grouped by kind. Error,
    // Notice, Error would give two Error headers, each counting 2. previous starts empty, which
    // gives the first row its header.
    if (finding->kind != previous) {
      auto* header = panel::text_label(qs(section_header(finding->kind, passing)), 12, QFont::DemiBold, body);
      header->setContentsMargins(12, 8, 12, 2);
      panel::set_text_colour(header, muted());
      list_column_->addWidget(header);
      previous = finding->kind;
    }
    auto* row = new panel::ClickRow(body);
    row->setObjectName(qs("is-" + finding->id));
    // With no finding selected the optional is empty and no row is marked.
    row->set_selected(state_.selected_finding == finding->id);
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(12, 4, 12, 4);
    r->setSpacing(8);
    r->addWidget(panel::dot(kind_colour(finding->kind, colours), 8, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = panel::text_label(qs(finding_row_name(*finding)), 14, 0, row);
    name->setWordWrap(true);
    name->setMinimumWidth(1);  // the counts keep their room in a narrow panel
    texts->addWidget(name);
    auto* meta = panel::muted_label(qs(finding_meta(*finding)), 12, row);
    meta->setWordWrap(true);
    meta->setMinimumWidth(1);
    texts->addWidget(meta);
    r->addLayout(texts, 1);
    // Same widths as in the title row, so the cells line up under their titles.
    if (f.priority) r->addWidget(right_cell(qs(priority_sum_text(finding->priority_sum)), priority_width, row));
    r->addWidget(right_cell(qs(i18n::format_count(finding->count)), count_width, row));
    connect(row, &panel::ClickRow::clicked, this, [this, id = finding->id, tab = finding->tab] {
      // Set before the hook runs, so that the hook already sees the new selection.
      state_.selected_finding = id;
      hooks_.open_finding(tab, id);
    });
    list_column_->addWidget(row);
  }
  // Keeps the rows at the top when they don't fill the view.
  list_column_->addStretch(1);
}

void FindingsTab::build_details() {
  if (details_) {
    details_->hide();
    details_->deleteLater();
    // Cleared because the early returns below would otherwise leave a pointer to a widget about to
    // be deleted.
    details_ = nullptr;
  }
  if (!state_.selected_finding) return;
  const auto& rows = state_.findings.rows;
  // Searches all rows rather than the filtered ones, so the details stay open when a filter hides
  // the chosen row.
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == *state_.selected_finding; });
  // The selected id may no longer be among the findings; then no box is shown, and the selection
  // in the state is left alone.
  if (it == rows.end()) return;
  details_ = new QWidget(main_);
  details_->setObjectName("finding-details");
  auto* outer = new QVBoxLayout(details_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new Rule(details_));
  auto* col = new QVBoxLayout;
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(6);
  auto* name = panel::text_label(qs(finding_details_name(*it)), 14, QFont::DemiBold, details_);
  name->setWordWrap(true);
  col->addWidget(name);
  auto* description = panel::text_label(qs(finding_description(*it)), 13, 0, details_);
  description->setWordWrap(true);
  col->addWidget(description);
  auto* fix = new QLabel(details_);
  fix->setTextFormat(Qt::RichText);
  fix->setWordWrap(true);
  // The label reads its text as HTML for the bold part, so both pieces are escaped: a fix that
  // mentions <title> shows the tag instead of having it parsed.
  fix->setText("<b>" + tr_key("crawl.issues.fix_label").toHtmlEscaped() + "</b> " +
               qs(finding_fix(*it)).toHtmlEscaped());
  QFont small = fix->font();
  small.setPixelSize(13);
  fix->setFont(small);
  col->addWidget(fix);
  // Plugin findings get no accept button.
  if (!it->is_plugin) {
    auto* accept = new QPushButton(icon("eye-off"), tr_key("crawl.accepted.button"), details_);
    accept->setObjectName("accept-finding");
    connect(accept, &QPushButton::clicked, this, [this, rule = it->id] { hooks_.accept(rule); });
    col->addWidget(accept, 0, Qt::AlignLeft);
  }
  outer->addLayout(col);
  // Added at the end of the column, which puts the box under the scrolling list.
  main_column_->addWidget(details_);
}

}  // namespace brinvalk::desktop::screens::crawl
