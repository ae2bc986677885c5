/*
 * Defines the columns, cell texts, sorting and row behaviour of a paged table of bot hits.
 * Choosing a bot or a filter, or clicking a sortable header, changes query_ and then calls
 * reload(false); the paged base was handed count_hits and fetch_hits to run that query on the
 * backend. The free cell_text words the cells, and cell_role reads the same words back to find the
 * cells to draw as empty. Column numbers are fixed positions, so the switches and the column table
 * have to agree.
 */
#include "screens/crawl/tables/bot_hits_model.hpp"

#include <QApplication>
#include <QVBoxLayout>
#include <array>

#include "brinvalk/analysis/catalogue.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "ui/blocks.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::bot_hits {

// One column's header, width, sort and alignment. The sort key goes into query_.sort exactly as
// written here, so it has to be a name the query knows.
struct Column {
  std::string_view label_key;
  int width;
  std::string_view sort_key;  // empty: not sortable
  bool right;
};
// The index of an entry is the column number that cell_text and cell_role switch on, so moving an
// entry means renumbering both. The count 9 is repeated in column_at, header_clicked,
// sort_indicator and column_count.
constexpr std::array<Column, 9> kColumns{{
    {"crawl.col.address", 320, "url", false},
    {"crawl.logs.col.state", 120, "matched", false},
    {"crawl.col.indexability", 120, "indexability", false},
    {"crawl.logs.col.hits", 100, "hits", true},
    {"crawl.logs.col.googlebot", 100, "", true},
    {"crawl.logs.col.other_search", 100, "", true},
    {"crawl.logs.col.ai", 100, "", true},
    {"crawl.logs.col.last", 130, "last", false},
    {"crawl.logs.col.errors", 100, "error_share", true},  // the column shows the share, not the count
}};

// A number outside 0 to 8 falls back to the first entry, so -1 or 9 gives the URL column instead
// of an index past the array.
const Column& column_at(int c) { return kColumns[c >= 0 && c < 9 ? static_cast<std::size_t>(c) : 0]; }

// Filters with a catalogue entry take that entry's label, the others a key of their own. An id the
// catalogue lacks and a number above 8 both give an empty label.
std::string filter_label(std::uint8_t filter) {
  auto finding = [](std::string_view id) -> std::string {
    const analysis::FilterDef* def = analysis::find_filter(id);
    return def ? i18n::issue_filter_label(*def) : std::string();
  };
  switch (filter) {
    case 0: return i18n::translate_key("crawl.logs.filter.all");
    case 1: return i18n::translate_key("crawl.logs.filter.hit_by_ai");
    case 2: return i18n::translate_key("crawl.logs.filter.hit_by_search");
    case 3: return finding("logs.hit_not_in_crawl");
    case 4: return finding("logs.indexable_never_hit");
    case 5: return finding("logs.bot_error");
    case 6: return i18n::translate_key("crawl.logs.filter.bot_redirect");
    case 7: return i18n::translate_key("crawl.logs.filter.hit_not_indexable");
    case 8: return finding("logs.hit_despite_robots");
    default: return {};
  }
}

// Column 0 and any number without a case give the URL. The dash for a missing value is compared
// literally in cell_role, so changing it here means changing it there.
std::string cell_text(const store::BotUrlRow& row, int column) {
  switch (column) {
    case 1: return i18n::translate_key(row.matched ? "crawl.logs.state.matched" : "crawl.logs.state.not_in_crawl");
    case 2:
      if (!row.indexability) return "–";
      return i18n::translate_key(*row.indexability == 0 ? "crawl.logs.indexability.indexable"
                                                         : "crawl.logs.indexability.not_indexable");
    case 3: return i18n::format_count(row.hits);
    case 4: return i18n::format_count(row.googlebot);
    case 5: return i18n::format_count(row.other_search);
    case 6: return i18n::format_count(row.ai);
    case 7: return row.last ? format_local_time(*row.last) : "–";
    case 8:
      // Keeps the division below from a zero divisor. With hits, 3 errors in 40 give 7.5%, and no
      // errors give 0.0%, not a dash.
      if (row.hits == 0) return "–";
      // A point in every language, as the table writes its error share.
      return ui::fixed_decimals(static_cast<double>(row.errors) * 100.0 / static_cast<double>(row.hits), 1) + "%";
    default: return row.url;
  }
}

}  // namespace brinvalk::desktop::screens::crawl::bot_hits

namespace brinvalk::desktop::screens::crawl::tables {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// The count and the windows of rows go through the same backend method and query type, so the
// total belongs to the rows shown.
constexpr auto count_hits = probe_count<&backend::Backend::bot_hit_rows, backend::Backend, backend::BotHitsQuery>;
constexpr auto fetch_hits = fetch_window<store::BotUrlRow, &backend::Backend::bot_hit_rows, backend::Backend, backend::BotHitsQuery>;

}  // namespace

BotHitsModel::BotHitsModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), count_hits, fetch_hits, parent) {}

