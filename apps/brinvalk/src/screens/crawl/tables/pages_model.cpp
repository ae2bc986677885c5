/*
 * Turns the pages table's tab, filter, search and sort into backend queries, and its page records
 * into text, fonts, colours and tooltips. The shared paging base is given two free functions, one
 * for the count and one for the rows; neither touches the model. User changes are written into
 * query_ first and then followed by a reload from the top, so the order of those steps matters.
 * The count answer comes back through counted(), which refreshes the flags and the sortable-column
 * mask that later clicks and the empty view read. Sorting lives twice, as sort_column_ with
 * direction_ and as query_.sort, and update_query_sort() keeps the two in step.
 */
#include "screens/crawl/tables/pages_model.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "i18n/translate.hpp"
#include "labels/tab_columns.hpp"
#include "ui/guide_link.hpp"
#include "ui/blocks.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

using ui::CrawlColumn;

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

CountAnswer count_pages(backend::Backend& backend, const backend::TableQuery& query) {
  CountAnswer answer;
  answer.total = backend.page_count(query);
  answer.renders_javascript = backend.crawl_renders_javascript();
  answer.crawl_open = backend.current_crawl_id().has_value();
  answer.sortable_columns = backend.sortable_page_columns();
  return answer;
}

// Leaves the error unset, so a page read never reports a failure through this answer.
RowsAnswer<core::PageRecord> fetch_pages(backend::Backend& backend, const backend::TableQuery& query,
                                         std::uint64_t offset, std::uint64_t limit) {
  auto page = backend.page_rows(query, offset, limit);
  return {std::move(page.rows), page.total, std::nullopt};
}

// Zero has its own test because it would otherwise fall through to the danger colour, as 101 and
// 503 do. For example 204 gives success, 301 info, 404 warning and 0 the muted colour.
QColor status_class_colour(std::uint16_t code, const ui::ThemeColours& c) {
  if (code >= 200 && code < 300) return c.success;
  if (code >= 300 && code < 400) return c.info;
  if (code == 0) return c.muted_foreground;
  if (code >= 400 && code < 500) return c.warning;
  return c.danger;
}

bool needs_rendering_tab(core::TabId tab) {
  return tab == core::TabId::JavaScript || tab == core::TabId::Accessibility || tab == core::TabId::Performance;
}

}  // namespace

SortDirection next_direction(bool same_column, SortDirection current) {
  if (!same_column) return SortDirection::Ascending;
  switch (current) {
    case SortDirection::Ascending: return SortDirection::Descending;
    case SortDirection::Descending: return SortDirection::None;
    case SortDirection::None: return SortDirection::Ascending;
  }
  return SortDirection::Ascending;
}

// Starting widths, which placeholder_width() also scales from. A column not listed gets 110, the
// same value default_width() gives for an index out of range.
int page_column_default_width(CrawlColumn c) {
  switch (c) {
    case CrawlColumn::address: return 360;
    case CrawlColumn::content_type: case CrawlColumn::status: case CrawlColumn::indexability:
    case CrawlColumn::indexability_status: case CrawlColumn::hreflang: case CrawlColumn::structured_types:
      return 130;
    case CrawlColumn::title: case CrawlColumn::meta_description: case CrawlColumn::canonical:
    case CrawlColumn::redirect_url:
      return 260;
    case CrawlColumn::h1: case CrawlColumn::h2: case CrawlColumn::image_alt: case CrawlColumn::og_title:
    case CrawlColumn::main_keyword: case CrawlColumn::meta_keywords:
      return 200;
    case CrawlColumn::hash: return 250;
    case CrawlColumn::crawled: return 160;
    case CrawlColumn::header: case CrawlColumn::cookie: return 240;
    case CrawlColumn::search_results: case CrawlColumn::extracted: case CrawlColumn::script_results: return 280;
    case CrawlColumn::lcp_element: return 220;
    default: return 110;
  }
}

// Works on the raw enumerator values, so renumbering CrawlColumn silently changes which columns
// are right-aligned and set in tabular figures. Id 20 is numeric because it lies in 15 to 27; id 9
// matches no term and is not.
bool page_column_numeric(CrawlColumn c) {
  const auto id = static_cast<int>(c);
  return id == 2 || id == 7 || id == 8 || id == 10 || id == 11 || id == 13 || (id >= 15 && id <= 27) ||
         (id >= 36 && id <= 39) || id == 53 || (id >= 55 && id <= 60);
}

