/*
 * Feeds the paged base model with two functions: a probe that reads the first page and counts each
 * strip filter, and a fetch that reads one window of rows. The probe packs its results into one
 * flat list of numbers and `counted` unpacks it by position, so both must agree on the order.
 * Filter, search and sort changes edit the shared `query_` and then reload. Labels, widths, texts
 * and colours are looked up by column kind, because a column's position shifts as the optional
 * ones come and go.
 */
#include "screens/ai_pages/cards_model.hpp"

#include <QApplication>
#include <cmath>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using crawl::tables::CountAnswer;
using crawl::tables::RowsAnswer;

namespace {

struct ColumnDef {
  std::string_view label_key;
  int width;
  int sort;  // CardSort value, -1: not sortable
  double placeholder;
};
// Indexed by the value of `CardColumn`, so the entries must stay in the order of that enum. The
// sort number is independent of the position: Priority is entry 8 and sorts by 7.
constexpr std::array<ColumnDef, 10> kColumns{{
    {"ai_pages.cards.col.url", 320, 1, 120},
    {"ai_pages.cards.col.type", 90, 0, 40.5},
    {"ai_pages.cards.col.title", 200, 2, 90},
    {"ai_pages.cards.col.missing_openai", 130, 3, 58.5},
    {"ai_pages.cards.col.missing_merchant", 130, 4, 58.5},
    {"ai_pages.cards.col.not_found", 100, 5, 45},
    {"ai_pages.cards.col.proposals", 100, -1, 45},
    {"ai_pages.cards.col.feeds", 200, -1, 90},
    {"ai_pages.cards.col.priority", 100, 7, 45},
    {"ai_pages.cards.col.bots", 120, 8, 54},
}};
const ColumnDef& def(CardColumn c) { return kColumns[static_cast<std::size_t>(c)]; }

// One bit for each optional column, so that the three answers travel as a single entry of the
// probe's extras.
constexpr std::uint64_t kHasProposals = 1, kHasPriority = 2, kHasBotHits = 4;
constexpr std::string_view kDash = "—";

// One row with a value is enough to set a bit, and no rows give 0. A priority counts when it is
// present, even at 0, while proposals and bot hits must be above 0. Rows with a proposal and a bot
// hit but no priority give 1 | 4 = 5.
std::uint64_t column_flags(const std::vector<core::Card>& rows) {
  std::uint64_t flags = 0;
  for (const auto& r : rows) {
    if (r.proposals > 0) flags |= kHasProposals;
    if (r.priority) flags |= kHasPriority;
    if (r.bot_hits > 0) flags |= kHasBotHits;
  }
  return flags;
}

// Feeds is a fixed column but is pushed after the first test, to stay behind Proposals. Flags 0
// give seven columns with Feeds at position 6; flags 5 give nine, with Proposals at 6, Feeds at 7
// and Bots at 8.
std::vector<CardColumn> columns_for(std::uint64_t flags) {
  std::vector<CardColumn> out{CardColumn::Url,           CardColumn::Type,           CardColumn::Title,
                              CardColumn::MissingOpenai, CardColumn::MissingMerchant, CardColumn::NotFound};
  if (flags & kHasProposals) out.push_back(CardColumn::Proposals);
  out.push_back(CardColumn::Feeds);
  if (flags & kHasPriority) out.push_back(CardColumn::Priority);
  if (flags & kHasBotHits) out.push_back(CardColumn::Bots);
  return out;
}

// The first page decides the optional columns; the six strip counts follow
// under the same search text. The rows themselves come with the row window.
CountAnswer probe_cards(backend::Backend& backend, const backend::CardsQuery& query) {
  auto first = query;
  first.offset = 0;
  first.limit = kFirstPage;
  auto page = backend.query_cards(first);
  // An error goes back without extras, and `counted` then sets the strip to zero.
  if (!page) return {0, page.error()};
  CountAnswer answer{page->total, std::nullopt};
  for (std::uint8_t filter = 0; filter < kStripFilters; ++filter) {
    // A fresh query, so that the table's current filter and sort do not reach the strip: each
    // count tells how many cards its filter would show under the same search. One row is enough,
    // since only `total` is read.
    backend::CardsQuery count;
    count.search = query.search;
    count.limit = 1;
    count.kind = 2;
    count.filter = filter;
    count.sort = kSortKind;
    auto counted = backend.query_cards(count);
    // A failed count is stored as 0 and still takes its place. Skipping it would shift the later
    // entries and break the size that `counted` expects.
    answer.extras.push_back(counted ? counted->total : 0);
  }
  // Entries 6 and 7, right behind the six counts; `counted` reads them at these positions.
  answer.extras.push_back(page->without_html);
  answer.extras.push_back(column_flags(page->rows));
  return answer;
}

RowsAnswer<core::Card> fetch_cards(backend::Backend& backend, const backend::CardsQuery& query, std::uint64_t offset,
                                   std::uint64_t limit) {
  auto q = query;
  q.offset = offset;
  q.limit = limit;
  auto page = backend.query_cards(std::move(q));
  if (!page) return {{}, 0, page.error()};
  return {std::move(page->rows), page->total, std::nullopt};
}

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// Priority is a number but not a count, so `cell_role` names it beside this test when it picks
// alignment and font.
bool is_count(CardColumn c) {
  return c == CardColumn::MissingOpenai || c == CardColumn::MissingMerchant || c == CardColumn::NotFound ||
         c == CardColumn::Proposals || c == CardColumn::Bots;
}

}  // namespace

