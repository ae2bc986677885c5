/*
 * Holds two paged tables, one of link opportunities and one of broken links. Each hands its base a
 * count and a fetch function over one backend call, keeps search and sort in query_, and reloads
 * after a change. The opportunities table uses column positions directly, while the broken-links
 * table first turns a position into a column id through kBrokenOrder, and its widths, keys, titles
 * and texts all go by that id. Mixing up the two numbers shows the wrong column without any error.
 */
#include "screens/crawl/tables/link_models.hpp"

#include <QApplication>
#include <array>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

namespace {

// As the backend trims a search: Unicode white space at both ends.
bool blank(const std::string& s) { return core::trim_unicode_ws(s).empty(); }

// ---- opportunities ----

constexpr std::array<int, 6> kOppWidths{300, 180, 180, 300, 170, 420};
// Runs in step with kOppWidths, and each cap is above the default width of the same column, such
// as 340 over 300 for the first.
constexpr std::array<int, 6> kOppCaps{340, 280, 280, 340, 280, 520};
using OppKey = store::LinkOpportunitySortKey;
// Only the first four columns can be sorted. The default covers the last two as well as numbers
// outside the table.
std::optional<OppKey> opp_key(int column) {
  switch (column) {
    case 0: return OppKey::Target;
    case 1: return OppKey::Keyword;
    case 2: return OppKey::Anchor;
    case 3: return OppKey::Source;
    default: return std::nullopt;
  }
}

// Asks for a window of no rows, since only the total is wanted.
CountAnswer count_opps(backend::Backend& b, const backend::LinkOpportunityQuery& q) {
  return {b.link_opportunity_rows(q, 0, 0).total, std::nullopt};
}
// The total comes back with every window, so a fetch also tells the base how many rows the query
// has now.
RowsAnswer<backend::LinkOpportunityRow> fetch_opps(backend::Backend& b, const backend::LinkOpportunityQuery& q,
                                                   std::uint64_t offset, std::uint64_t limit) {
  auto page = b.link_opportunity_rows(q, offset, limit);
  return {std::move(page.rows), page.total, std::nullopt};
}

// ---- broken links ----

constexpr std::array<int, 9> kBrokenOrder{2, 1, 3, 0, 5, 4, 6, 7, 8};
// Indexed by column id, not by position: position 0 shows id 2 and so is 90 wide, and position 2
// shows id 3 and is 160 wide.
constexpr std::array<int, 9> kBrokenWidths{300, 300, 90, 160, 110, 220, 100, 100, 90};
using BrokenKey = store::BrokenLinkSort;
// Also indexed by id. Ids 2 and 3 share the Status key, so a key alone does not name one column;
// sort_indicator has to choose between them.
constexpr std::array<BrokenKey, 9> kBrokenKeys{BrokenKey::Source,   BrokenKey::Destination, BrokenKey::Status,
                                               BrokenKey::Status,   BrokenKey::Kind,        BrokenKey::Anchor,
                                               BrokenKey::Position, BrokenKey::Scope,       BrokenKey::Follow};

CountAnswer count_broken(backend::Backend& b, const backend::BrokenLinkQuery& q) {
  return {b.broken_link_rows(q, 0, 0).total, std::nullopt};
}
RowsAnswer<backend::BrokenLinkRow> fetch_broken(backend::Backend& b, const backend::BrokenLinkQuery& q,
                                                std::uint64_t offset, std::uint64_t limit) {
  auto page = b.broken_link_rows(q, offset, limit);
  return {std::move(page.rows), page.total, std::nullopt};
}

// Whatever lies outside 200 to 499 takes the danger colour: 404 gives warning, while 503 and a
// status of 0 give danger.
QColor status_class_colour(std::uint16_t code, const ui::ThemeColours& c) {
  if (code >= 200 && code < 300) return c.success;
  if (code >= 300 && code < 400) return c.info;
  if (code >= 400 && code < 500) return c.warning;
  return c.danger;
}

}  // namespace

// ---- OpportunitiesModel ----

OpportunitiesModel::OpportunitiesModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), count_opps, fetch_opps, parent) {
  // Set in the body because a constructor's initialiser list cannot name a member of the base
  // class.
  crawl_has_urls_ = false;
}

void OpportunitiesModel::set_search(std::string search) {
  query_.search = std::move(search);
  reload(false);
}

// Returns a copy of the URL, so the caller does not depend on how long the model keeps the row.
std::optional<std::string> OpportunitiesModel::row_source_url(std::uint64_t row) const {
  const auto* r = row_at(row);
  return r ? std::optional(r->source_url) : std::nullopt;
}