// The columns and the filter set here must agree with the header's initial tab_, Internal, because
// select_tab() swaps columns only when the tab differs.
PagesModel::PagesModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), count_pages, fetch_pages, parent),
      columns_(app::tab_columns(core::TabId::Internal)) {
  query_.filter = "internal.all";
}

// A call with the current tab changes only the filter and keeps columns and sort. On a new tab,
// tab_ and columns_ are replaced together inside change_columns(), and the sort survives if the
// new tab also has that column.
void PagesModel::select_tab(core::TabId tab, std::string filter) {
  if (tab != tab_) {
    change_columns([&] {
      tab_ = tab;
      columns_ = app::tab_columns(tab);
    });
    auto_fit_pending_ = true;
    // A sort on a column the new tab lacks would order the rows with no arrow to show for it, so
    // it is dropped before the reload sends the query.
    if (std::find(columns_.begin(), columns_.end(), sort_column_) == columns_.end()) {
      direction_ = SortDirection::None;
      update_query_sort();
    }
  }
  query_.filter = std::move(filter);
  reload(false);
  // Needed even when the sort itself is unchanged: the sorted column may stand at another position
  // in the new tab, and the arrow goes by position.
  Q_EMIT sort_changed();
}

void PagesModel::set_search(std::string search) {
  query_.search = std::move(search);
  reload(false);
}

// Call after each change to direction_ or sort_column_ and before the reload, since the backend
// sees only query_. An unset sort means crawl order; otherwise the enumerator value is sent as the
// column id.
void PagesModel::update_query_sort() {
  if (direction_ == SortDirection::None)
    query_.sort.reset();
  else
    query_.sort = backend::TableSort{static_cast<std::uint8_t>(sort_column_), direction_ == SortDirection::Ascending};
}

// Bit n of the mask stands for column id n: with a mask of 5 (binary 101), ids 0 and 2 sort and id
// 1 does not. The test against 64 comes first because shifting a 64-bit value by 64 or more is
// undefined. Until the first count answer the mask is all ones, so each id below 64 passes.
bool PagesModel::sortable(CrawlColumn c) const {
  const auto id = static_cast<unsigned>(c);
  return id < 64 && (sortable_columns_ >> id & 1) != 0;
}

void PagesModel::header_clicked(int column) {
  if (column < 0 || column >= column_count()) return;
  const CrawlColumn c = columns_[static_cast<std::size_t>(column)];
  if (!sortable(c)) {
    Q_EMIT sort_changed();  // the header moved its arrow on the click
    return;
  }
  // The direction must be worked out before sort_column_ is overwritten, or each click would look
  // like a repeat on the same column. Sorted descending by address, a click on title gives
  // ascending; with the two lines swapped it would give unsorted.
  direction_ = next_direction(c == sort_column_, direction_);
  sort_column_ = c;
  update_query_sort();
  reload(false);
  Q_EMIT sort_changed();
}

// Gives the position within the current tab's columns, not the column id. A default indicator
// stands for no sort, or for a sorted column that this tab does not show.
SortIndicator PagesModel::sort_indicator() const {
  if (direction_ == SortDirection::None) return {};
  auto it = std::find(columns_.begin(), columns_.end(), sort_column_);
  if (it == columns_.end()) return {};
  return {static_cast<int>(it - columns_.begin()),
          direction_ == SortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder};
}

int PagesModel::column_id(int column) const {
  return column >= 0 && column < column_count() ? static_cast<int>(columns_[static_cast<std::size_t>(column)]) : -1;
}

int PagesModel::default_width(int column) const {
  return column >= 0 && column < column_count() ? page_column_default_width(columns_[static_cast<std::size_t>(column)])
                                                : 110;
}

// The bar takes 45% of the default width, capped at 120: address (360) would be 162 and gets 120,
// title (260) gets 117. Ids above 54 get a flat 49.5, which is 45% of 110, whatever their own
// default width.
double PagesModel::placeholder_width(int column) const {
  const int id = column_id(column);
  return id > 54 ? 49.5 : std::min(0.45 * default_width(column), 120.0);
}

