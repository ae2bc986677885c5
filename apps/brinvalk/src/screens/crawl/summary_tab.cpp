/*
 * Draws the right panel's summary: health score, crawl id, four count tiles, finding chips and a
 * foldable list of results tabs with their filters. The constructor builds the fixed widgets once,
 * and redraw then fills them from the screen's state. The chips and the list remember what they
 * last drew and skip the work when it is unchanged. A click on a tab row changes the set of opened
 * tabs and calls a hook, and a click on a filter row calls another; neither touches the list's
 * widgets itself. Each visible count has a record in counts_shown_, which must be dropped together
 * with its row.
 */
#include "screens/crawl/summary_tab.hpp"

#include "ui/accessible_names.hpp"
#include "ui/elided_label.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "labels/english_case.hpp"
#include "labels/filter_items.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/results_tabs.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/blocks.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }

// Plain text is set because QLabel otherwise guesses the format and may draw text with tags as
// markup.
QLabel* muted(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setForegroundRole(QPalette::PlaceholderText);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(12);
  l->setFont(f);
  return l;
}

QLabel* value(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(16);
  f.setWeight(QFont::DemiBold);
  l->setFont(ui::tabular_numbers_style(f));
  return l;
}

// A filter without an entry counts as 0, so callers need not tell "not counted" from "none found".
std::uint64_t count_of(const std::map<std::string, std::uint64_t>& counts, const std::string& key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

void clear_layout(QLayout* layout) {
  // Later: the click on a row may be what rebuilds the list.
  while (auto* item = layout->takeAt(0)) {
    // Spacers and nested layouts have no widget. Taking an item out of the layout leaves its
    // widget a visible child of the parent, hence the hide before the delayed delete.
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the item over to the caller, and deleting it does not delete the widget.
    delete item;
  }
}

// The filter rows' count column: 52 px, or wider for the largest count there
// is, so that one of 1,000,001 does not lose its first digit.
int filter_count_width(const QFont& font, const std::map<std::string, std::uint64_t>& counts) {
  // The maximum runs over every count in the map, not just those in the list, so all filter rows
  // get the same width and their bars line up.
  std::uint64_t largest = 0;
  for (const auto& [id, n] : counts) largest = std::max(largest, n);
  return panel::count_column_width(font, largest, 52);
}

}  // namespace

// Both limits belong to the better level: 80 is Good, 79 and 50 are Fair, 49 is Poor.
HealthLevel health_level(std::uint8_t score) {
  return score >= 80 ? HealthLevel::Good : score >= 50 ? HealthLevel::Fair : HealthLevel::Poor;
}

std::string_view health_level_key(HealthLevel level) {
  switch (level) {
    case HealthLevel::Good: return "crawl.health.good";
    case HealthLevel::Fair: return "crawl.health.fair";
    default: return "crawl.health.poor";
  }
}

// Counts code points rather than bytes, so a multi-byte character is never cut in half. The
// ellipsis comes on top of n: with n = 10, a text of 12 characters becomes 10 and the ellipsis,
// while one of 10 is returned unchanged.
std::string truncate_chars(std::string_view text, std::size_t n) {
  const auto chars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  if (chars.size() <= static_cast<qsizetype>(n)) return std::string(text);
  return QString::fromUcs4(chars.data(), static_cast<qsizetype>(n)).toStdString() + "…";
}

// Any count above 0 gets at least 0.04, which is nearly 2 px of a 46 px bar, so 1 of 1,000 can
// still be seen. A count above the scale, such as 30 of 20, stops at 1. A scale of 0 is taken as 1
// to avoid dividing by zero.
double filter_bar_fraction(std::uint64_t count, std::uint64_t scale) {
  if (count == 0) return 0;
  const double f = static_cast<double>(count) / static_cast<double>(std::max<std::uint64_t>(scale, 1));
  return std::max(std::min(f, 1.0), 0.04);
}

