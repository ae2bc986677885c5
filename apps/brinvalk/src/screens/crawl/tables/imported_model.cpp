/*
 * Shows imported rows in a paged table with three fixed columns, followed by the chosen source's
 * own. set_sources and choose_source both settle query_.source, swap the data columns and then
 * reload, so that headers and rows belong to the same source. From column 3 on, a column number
 * stands for data_columns_[column - 3], and every lookup there checks the range. Sorting is stored
 * by column key, which sort_indicator turns back into a position.
 */
#include "screens/crawl/tables/imported_model.hpp"

#include <QApplication>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "ui/blocks.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

constexpr auto count_imported = probe_count<&backend::Backend::imported_rows, backend::Backend, backend::ImportedRowsQuery>;
constexpr auto fetch_imported = fetch_window<store::ImportedRow, &backend::Backend::imported_rows, backend::Backend, backend::ImportedRowsQuery>;

}  // namespace

ImportedModel::ImportedModel(backend::BackendHandle backend, JobRunner runner, QObject* parent)
    : PagedTableModel(std::move(backend), std::move(runner), count_imported, fetch_imported, parent) {}

// The comparison has to come before the move, after which the argument no longer holds the new
// columns.
void ImportedModel::set_data_columns(std::vector<backend::ImportColumn> columns) {
  // Positions name other columns now; the same columns again keep their widths.
  if (columns != data_columns_) forget_user_widths();
  // column_count() follows the size of data_columns_, so this assignment changes the table's shape
  // and is made inside change_columns.
  change_columns([&] { data_columns_ = std::move(columns); });
}

void ImportedModel::set_sources(std::vector<backend::ImportSourceRow> sources) {
  sources_ = std::move(sources);
  // Points into sources_, so the search runs only after the new list is in place. If two sources
  // share a name, the later one wins.
  const backend::ImportSourceRow* chosen = nullptr;
  for (const auto& s : sources_)
    if (query_.source && s.name == *query_.source) chosen = &s;
  // Without a source in the query, or with one that is gone, the first is taken. An empty list
  // leaves no source and no data columns.
  if (!chosen && !sources_.empty()) chosen = &sources_.front();
  query_.source = chosen ? std::optional(chosen->name) : std::nullopt;
  set_data_columns(chosen ? chosen->columns : std::vector<backend::ImportColumn>{});
  reload(false);
}

void ImportedModel::choose_source(std::optional<std::string> source) {
  std::vector<backend::ImportColumn> columns;
  // The columns are looked up while the name is still in source; the move into the query comes
  // after. No source leaves the list empty, so only the three fixed columns remain.
  if (source)
    for (const auto& s : sources_)
      if (s.name == *source) columns = s.columns;
  query_.source = std::move(source);
  set_data_columns(std::move(columns));
  reload(false);
}

void ImportedModel::choose_state_filter(std::uint8_t filter) {
  query_.filter = filter;
  reload(false);
}

// With two data columns, 3 and 4 give their names and 5 gives an empty string. A negative number
// becomes a huge index in the cast, so the one comparison covers both ends.
std::string ImportedModel::column_key(int column) const {
  switch (column) {
    case 0: return "url";
    case 1: return "matched";
    case 2: return "source";
    default: {
      const auto i = static_cast<std::size_t>(column - 3);
      return i < data_columns_.size() ? data_columns_[i].name : std::string();
    }
  }
}