// Both flags are tested together first, since either one alone would also match a single-feed case
// below.
std::string feed_text(const core::Card& card) {
  if (card.ready_openai && card.ready_merchant) return i18n::translate_key("ai_pages.cards.feeds.both");
  if (card.ready_openai) return i18n::translate_key("ai_pages.cards.feeds.openai");
  if (card.ready_merchant) return i18n::translate_key("ai_pages.cards.feeds.merchant");
  return i18n::translate_key("ai_pages.cards.feeds.none");
}

// The two missing counts and the feeds apply to products only, and other cards get a dash there.
// Not found, proposals and bot hits are printed for both kinds, zero included.
std::string card_cell_text(const core::Card& card, CardColumn column) {
  const bool product = card.kind == core::CardKind::Product;
  switch (column) {
    case CardColumn::Url: return card.url;
    case CardColumn::Type:
      return i18n::translate_key(product ? "ai_pages.cards.type.product" : "ai_pages.cards.type.page");
    case CardColumn::Title: return card.title ? *card.title : i18n::translate_key("ai_pages.cards.no_title");
    case CardColumn::MissingOpenai: return product ? std::to_string(card.missing_openai) : std::string(kDash);
    case CardColumn::MissingMerchant: return product ? std::to_string(card.missing_merchant) : std::string(kDash);
    case CardColumn::NotFound: return std::to_string(card.not_found);
    case CardColumn::Proposals: return std::to_string(card.proposals);
    case CardColumn::Feeds: return product ? feed_text(card) : std::string(kDash);
    // Halves round away from zero, so 2.5 is formatted as 3. An absent priority gives a single
    // space, which keeps it apart from a real 0.
    case CardColumn::Priority: return card.priority ? i18n::format_decimal(std::round(*card.priority)) : " ";
    case CardColumn::Bots:
      return std::to_string(card.bot_hits);  // a count cell, as the others: no grouping
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  return {};
}

// Takes the same two steps as the probe and `counted`, so equal rows give the same columns as in
// the table.
std::vector<CardColumn> shown_card_columns(const std::vector<core::Card>& first_rows) {
  return columns_for(column_flags(first_rows));
}

// Ascending order by kind is the state to which the header cycle returns. Until a probe succeeds,
// the table has the Url column alone, from the initial value of `columns_`.
CardsModel::CardsModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), probe_cards, fetch_cards, parent) {
  query_.kind = 2;
  query_.sort = kSortKind;
  query_.descending = false;
}

void CardsModel::set_filter(std::uint8_t filter) {
  query_.filter = filter;
  reload(false);
}

void CardsModel::set_search(std::string text) {
  query_.search = std::move(text);
  reload(false);
}

// The query is changed before the signal, so a listener that asks `sort_indicator` gets the new
// order.
void CardsModel::set_sort(std::uint8_t sort, bool descending) {
  query_.sort = sort;
  query_.descending = descending;
  reload(false);
  Q_EMIT sort_changed();
}

// Cycles a column through ascending, descending and the default order. Three clicks on Title from
// the default give sort 2 ascending, 2 descending, then kind ascending. Type already carries the
// default sort 0, so its first click gives descending and the next one ascending.
void CardsModel::header_clicked(int column) {
  // The range is tested first because `column_kind` throws on a position outside the list. The
  // signal goes out although nothing changed, so that a listener can read the current indicator
  // back.
  if (column < 0 || column >= column_count() || def(column_kind(column)).sort < 0) {
    Q_EMIT sort_changed();
    return;
  }
  // The -1 columns have returned by now; cast to this type, -1 would become 255.
  const auto key = static_cast<std::uint8_t>(def(column_kind(column)).sort);
  if (query_.sort != key)
    set_sort(key, false);
  else if (!query_.descending)
    set_sort(key, true);
  else
    set_sort(kSortKind, false);
}

// Looks through the shown columns only. If the sort belongs to a column that is hidden after a
// reload, such as Priority, nothing matches and the default indicator is returned.
crawl::tables::SortIndicator CardsModel::sort_indicator() const {
  for (int c = 0; c < column_count(); ++c)
    if (def(column_kind(c)).sort == query_.sort)
      return {c, query_.descending ? Qt::DescendingOrder : Qt::AscendingOrder};
  return {};
}

QString CardsModel::sort_tooltip(int column) const {
  if (def(column_kind(column)).sort < 0) return {};
  // This table's own texts: they say what the next click does.
  const auto s = sort_indicator();
  const std::string_view key = s.column != column                 ? "ai_pages.cards.sort.none"
                               : s.order == Qt::AscendingOrder ? "ai_pages.cards.sort.asc"
                                                               : "ai_pages.cards.sort.desc";
  return QString::fromStdString(
      i18n::translate_key(key, std::nullopt, {{"name", header_label(column).toStdString()}}));
}