SummaryTab::SummaryTab(CrawlScreenState& state, SummaryHooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), hooks_(std::move(hooks)) {
  setObjectName("summary-tab");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("overview");
  ui::keep_accessible_name(scroll, "crawl.right_tab.overview");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page cannot be scrolled sideways, so rows have to shorten their names to fit a narrow
  // panel.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* body = new QWidget(scroll);
  scroll->setWidget(body);
  auto* page = new QVBoxLayout(body);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* header = new QWidget(body);
  auto* col = new QVBoxLayout(header);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  health_block_ = new QWidget(header);
  health_block_->setObjectName("health-score");
  auto* h = new QVBoxLayout(health_block_);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  health_label_ = muted(health_block_);
  health_value_ = value(health_block_);
  h->addWidget(health_label_);
  h->addWidget(health_value_);
  id_block_ = new QWidget(header);
  auto* i = new QVBoxLayout(id_block_);
  i->setContentsMargins(0, 0, 0, 0);
  i->setSpacing(2);
  id_label_ = muted(id_block_);
  auto* id_row = new QHBoxLayout;
  id_row->setSpacing(4);
  id_value_ = new QLabel(id_block_);
  id_value_->setObjectName("crawl-id-value");
  id_value_->setTextFormat(Qt::PlainText);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(14);
  id_value_->setFont(mono);
  id_value_->setMinimumWidth(0);
  copy_ = new QToolButton(id_block_);
  copy_->setObjectName("copy-crawl-id");
  copy_->setAutoRaise(true);
  // The id is read when the button is clicked, so it is the current one, and it is copied whole
  // although the label shows a shortened form.
  connect(copy_, &QToolButton::clicked, this, [this] {
    if (!crawl_id_) return;
    tables::copy_text(*crawl_id_);
    ui::push_notification(window(), ui::NotificationKind::Success, tr_key("crawl.summary.id_copied"));
  });
  id_row->addWidget(id_value_, 1);
  id_row->addWidget(copy_);
  i->addWidget(id_label_);
  i->addLayout(id_row);
  top->addWidget(health_block_, 1, Qt::AlignTop);
  top->addWidget(id_block_, 1, Qt::AlignTop);
  col->addLayout(top);

  indicative_ = muted(header);
  indicative_->setWordWrap(true);
  col->addWidget(indicative_);
  text_only_ = new QWidget(header);
  auto* t = new QVBoxLayout(text_only_);
  t->setContentsMargins(0, 0, 0, 0);
  t->setSpacing(4);
  text_only_note_ = muted(text_only_);
  text_only_note_->setWordWrap(true);
  t->addWidget(text_only_note_);
  open_rendering_ = new QPushButton(text_only_);
  open_rendering_->setObjectName("health-open-rendering");
  connect(open_rendering_, &QPushButton::clicked, this, [this] { hooks_.open_rendering_settings(); });
  t->addWidget(open_rendering_, 0, Qt::AlignLeft);
  col->addWidget(text_only_);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  const char* ids[] = {"tile-internal", "tile-html", "tile-redirects", "tile-errors"};
  // Two tiles to a row: tile 2 goes to row 1, column 0.
  for (int n = 0; n < 4; ++n) {
    auto* tile = new QWidget(header);
    tile->setObjectName(ids[n]);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // Slot 0 is the caption and slot 1 the number. The first index must follow the order of the
    // `tiles` array in redraw, which fills them by position.
    tiles_[n][0] = muted(tile);
    tiles_[n][1] = value(tile);
    v->addWidget(tiles_[n][0]);
    v->addWidget(tiles_[n][1]);
    grid->addWidget(tile, n / 2, n % 2);
  }
  col->addLayout(grid);
  chips_ = new QWidget(header);
  chips_->setObjectName("findings-chips");
  // The layout belongs to chips_, and build_chips gets it back through chips_->layout().
  new ui::FlowLayout(chips_, 12);
  col->addWidget(chips_);
  page->addWidget(header);
  auto* rule = new QFrame(body);
  rule->setFixedHeight(1);
  rule->setObjectName("overview-rule");
  // The line is nothing but its filled background: redraw puts the border colour in the palette's
  // Window role, and without this flag it would not be painted.
  rule->setAutoFillBackground(true);
  page->addWidget(rule);

  tab_list_ = new QWidget(body);
  tab_list_->setObjectName("overview-tabs");
  // Tab headers and filter rows share this one flat column, so a section is just the run of filter
  // rows that follows its header.
  tab_column_ = new QVBoxLayout(tab_list_);
  tab_column_->setContentsMargins(0, 4, 0, 4);
  tab_column_->setSpacing(0);
  page->addWidget(tab_list_);
  // Takes up the spare height, so that a short list stays at the top.
  page->addStretch(1);
  // Must come last, as redraw uses the widgets created above without checking them.
  redraw();
}