void OpportunitiesModel::header_clicked(int column) {
  const auto key = opp_key(column);
  // A column without a key changes nothing and reloads nothing, but the signal lets a listener put
  // the header's indicator back.
  if (!key) {
    Q_EMIT sort_changed();
    return;
  }
  // A reference into the query, so the new sort is in place before reload runs. Repeated clicks go
  // from ascending to descending to unsorted.
  auto& sort = query_.sort;
  if (!sort || sort->key != *key)
    sort = store::LinkOpportunitySort{*key, true};
  else if (sort->ascending)
    sort->ascending = false;
  else
    sort.reset();
  reload(false);
  Q_EMIT sort_changed();
}

SortIndicator OpportunitiesModel::sort_indicator() const {
  if (!query_.sort) return {};
  // Only columns 0 to 3 have a key, so the search can stop at 4.
  for (int c = 0; c < 4; ++c)
    if (opp_key(c) == query_.sort->key)
      return {c, query_.sort->ascending ? Qt::AscendingOrder : Qt::DescendingOrder};
  return {};
}

QString OpportunitiesModel::sort_tooltip(int column) const {
  return opp_key(column) ? PagedTableModel::sort_tooltip(column) : QString();
}

// The remainder wraps a number past the end, so 6 reads entry 0. It does not help below zero, as
// -1 % 6 stays -1 in C++, so callers must pass a column of 0 or more.
int OpportunitiesModel::default_width(int column) const { return kOppWidths[static_cast<std::size_t>(column % 6)]; }
int OpportunitiesModel::fit_cap(int column) const { return kOppCaps[static_cast<std::size_t>(column % 6)]; }

QString OpportunitiesModel::header_label(int column) const {
  return QString::fromStdString(opportunities::translate_column_title(static_cast<std::size_t>(column)));
}

std::string OpportunitiesModel::cell_text(const backend::LinkOpportunityRow& row, int column) const {
  return opportunities::cell_text(row, static_cast<std::size_t>(column));
}

// Sets the anchor column apart by weight and column 5 by a muted colour; all other cells and roles
// keep the default.
QVariant OpportunitiesModel::cell_role(const backend::LinkOpportunityRow& row, int column, int role) const {
  if (role == Qt::FontRole && column == 2) return weighted_font(QFont::Medium);
  if (role == Qt::ForegroundRole) {
    if (column == 5) return ui::theme_colours(QApplication::palette()).muted_foreground;
  }
  return {};
}

QWidget* OpportunitiesModel::make_empty_view(QWidget* parent) {
  // A search of nothing but white space counts as no search, so the view then says there are no
  // opportunities, not that none matched.
  if (blank(query_.search))
    return keyed_empty_state("circle-check", "crawl.opps.empty.title", "crawl.opps.empty.body", parent);
  return keyed_empty_state("inbox", "crawl.opps.empty_search.title", "crawl.opps.empty_search.body", parent);
}

void OpportunitiesModel::add_row_actions(int row, QMenu& menu) {
  const auto* r = row_at(static_cast<std::uint64_t>(row));
  if (!r) return;
  add_copy_action(menu, "crawl.opps.copy_anchor", r->anchor);
  add_copy_action(menu, "crawl.opps.copy_context", r->context);
  add_copy_action(menu, "crawl.opps.copy_source", r->source_url);
  add_copy_action(menu, "crawl.opps.copy_target", r->target_url);
  // Divides the copy actions from the open actions without doubling a separator. The isEmpty test
  // must come first, because back() needs a list with at least one entry.
  if (menu.actions().isEmpty() || !menu.actions().back()->isSeparator()) menu.addSeparator();
  add_open_action(menu, "crawl.opps.open_source", r->source_url);
  add_open_action(menu, "crawl.opps.open_target", r->target_url);
}

// ---- BrokenLinksModel ----

BrokenLinksModel::BrokenLinksModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), count_broken, fetch_broken, parent) {
  crawl_has_urls_ = false;
}

// Turns a position on screen into a column id: position 3 gives id 0, and position 9 wraps to
// position 0 and gives id 2. Positions must not be negative.
int BrokenLinksModel::column_at(int position) { return kBrokenOrder[static_cast<std::size_t>(position % 9)]; }

void BrokenLinksModel::set_search(std::string search) {
  query_.search = std::move(search);
  reload(false);
}

void BrokenLinksModel::set_filter(store::BrokenLinkFilter filter) {
  query_.filter = filter;
  reload(false);
}

void BrokenLinksModel::header_clicked(int column) {
  if (column < 0 || column >= 9) return;
  // Both status columns give the same key, so a click on position 0 followed by one on position 2
  // turns ascending into descending instead of starting a new sort.
  const BrokenKey key = kBrokenKeys[static_cast<std::size_t>(column_at(column))];
  auto& sort = query_.sort;
  if (!sort || sort->column != key)
    sort = backend::BrokenLinkQuery::Sort{key, true};
  else if (sort->ascending)
    sort->ascending = false;
  else
    sort.reset();
  reload(false);
  Q_EMIT sort_changed();
}