int CardsModel::default_width(int column) const { return def(column_kind(column)).width; }
double CardsModel::placeholder_width(int column) const { return def(column_kind(column)).placeholder; }
QString CardsModel::header_label(int column) const { return tr_key(def(column_kind(column)).label_key); }

QVariant CardsModel::cell_role(const core::Card& row, int column, int role) const {
  const CardColumn kind = column_kind(column);
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((is_count(kind) || kind == CardColumn::Priority ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
  if (role == Qt::FontRole) {
    if (kind == CardColumn::Url) return crawl::tables::mono_cell_font();
    if (is_count(kind) || kind == CardColumn::Priority) return crawl::tables::tabular_font();
    return {};
  }
  if (role != Qt::ForegroundRole) return {};
  // The palette is read on each call, so no stored colour has to be refreshed when the theme
  // changes.
  const auto colours = ui::theme_colours(QApplication::palette());
  const bool product = row.kind == core::CardKind::Product;
  switch (kind) {
    case CardColumn::Type:
    case CardColumn::Priority: return colours.muted_foreground;
    case CardColumn::MissingOpenai:
    case CardColumn::MissingMerchant: {
      const auto n = kind == CardColumn::MissingOpenai ? row.missing_openai : row.missing_merchant;
      // The product test matches the cell text: other cards show a dash here, which keeps the
      // empty colour whatever the count is.
      return product && n > 0 ? QVariant(colours.warning) : QVariant(crawl::tables::empty_cell_colour());
    }
    case CardColumn::NotFound:
      return row.not_found > 0 ? QVariant(colours.danger) : QVariant(crawl::tables::empty_cell_colour());
    case CardColumn::Proposals:
      return row.proposals > 0 ? QVariant(colours.info) : QVariant(crawl::tables::empty_cell_colour());
    case CardColumn::Bots:
      return row.bot_hits > 0 ? QVariant(colours.info) : QVariant(crawl::tables::empty_cell_colour());
    case CardColumn::Feeds:
      return product && (row.ready_openai || row.ready_merchant) ? QVariant(colours.success)
                                                                 : QVariant(crawl::tables::empty_cell_colour());
    // Url and Title set no colour of their own.
    default: return {};
  }
}

QVariant CardsModel::tooltip(const core::Card& row, int column) const {
  const CardColumn kind = column_kind(column);
  if (kind != CardColumn::Url && kind != CardColumn::Title && kind != CardColumn::Feeds) return {};
  // Escaped: titles and addresses are page text.
  const QString text = QString::fromStdString(card_cell_text(row, kind));
  // Pre-wrap keeps the spaces and line breaks of a title, which rich text would otherwise
  // collapse.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

// An answer is usable only with all 8 entries. Otherwise the counts fall to 0, while the columns
// and `without_html_` keep their last values, so a failed reload does not reshape the table.
void CardsModel::counted(const CountAnswer& answer) {
  if (answer.error || answer.extras.size() != kStripFilters + 2) {
    counts_.fill(0);
  } else {
    for (std::size_t i = 0; i < kStripFilters; ++i) counts_[i] = answer.extras[i];
    without_html_ = answer.extras[kStripFilters];
    auto next = columns_for(answer.extras[kStripFilters + 1]);
    // `columns_` is replaced only inside the callback of `change_columns`, and an equal list skips
    // that change.
    if (next != columns_) change_columns([&] { columns_ = std::move(next); });
  }
  // Runs on both paths and last, so the callback reads the new counts and columns.
  if (on_applied_) on_applied_();
}

// The error is checked first: a failed query also leaves the table without rows and would
// otherwise pass for an empty result.
QWidget* CardsModel::make_empty_view(QWidget* parent) {
  if (auto error = error_message())
    return crawl::tables::text_empty_state("circle-x", tr_key("ai_pages.empty.error.title"),
                                           QString::fromStdString(*error), parent);
  if (query_.filter != 0 || !query_.search.empty())
    return crawl::tables::keyed_empty_state("inbox", "ai_pages.empty.filtered.title", "ai_pages.empty.filtered.body",
                                            parent);
  return crawl::tables::keyed_empty_state("inbox", "ai_pages.empty.no_cards.title", "ai_pages.empty.no_cards.body",
                                          parent);
}

void CardsModel::add_row_actions(int row, QMenu& menu) {
  // With no card for this row the menu is left as it came.
  const core::Card* r = row_at(static_cast<std::uint64_t>(row));
  if (!r) return;
  crawl::tables::add_copy_action(menu, "crawl.logs.copy_url", r->url);
  crawl::tables::add_open_action(menu, "crawl.logs.open_url", r->url);
}

crawl::tables::RowTarget CardsModel::row_target(int row) const {
  const core::Card* r = row_at(static_cast<std::uint64_t>(row));
  return r ? crawl::tables::RowTarget{r->url, false} : crawl::tables::RowTarget{};
}

}  // namespace brinvalk::desktop::screens::ai_pages