void SummaryTab::update_view(const std::optional<std::string>& crawl_id) {
  crawl_id_ = crawl_id;
  redraw();
}

void SummaryTab::changeEvent(QEvent* event) {
  // Texts and colours are fixed when a chip or row is built. Forgetting what was drawn gets past
  // the "nothing changed" checks, so both are built anew in the new language or palette.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    list_drawn_.reset();
    chips_drawn_.reset();
    // Queued so that the redraw runs after this event has been handled; Qt drops the call if the
    // tab is destroyed first.
    QMetaObject::invokeMethod(this, [this] { redraw(); }, Qt::QueuedConnection);
  }
  QWidget::changeEvent(event);
}

void SummaryTab::redraw() {
  const auto colours = ui::theme_colours(palette());
  const auto& health = state_.summary;
  copy_->setIcon(ui::lucide_icon("copy", palette().color(QPalette::Text), 14));
  // A health record that covers no pages is treated like none at all, since its score would say
  // nothing.
  const bool shown = health && health->pages != 0;
  health_block_->setVisible(shown);
  indicative_->setVisible(shown);
  text_only_->setVisible(shown && state_.summary_flag);
  if (shown) {
    const auto level = health_level(health->score);
    health_label_->setText(tr_key("crawl.health.label"));
    health_value_->setText(qs(i18n::translate_key(
        "crawl.health.value", std::nullopt,
        {{"score", std::to_string(health->score)}, {"level", i18n::translate_key(health_level_key(level))}})));
    panel::set_text_colour(health_value_, level == HealthLevel::Good   ? colours.success
                                          : level == HealthLevel::Fair ? colours.warning
                                                                       : colours.danger);
    health_block_->setToolTip(qs(i18n::translate_with_args(
        "crawl.health.tooltip", health->pages,
        {{"errors", i18n::format_count(health->pages_with_errors)}, {"n", i18n::format_count(health->pages)}})));
    indicative_->setText(tr_key("crawl.health.indicative"));
    text_only_note_->setText(tr_key("crawl.health.text_only"));
    open_rendering_->setText(tr_key("crawl.open_rendering"));
  }
  // Without a crawl the block is hidden and its labels keep the last id, which nobody sees until a
  // new one replaces it.
  id_block_->setVisible(crawl_id_.has_value());
  id_label_->setText(tr_key("crawl.summary.crawl_id"));
  copy_->setToolTip(tr_key("crawl.summary.copy_id"));
  if (crawl_id_) {
    id_value_->setText(qs(truncate_chars(*crawl_id_, 10)));
    id_value_->setToolTip(qs(*crawl_id_));
  }
  const auto& counts = state_.filter_counts;
  // Client and server errors share one tile: 12 and 3 show as 15.
  const std::uint64_t errors =
      count_of(counts, "response_codes.client_error_4xx") + count_of(counts, "response_codes.server_error_5xx");
  // The order matches the tiles made in the constructor, and the errors must stay last because the
  // colour below is set on tile 3.
  const std::pair<const char*, std::uint64_t> tiles[] = {
      {"crawl.overview.internal_urls", count_of(counts, "internal.all")},
      {"crawl.overview.html_pages", count_of(counts, "internal.html")},
      {"crawl.overview.redirects", count_of(counts, "response_codes.redirection_3xx")},
      {"crawl.overview.errors", errors}};
  for (int t = 0; t < 4; ++t) {
    tiles_[t][0]->setText(tr_key(tiles[t].first));
    tiles_[t][1]->setText(qs(i18n::format_count(tiles[t].second)));
  }
  panel::set_text_colour(tiles_[3][1], errors > 0 ? colours.danger : palette().color(QPalette::WindowText));
  // No member points to the line, so it is looked up by the object name given in the constructor.
  // If the two names differ, the line merely keeps its default colour.
  if (auto* rule = findChild<QFrame*>("overview-rule")) {
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, ui::current_theme().role("border"));
    rule->setPalette(p);
  }
  // Both calls are cheap when nothing changed, as each compares with what it drew last.
  build_chips();
  build_tab_list();
}