void ImportedModel::header_clicked(int column) {
  if (column < 0 || column >= column_count()) return;
  // Keys, not positions: an imported column named "url" is the URL column.
  const std::string key = column_key(column);
  // Same column: ascending, then descending, then unsorted. A different key starts at ascending.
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

// The first column with the key gets the indicator, so a sort by an imported column named "url" is
// shown on column 0. A key that no present column has gives no indicator.
SortIndicator ImportedModel::sort_indicator() const {
  if (!query_.sort) return {};
  for (int c = 0; c < column_count(); ++c)
    if (column_key(c) == *query_.sort) return {c, query_.descending ? Qt::DescendingOrder : Qt::AscendingOrder};
  return {};
}

int ImportedModel::default_width(int column) const {
  switch (column) {
    case 0: return 260;
    case 1: return 100;
    case 2: return 85;
    default: return numeric(column) ? 85 : 110;
  }
}

// False for the three fixed columns. The index is worked out before the check on column, but used
// only once that check has passed.
bool ImportedModel::numeric(int column) const {
  const auto i = static_cast<std::size_t>(column - 3);
  return column >= 3 && i < data_columns_.size() && data_columns_[i].numeric;
}

QString ImportedModel::header_label(int column) const {
  switch (column) {
    case 0: return tr_key("crawl.imported.col.url");
    case 1: return tr_key("crawl.imported.col.state");
    case 2: return tr_key("crawl.imported.col.source");
    default: return QString::fromStdString(column_key(column));
  }
}

// Values are matched to the data columns by position. A row with fewer values than there are
// columns gives empty text for the rest, which cell_role draws in the empty colour.
std::string ImportedModel::cell_text(const store::ImportedRow& row, int column) const {
  switch (column) {
    case 0: return row.url;
    case 1:
      return i18n::translate_key(row.matched ? "crawl.imported.state.matched" : "crawl.imported.state.not_in_crawl");
    case 2: return row.source;
    default: {
      const auto i = static_cast<std::size_t>(column - 3);
      return i < row.values.size() ? row.values[i].text : std::string();
    }
  }
}

QVariant ImportedModel::cell_role(const store::ImportedRow& row, int column, int role) const {
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((numeric(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (role == Qt::FontRole) {
    if (column == 0) return mono_cell_font();
    if (numeric(column)) return tabular_font();
    return {};
  }
  if (role == Qt::ForegroundRole) {
    const auto colours = ui::theme_colours(QApplication::palette());
    if (column == 1) return row.matched ? colours.success : colours.warning;
    // Only the source's own columns are tested; the URL and source cells keep the default colour
    // even when empty.
    if (column >= 3 && cell_text(row, column).empty()) return empty_cell_colour();
  }
  return {};
}

QWidget* ImportedModel::make_empty_view(QWidget* parent) {
  if (auto error = error_message())
    return text_empty_state("circle-x", tr_key("crawl.imported.empty.title"), QString::fromStdString(*error), parent);
  // A state filter or cached rows mean there may be data that is merely not showing, so the import
  // button is kept for the case where neither holds.
  if (query_.filter != 0 || cached_rows() > 0)
    return keyed_empty_state("inbox", "crawl.imported.empty_search.title", "crawl.imported.empty_search.body", parent);
  auto* box = keyed_empty_state("upload", "crawl.imported.empty.title", "crawl.imported.empty.body", parent);
  ui::empty_state_extras(box)->addWidget(action_button("imported-empty-import", "upload", "menu.file.import_data",
                                  app::AppAction::ImportData, sink_, box),
                    0, Qt::AlignHCenter);
  return box;
}

void ImportedModel::add_row_actions(int row, QMenu& menu) {
  const store::ImportedRow* r = row_at(static_cast<std::uint64_t>(row));
  // Copy and open are offered only for URLs found in the crawl.
  if (!r || !r->matched) return;
  add_copy_action(menu, "crawl.imported.copy_url", r->url);
  add_open_action(menu, "crawl.imported.open_url", r->url);
}

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl::tables {

// A row that cannot be supplied gives the default target, which is distinct from an unmatched row,
// where the second field is set.
RowTarget ImportedModel::row_target(int row) const {
  const store::ImportedRow* r = row_at(static_cast<std::uint64_t>(row));
  if (!r) return {};
  return r->matched ? RowTarget{r->url, false} : RowTarget{std::nullopt, true};
}

}  // namespace brinvalk::desktop::screens::crawl::tables