QString PagesModel::header_label(int column) const {
  return QString::fromStdString(ui::column_header(columns_[static_cast<std::size_t>(column)]));
}

// Cuts from the semicolon on, so "text/html; charset=utf-8" shows as "text/html". The column index
// is not checked here, so callers must pass a valid one.
std::string PagesModel::cell_text(const core::PageRecord& row, int column) const {
  const CrawlColumn c = columns_[static_cast<std::size_t>(column)];
  std::string text = ui::cell_text(row, c);
  if (c == CrawlColumn::content_type) {
    if (auto semi = text.find(';'); semi != std::string::npos) text.resize(semi);
  }
  return text;
}

// The whole content type, parameters included.
std::string PagesModel::plain_text(const core::PageRecord& row, int column) const {
  return ui::cell_text(row, columns_[static_cast<std::size_t>(column)]);
}

// Overflow is judged on the text the cell really shows. For a content type the first call only
// decides whether a tooltip is due, and its result is discarded; the second builds it from the
// full value.
QVariant PagesModel::tooltip(const core::PageRecord& row, int column) const {
  const CrawlColumn c = columns_[static_cast<std::size_t>(column)];
  const std::string shown = cell_text(row, column);
  if (c == CrawlColumn::content_type) {
    // The cell stops at ";"; a tooltip, when the cell overflows, holds the whole value.
    if (!overflow_tooltip(column, shown).isValid()) return {};
    return overflow_tooltip(column, ui::cell_text(row, c), 13, 1e6f);
  }
  if (c == CrawlColumn::hash) return overflow_tooltip(column, shown, 11, 1.25f);
  return overflow_tooltip(column, shown);
}

// Status codes are measured in demi-bold because status_code_font() uses that weight for codes
// such as 503. Measuring in the plain font could leave a fitted column too narrow for them.
float PagesModel::fit_text_width(int column, const std::string& text, const QFont& font) const {
  const CrawlColumn c = columns_[static_cast<std::size_t>(column)];
  if (c == CrawlColumn::status_code) {
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    return table_text_width(text, bold);
  }
  return table_text_width(text, font);
}

// An invalid QVariant means this model sets nothing special for that role. The font tests run from
// specific to general: the slow-response and status-code cases must precede the numeric one, which
// would otherwise return the plain tabular font first. A response counts as slow above 3000 ms, so
// exactly 3000 does not, and a status of 0 rules it out.
QVariant PagesModel::cell_role(const core::PageRecord& row, int column, int role) const {
  const CrawlColumn c = columns_[static_cast<std::size_t>(column)];
  const bool numeric = page_column_numeric(c);
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (role == Qt::FontRole) {
    if (c == CrawlColumn::hash) return mono_cell_font();
    if (c == CrawlColumn::response_time && row.fetch.status != 0 && row.fetch.response_ms > 3000) {
      QFont f = tabular_font();
      f.setWeight(QFont::Medium);
      return f;
    }
    if (c == CrawlColumn::status_code && row.fetch.status != 0) return status_code_font(row.fetch.status);
    if (numeric) return tabular_font();
    return {};
  }
  if (role == Qt::ForegroundRole) {
    const auto colours = ui::theme_colours(QApplication::palette());
    switch (c) {
      case CrawlColumn::address: return colours.foreground;
      case CrawlColumn::status_code:
        if (row.fetch.status != 0) return status_class_colour(row.fetch.status, colours);
        break;
      // Unlike the status code column, this one has no test for 0, so such a row gets the muted
      // colour from status_class_colour().
      case CrawlColumn::status: return status_class_colour(row.fetch.status, colours);
      case CrawlColumn::indexability:
        if (row.indexability == core::Indexability::NonIndexable) return colours.muted_foreground;
        break;
      case CrawlColumn::response_time:
        if (row.fetch.status != 0 && row.fetch.response_ms > 3000) return colours.danger;
        break;
      default: break;
    }
    // Reached by the cases that broke out above as well as by the other columns, so blank cells
    // among them share one colour.
    if (cell_text(row, column).empty()) return empty_cell_colour();
    return {};
  }
  return {};
}