void SummaryTab::build_chips() {
  // Slot 0 counts errors, slot 1 notices and slot 2 every other kind. The `kinds` array below has
  // to keep that order, since the same index picks the caption and colour.
  std::uint64_t n[3] = {};
  for (const auto& row : state_.findings.rows) ++n[row.kind == analysis::FilterKind::Error    ? 0
                                                 : row.kind == analysis::FilterKind::Notice ? 1
                                                                                             : 2];
  // Only the three totals are compared, so findings that change without altering a total leave the
  // chips alone. A new language or palette has to reset chips_drawn_ to get past this.
  if (chips_drawn_ == std::array{n[0], n[1], n[2]}) return;
  chips_drawn_ = std::array{n[0], n[1], n[2]};
  const auto colours = ui::theme_colours(palette());
  const std::pair<const char*, QColor> kinds[] = {{"crawl.findings.issue", colours.danger},
                                                  {"crawl.findings.warning", colours.warning},
                                                  {"crawl.findings.opportunity", colours.info}};
  auto* flow = chips_->layout();
  clear_layout(flow);
  for (int k = 0; k < 3; ++k) {
    auto* chip = new QWidget(chips_);
    chip->setObjectName(QStringLiteral("chip-%1").arg(k));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(panel::dot(kinds[k].second, 8, chip), 0, Qt::AlignVCenter);
    auto* text = panel::text_label(
        qs(i18n::translate_with_args(kinds[k].first, n[k], {{"n", i18n::format_count(n[k])}})), 12, 0, chip);
    // A kind without findings keeps its chip, in the colour of empty cells, so the row of three
    // stays the same.
    if (n[k] == 0) panel::set_text_colour(text, tables::empty_cell_colour());
    row->addWidget(text);
    flow->addWidget(chip);
  }
}

// While a crawl runs the counts change every second, and each results tab
// or filter chosen moves the highlight: building the list anew each time
// took the window's time (a fifth of a second with every tab opened), so
// only the numbers and the highlight change then.
void SummaryTab::update_tab_list_rows() {
  const auto& counts = state_.filter_counts;
  const auto& theme = ui::current_theme();
  const QColor text = palette().color(QPalette::WindowText), muted_text = theme.role("muted.foreground"),
               zero = tables::empty_cell_colour();
  // Bars are measured against all internal URLs: 50 of 200 fills a quarter.
  const std::uint64_t scale = std::max<std::uint64_t>(count_of(counts, "internal.all"), 1);
  std::optional<int> count_width;  // one for every filter row, as the counts grow
  for (auto& shown : counts_shown_) {
    const std::uint64_t c = count_of(counts, shown.id);
    // A filter that gains its first URL gets its bar, one that loses its last the gap.
    if (shown.filter_row && (shown.bar != nullptr) != (c > 0)) {
      auto* layout = shown.row->layout();
      QWidget* old = layout->itemAt(1)->widget();  // after the name
      // The replacement is made before the old widget goes, so it can take the same place between
      // the name and the number.
      QWidget* now = bar_or_gap(c, scale, shown.issue, shown.row);
      // replaceWidget returns the old layout item, which the caller must delete. The old widget
      // remains a child of the row and is removed separately below.
      delete layout->replaceWidget(old, now);
      old->hide();
      old->deleteLater();
      // The cast holds because bar_or_gap returns a MeterBar exactly when the count is above 0.
      shown.bar = c > 0 ? static_cast<panel::MeterBar*>(now) : nullptr;
    }
    shown.number->setText(qs(i18n::format_count(c)));
    panel::set_text_colour(shown.number, c > 0 ? muted_text : zero);
    if (shown.filter_row) {
      // Measured at the first filter row and reused for the rest, so the counts are searched for
      // their maximum once per update.
      if (!count_width) count_width = filter_count_width(shown.number->font(), counts);
      shown.number->setFixedWidth(*count_width);
      const bool selected = shown.id == state_.filter_id;
      shown.row->set_selected(selected);
      shown.name->setFont(panel::text_label_font(shown.name->font(), 12, selected ? QFont::Medium : QFont::Normal));
      panel::set_text_colour(shown.name, c > 0 ? text : zero);
    } else {
      // Compared with the state's tab alone, so the highlight stays on the last pages tab while a
      // side view is showing.
      const bool current = shown.tab == state_.tab;
      shown.name->setFont(panel::text_label_font(shown.name->font(), 14, current ? QFont::DemiBold : QFont::Normal));
      panel::set_text_colour(shown.name, current || c > 0 ? text : zero);
    }
    // Tab headers and filters with a count of 0 have no bar.
    if (shown.bar) shown.bar->set_fraction(filter_bar_fraction(c, scale));
  }
}