SortIndicator BrokenLinksModel::sort_indicator() const {
  if (!query_.sort) return {};
  // The status column shares the status code's key; only the code shows it.
  for (int p = 0; p < 9; ++p) {
    // The id is only for the key lookup; the result carries the position. A sort by Source, id 0,
    // is therefore reported at position 3.
    const int id = column_at(p);
    if (id != 3 && kBrokenKeys[static_cast<std::size_t>(id)] == query_.sort->column)
      return {p, query_.sort->ascending ? Qt::AscendingOrder : Qt::DescendingOrder};
  }
  return {};
}

// Goes by the key alone, so with a sort by status both status columns state the order, though
// sort_indicator marks just one.
QString BrokenLinksModel::sort_tooltip(int column) const {
  std::optional<Qt::SortOrder> order;
  if (query_.sort && kBrokenKeys[static_cast<std::size_t>(column_at(column))] == query_.sort->column)
    order = query_.sort->ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
  return sort_tooltip_text(header_label(column), order);
}

int BrokenLinksModel::default_width(int column) const {
  return kBrokenWidths[static_cast<std::size_t>(column_at(column))];
}
// Ids 0 and 1, the source and the destination, get the tighter cap so that long URLs leave room
// for the other columns.
int BrokenLinksModel::fit_cap(int column) const { return column_at(column) <= 1 ? 340 : 640; }

QString BrokenLinksModel::header_label(int column) const {
  return QString::fromStdString(broken::translate_column_title(static_cast<std::size_t>(column_at(column))));
}

// The shared helper expects the id, so the position is converted before the call.
std::string BrokenLinksModel::cell_text(const backend::BrokenLinkRow& row, int column) const {
  return broken::cell_text(row, static_cast<std::size_t>(column_at(column)));
}

QVariant BrokenLinksModel::cell_role(const backend::BrokenLinkRow& row, int column, int role) const {
  const int id = column_at(column);
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((id == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  // A status of 0 has no code to choose a font by, so it gets the plain tabular one.
  if (role == Qt::FontRole && id == 2) return row.status != 0 ? status_code_font(row.status) : tabular_font();
  if (role == Qt::ForegroundRole) {
    const auto colours = ui::theme_colours(QApplication::palette());
    // A link without an anchor and one whose anchor is an empty string are coloured alike.
    const bool no_anchor = !row.anchor || row.anchor->empty();
    switch (id) {
      case 1: return colours.danger;
      case 2:
        // A status of 0 leaves the switch here and gets a colour only if its text is empty,
        // whereas id 3 below is coloured for 0 too, as danger.
        if (row.status != 0) return status_class_colour(row.status, colours);
        break;
      case 3: return status_class_colour(row.status, colours);
      case 5:
        if (no_anchor) return colours.muted_foreground;
        break;
      default: break;
    }
    // Reached by the ids without a colour of their own, and by ids 2 and 5 when their case did not
    // apply.
    if (cell_text(row, column).empty()) return empty_cell_colour();
  }
  return {};
}

QWidget* BrokenLinksModel::make_empty_view(QWidget* parent) {
  // Either a real search or a filter other than All may be hiding rows, so the reassuring message
  // is kept for a table with neither.
  if (!blank(query_.search) || query_.filter != store::BrokenLinkFilter::All)
    return keyed_empty_state("inbox", "crawl.broken.empty_search.title", "crawl.broken.empty_search.body", parent);
  return keyed_empty_state("circle-check", "crawl.broken.empty.title", "crawl.broken.empty.body", parent);
}

void BrokenLinksModel::add_row_actions(int row, QMenu& menu) {
  const auto* r = row_at(static_cast<std::uint64_t>(row));
  if (!r) return;
  add_copy_action(menu, "crawl.broken.copy_source", r->source);
  add_copy_action(menu, "crawl.broken.copy_destination", r->target);
  if (menu.actions().isEmpty() || !menu.actions().back()->isSeparator()) menu.addSeparator();
  add_open_action(menu, "crawl.broken.open_source", r->source);
  add_open_action(menu, "crawl.broken.open_destination", r->target);
}

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl::tables {

// A row that is not available gives a target without a URL.
RowTarget OpportunitiesModel::row_target(int row) const {
  return RowTarget{row_source_url(static_cast<std::uint64_t>(row)), false};
}

// The target is the page that contains the link, not the destination that failed.
RowTarget BrokenLinksModel::row_target(int row) const {
  const auto* r = row_at(static_cast<std::uint64_t>(row));
  return r ? RowTarget{r->source, false} : RowTarget{};
}

}  // namespace brinvalk::desktop::screens::crawl::tables