// The new mask must be stored before sortable() is asked. If the sorted column's bit is now clear,
// the sort is also removed from query_ so that later fetches stop asking for it; no reload is
// started here.
void PagesModel::counted(const CountAnswer& answer) {
  not_rendered_ = !answer.renders_javascript;
  crawl_open_ = answer.crawl_open;
  sortable_columns_ = answer.sortable_columns;
  if (direction_ != SortDirection::None && !sortable(sort_column_)) {
    // The rows came in crawl order: the table says so.
    direction_ = SortDirection::None;
    update_query_sort();
    Q_EMIT sort_changed();
  }
}

// The range test has to come first, as it guards the index into columns_. A column the backend
// cannot sort gets no hint.
QString PagesModel::sort_tooltip(int column) const {
  if (column < 0 || column >= column_count() || !sortable(columns_[static_cast<std::size_t>(column)])) return {};
  return PagedTableModel::sort_tooltip(column);
}

// The order of the tests decides which reason is shown. A search text wins over both a closed
// crawl and missing rendering, so the start panel needs an empty search. crawl_open_ starts true,
// so that panel cannot appear before a count has answered. Buttons get sink_ as it is now;
// set_action_sink() must run earlier to reach them.
QWidget* PagesModel::make_empty_view(QWidget* parent) {
  if (!crawl_open_ && query_.search.empty()) {
    auto* box = keyed_empty_state("play", "crawl.start.title", "crawl.start.body", parent);
    box->setObjectName("start-panel");
    auto* column = ui::empty_state_extras(box);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(action_button("start-profile", "sliders-horizontal", "crawl.start.profile",
                                     app::AppAction::LoadProfile, sink_, box));
    buttons->addWidget(
        action_button("start-open", "folder-open", "crawl.start.open", app::AppAction::OpenCrawl, sink_, box));
    buttons->addStretch();
    // The row was created without a parent; adding it here hands its ownership to the column
    // layout.
    column->addLayout(buttons);
    auto* heading = new QLabel(tr_key("crawl.start.guides"), box);
    QFont hf = heading->font();
    hf.setPixelSize(12);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    column->addSpacing(12);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    struct Guide {
      const char* id;
      std::string_view key;
      const char* slug;
    };
    for (const Guide& g : {Guide{"guide-first", "crawl.start.guide.first", "first-site-crawl"},
                           Guide{"guide-fix", "crawl.start.guide.fix", "read-and-fix-findings"},
                           Guide{"guide-import", "crawl.start.guide.import", "import-search-console-and-analytics-data"}})
      column->addWidget(new ui::GuideLink(g.id, tr_key(g.key), g.slug, box), 0, Qt::AlignHCenter);
    return box;
  }
  if (!query_.search.empty())
    return keyed_empty_state("inbox", "crawl.table.empty_search.title", "crawl.table.empty_search.body", parent);
  if (not_rendered_ && needs_rendering_tab(tab_)) {
    auto* box = keyed_empty_state("gauge", "crawl.table.needs_rendering.title", "crawl.table.needs_rendering.body",
                                  parent);
    box->setObjectName("needs-rendering");
    ui::empty_state_extras(box)->addWidget(action_button("open-rendering", "settings", "crawl.open_rendering",
                                    app::AppAction::ConfigSection2, sink_, box),
                      0, Qt::AlignHCenter);
    return box;
  }
  return keyed_empty_state("inbox", "crawl.table.empty.title", "crawl.table.empty.body", parent);
}

// A row that is not cached yet has no URL to act on, so the menu gets nothing from here.
void PagesModel::add_row_actions(int row, QMenu& menu) {
  const core::PageRecord* page = row_at(static_cast<std::uint64_t>(row));
  if (!page) return;
  add_copy_action(menu, "crawl.table.copy_url", page->url);
  add_open_action(menu, "crawl.table.open_browser", page->url);
  if (menu.actions().isEmpty() || !menu.actions().back()->isSeparator()) menu.addSeparator();
  menu.addAction(tr_key("crawl.table.recrawl"))->setEnabled(false);
  menu.addAction(tr_key("crawl.table.path_report"))->setEnabled(false);
}

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl::tables {

// A row still being fetched yields a default target, so receivers must expect one without a URL.
RowTarget PagesModel::row_target(int row) const {
  const core::PageRecord* page = row_at(static_cast<std::uint64_t>(row));
  return page ? RowTarget{page->url, false} : RowTarget{};
}

}  // namespace brinvalk::desktop::screens::crawl::tables