// Opening or closing a tab's section, and the first view of a tab (which
// opens its section), add or drop that section's filter rows only: building
// every row anew took a fifth of a second with most sections open.
void SummaryTab::build_tab_list() {
  // Holds everything that the list's content depends on in the state. An input added to the rows
  // later must be added here too, or a change to it would not show.
  ListDrawn now{state_.filter_counts, state_.opened_tabs, state_.tab, state_.filter_id};
  if (list_drawn_ == now) return;
  // Has to be read before the next line, after which list_drawn_ always has a value. It is false
  // on the first draw and after changeEvent, and both need the full build.
  const bool drawn = list_drawn_.has_value() && !sections_.empty();
  list_drawn_ = std::move(now);
  if (drawn) {
    for (auto& section : sections_) {
      const bool expanded = state_.opened_tabs.contains(section.label);
      // Sections that did not change keep their widgets; their numbers are refreshed further down.
      if (expanded == section.open) continue;
      section.open = expanded;
      section.chevron->setPixmap(chevron(expanded));
      // The header's position is looked up each time, because opening or closing sections above it
      // moves it. One past it is the place of the section's first filter row.
      if (expanded) add_filter_rows(section.tab, tab_column_->indexOf(section.header) + 1);
      else drop_filter_rows(section.tab);
    }
    // Runs after rows were added or dropped, so it meets only records whose widgets are still in
    // the list.
    return update_tab_list_rows();
  }
  // The records hold plain pointers to the rows, so they are emptied before the rows are scheduled
  // for deletion.
  counts_shown_.clear();
  sections_.clear();
  clear_layout(tab_column_);
  const auto& theme = ui::current_theme();
  const QColor text = palette().color(QPalette::WindowText), muted_text = theme.role("muted.foreground"),
               zero = tables::empty_cell_colour();
  const auto& counts = state_.filter_counts;
  for (const auto& group : tab_groups())
    for (core::TabId tab : group.tabs) {
      // Open sections are remembered by this untranslated label, so they stay open when the
      // language changes.
      const std::string english_label(opened_tab_label(tab));
      const std::uint64_t count = count_of(counts, all_filter_id(tab));
      const bool expanded = state_.opened_tabs.contains(english_label);
      const bool current = tab == state_.tab;
      auto* row = new panel::ClickRow(tab_list_);
      row->setObjectName(qs("ov-" + english_label));
      row->setFixedHeight(28);
      auto* r = new QHBoxLayout(row);
      r->setContentsMargins(8, 0, 8, 0);
      r->setSpacing(4);
      auto* chevron_label = new QLabel(row);
      chevron_label->setPixmap(chevron(expanded));
      r->addWidget(chevron_label);
      auto* label = panel::text_label(qs(i18n::english_label_case(i18n::tab_label(tab))), 14,
                                      current ? QFont::DemiBold : 0, row);
      // Ignored lets the name become narrower than its text, which leaves the count its room in a
      // narrow panel.
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      panel::set_text_colour(label, current || count > 0 ? text : zero);
      r->addWidget(label, 1);
      auto* n = panel::text_label(qs(i18n::format_count(count)), 12, 0, row);
      n->setFont(ui::tabular_numbers_style(n->font()));
      panel::set_text_colour(n, count > 0 ? muted_text : zero);
      r->addWidget(n);
      // A header's record has neither bar nor row pointer, and the false at its end keeps
      // update_tab_list_rows from using them.
      counts_shown_.push_back({all_filter_id(tab), label, n, nullptr, nullptr, tab, false});
      sections_.push_back({tab, english_label, row, chevron_label, expanded});
      connect(row, &panel::ClickRow::clicked, this, [this, english_label] {
        // erase returns how many entries it removed: 1 means the section was open and is now
        // closed, 0 means it was closed and is now added. The rows follow when build_tab_list next
        // compares the set.
        if (!state_.opened_tabs.erase(english_label)) state_.opened_tabs.insert(english_label);
        hooks_.changed();
      });
      tab_column_->addWidget(row);
      // The header was just added at the end, so the column's count is the position right after
      // it.
      if (expanded) add_filter_rows(tab, tab_column_->count());
    }
}