// No value leaves the query without a bot, which make_empty_view treats as not narrowed. The
// filter and the sort stay as they are.
void BotHitsModel::choose_bot(std::optional<std::string> bot) {
  query_.bot = std::move(bot);
  reload(false);
}

void BotHitsModel::choose_filter(std::uint8_t filter) {
  query_.filter = filter;
  reload(false);
}

// Clicks on one column go from ascending to descending to unsorted; a click on another column
// starts again at ascending.
void BotHitsModel::header_clicked(int column) {
  // The key can be read ahead of the range check because column_at accepts any number. The check
  // is still needed: without it, a click on -1 would sort by URL.
  const std::string key(bot_hits::column_at(column).sort_key);
  // The three bot-family columns have no sort.
  if (column < 0 || column >= 9 || key.empty()) {
    // The query has not changed, so nothing is reloaded. The signal still goes out, so a listener
    // can set the header back to what sort_indicator reports.
    Q_EMIT sort_changed();
    return;
  }
  if (!query_.sort || *query_.sort != key) {
    query_.sort = key;
    query_.descending = false;
  } else if (!query_.descending) {
    query_.descending = true;
  } else {
    query_.sort.reset();
    query_.descending = false;
  }
  reload(false);
  Q_EMIT sort_changed();
}

// Finds the column from the stored key. The columns with an empty key cannot match, as
// header_clicked never stores an empty one.
SortIndicator BotHitsModel::sort_indicator() const {
  if (!query_.sort) return {};
  for (int c = 0; c < 9; ++c)
    if (bot_hits::column_at(c).sort_key == *query_.sort)
      return {c, query_.descending ? Qt::DescendingOrder : Qt::AscendingOrder};
  return {};
}

QString BotHitsModel::sort_tooltip(int column) const {
  if (bot_hits::column_at(column).sort_key.empty()) return {};
  return PagedTableModel::sort_tooltip(column);
}

int BotHitsModel::default_width(int column) const { return bot_hits::column_at(column).width; }

QString BotHitsModel::header_label(int column) const { return tr_key(bot_hits::column_at(column).label_key); }

// An invalid QVariant, returned where no rule applies, leaves the view's default in place.
QVariant BotHitsModel::cell_role(const store::BotUrlRow& row, int column, int role) const {
  const bool right = bot_hits::column_at(column).right;
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (role == Qt::FontRole) {
    if (column == 0) return mono_cell_font();
    if (right) return tabular_font();
    return {};
  }
  if (role == Qt::ForegroundRole) {
    const auto colours = ui::theme_colours(QApplication::palette());
    // The status colours come before the test for empty cells. In column 8, errors above zero give
    // the warning colour, while a row without hits shows a dash and falls through to the empty
    // colour.
    if (column == 1) return row.matched ? colours.success : colours.warning;
    if (column == 2 && row.indexability) return *row.indexability == 0 ? colours.success : colours.danger;
    if (column == 8 && row.errors > 0) return colours.warning;
    const std::string text = cell_text(row, column);
    // In the four count columns a plain 0 is drawn like a missing value, so the bots that did come
    // stand out.
    if (text == "–" || (column >= 3 && column <= 6 && text == "0")) return empty_cell_colour();
  }
  return {};
}

// The order decides the message: a load error comes first, then a bot or filter that may hide
// rows, and only a table without either offers the import.
QWidget* BotHitsModel::make_empty_view(QWidget* parent) {
  if (auto error = error_message())
    return text_empty_state("circle-x", tr_key("crawl.logs.empty.title"), QString::fromStdString(*error), parent);
  if (query_.filter != 0 || query_.bot)
    return keyed_empty_state("inbox", "crawl.logs.empty_filter.title", "crawl.logs.empty_filter.body", parent);
  auto* box = keyed_empty_state("bot", "crawl.logs.empty.title", "crawl.logs.empty.body", parent, 420);
  ui::empty_state_extras(box)->addWidget(action_button("logs-empty-import", "upload", "menu.file.import_logs", app::AppAction::ImportLogs,
                                  sink_, box),
                    0, Qt::AlignHCenter);
  return box;
}

void BotHitsModel::add_row_actions(int row, QMenu& menu) {
  const store::BotUrlRow* r = row_at(static_cast<std::uint64_t>(row));
  // A URL outside the crawl gets no copy or open action, and neither does a row that row_at cannot
  // supply.
  if (!r || !r->matched) return;
  add_copy_action(menu, "crawl.logs.copy_url", r->url);
  add_open_action(menu, "crawl.logs.open_url", r->url);
}

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl::tables {

// Three results: a default target when the row is not available, the URL for a matched row, and
// for an unmatched one no URL with the second field set.
RowTarget BotHitsModel::row_target(int row) const {
  const store::BotUrlRow* r = row_at(static_cast<std::uint64_t>(row));
  if (!r) return {};
  // A URL the crawl never fetched has no detail: loading one would wait forever.
  return r->matched ? RowTarget{r->url, false} : RowTarget{std::nullopt, true};
}

}  // namespace brinvalk::desktop::screens::crawl::tables