QPixmap SummaryTab::chevron(bool expanded) const {
  return ui::lucide_icon(expanded ? "chevron-down" : "chevron-right", ui::current_theme().role("muted.foreground"), 12)
      .pixmap(12, 12);
}

// Expects the tab's header to be in the column already, with `at` the position after it. The new
// records go to the end of counts_shown_, so their order there can differ from the screen's;
// update_tab_list_rows handles each by itself and does not depend on it.
void SummaryTab::add_filter_rows(core::TabId tab, int at) {
  const auto& theme = ui::current_theme();
  const QColor text = palette().color(QPalette::WindowText), muted_text = theme.role("muted.foreground"),
               zero = tables::empty_cell_colour();
  const auto& counts = state_.filter_counts;
  const std::uint64_t scale = std::max<std::uint64_t>(count_of(counts, "internal.all"), 1);
  for (const auto* item : filter_items_for_tab(tab)) {
    const std::string id(item->id);
    const std::uint64_t c = count_of(counts, id);
    const bool selected = id == state_.filter_id;
    auto* f = new panel::ClickRow(tab_list_);
    f->setObjectName(qs("ovf-" + id));
    f->setFixedHeight(24);
    f->set_selected(selected);
    auto* fr = new QHBoxLayout(f);
    fr->setContentsMargins(28, 0, 8, 0);
    fr->setSpacing(8);
    auto* fl = new ui::ElidedLabel(qs(i18n::issue_filter_label(*item)), f);
    fl->setFont(panel::text_label_font(fl->font(), 12, selected ? QFont::Medium : 0));
    panel::set_text_colour(fl, c > 0 ? text : zero);
    fr->addWidget(fl, 1);
    QWidget* bar = bar_or_gap(c, scale, item->is_issue, f);
    fr->addWidget(bar, 0, Qt::AlignVCenter);
    auto* fc = panel::text_label(qs(i18n::format_count(c)), 12, 0, f);
    fc->setFont(ui::tabular_numbers_style(fc->font()));
    // The fixed width keeps the bars of all rows in one column, whatever the number of digits.
    fc->setFixedWidth(filter_count_width(fc->font(), counts));
    fc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panel::set_text_colour(fc, c > 0 ? muted_text : zero);
    fr->addWidget(fc);
    // The bar pointer stays null for a gap. update_tab_list_rows compares it with the new count to
    // see whether bar and gap must be swapped.
    counts_shown_.push_back({id, fl, fc, c > 0 ? static_cast<panel::MeterBar*>(bar) : nullptr, f, tab, true,
                             item->is_issue});
    // The tab and id are captured by value, since both are gone from the stack when the click
    // comes.
    connect(f, &panel::ClickRow::clicked, this, [this, tab, id] { hooks_.select_results_tab(tab, id); });
    // Stepping the position after each insert keeps the filters in their listed order; a fixed one
    // would reverse them.
    tab_column_->insertWidget(at++, f);
  }
}

// A filter row's bar for a count above 0, else a gap of its size.
QWidget* SummaryTab::bar_or_gap(std::uint64_t count, std::uint64_t scale, bool issue, QWidget* row) const {
  if (count == 0) {
    auto* gap = new QWidget(row);
    gap->setFixedSize(46, 4);
    return gap;
  }
  // Filters that mark an issue get the warning colour, the others a slightly transparent primary
  // colour.
  const QColor fill = issue ? ui::theme_colours(palette()).warning
                            : ui::with_alpha(ui::current_theme().role("primary.background"), 0.8);
  return new panel::MeterBar(46, 4, filter_bar_fraction(count, scale), fill, row);
}

void SummaryTab::drop_filter_rows(core::TabId tab) {
  // The widgets are removed inside the test itself, so a record and its row go together and no
  // later update meets a deleted row. erase_if applies the test once to each record.
  std::erase_if(counts_shown_, [&](const CountShown& shown) {
    // The tab's own header record has filter_row false and is kept, so its count goes on updating
    // while the section is closed.
    if (!shown.filter_row || shown.tab != tab) return false;
    // Later: the click on a row may be what closes its section.
    tab_column_->removeWidget(shown.row);
    shown.row->hide();
    shown.row->deleteLater();
    return true;
  });
}

}  // namespace brinvalk::desktop::screens::crawl
