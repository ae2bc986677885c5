/*
 * Shows a paged model in a table that draws a bar where a row's data has yet to arrive, and swaps
 * the table for an empty view when there is nothing to list. Scrolling, resizing and inserted rows
 * make the view tell the model which rows are visible, and the model fetches those. Arriving rows
 * come back as data changes, which repaint the cells and let the selection follow its row by key.
 * Column widths are shared: the model keeps them, and the view applies them again after each
 * reset.
 */
#include "screens/crawl/tables/paged_table_view.hpp"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "screens/crawl/tables/table_support.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

namespace {
constexpr int kRowHeight = 28;
}

// Cached rows take the normal painting. For the others the model returns no text, so a rounded bar
// is drawn in place of the whole cell.
void PlaceholderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (index.data(kCachedRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const auto colours = ui::theme_colours(option.palette);
  // Leaves 8 px free on each side. A bar of 90 px in a column dragged to 80 px shrinks to 64; at
  // 16 px or less nothing is drawn.
  const double width = std::min(index.data(kPlaceholderRole).toDouble(), option.rect.width() - 16.0);
  if (width <= 0) return;
  const double height = 12;  // 0.75 rem
  QRectF bar(option.rect.left() + 8, option.rect.center().y() - height / 2 + 0.5, width, height);
  QPainterPath path;
  path.addRoundedRect(bar, 4, 4);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(path, ui::with_alpha(colours.muted, 0.6));
  painter->restore();
}

PagedTableView::PagedTableView(PagedModelBase* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model);
  ui::tab_moves_on(this);
  setItemDelegate(new PlaceholderDelegate(this));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  setSortingEnabled(false);
  auto* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setStretchLastSection(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setHighlightSections(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setShowGrid(false);
  setContextMenuPolicy(Qt::CustomContextMenu);

  // Read when a count arrives for a reload that keeps its position, so that the rows on screen are
  // fetched instead of the first ones.
  model->set_visible_rows_source([this] { return visible_range(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedTableView::visible_changed);
  connect(model, &QAbstractItemModel::rowsInserted, this, &PagedTableView::visible_changed);
  connect(model, &QAbstractItemModel::dataChanged, this, &PagedTableView::follow_current_row);
  // A reset may bring other columns and rows, so the remembered key is dropped and widths and sort
  // arrow are read from the model again.
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    current_key_.clear();
    apply_widths();
    show_sort();
  });
  connect(model, &PagedModelBase::scroll_to_top, this, [this] { scrollToTop(); });
  connect(model, &PagedModelBase::sort_changed, this, &PagedTableView::show_sort);
  connect(model, &PagedModelBase::auto_fit_wanted, this, &PagedTableView::fit_columns);
  connect(header, &QHeaderView::sectionClicked, model, &PagedModelBase::header_clicked);
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    // setColumnWidth emits this signal too; without the flag, widths set by code would be stored
    // as the user's.
    if (setting_widths_) return;
    // The stretched last column's width is the layout's, not the user's.
    if (column == model_->columnCount() - 1 && horizontalHeader()->stretchLastSection()) {
      model_->set_shown_width(column, width);
      return;
    }
    // Never narrower than the header label needs, while dragging as well.
    if (const int least = header_min_width(column); width < least) {
      setting_widths_ = true;
      setColumnWidth(column, least);
      setting_widths_ = false;
      width = least;
    }
    model_->store_user_width(column, width);
  });
  connect(this, &QWidget::customContextMenuRequested, this, &PagedTableView::open_row_menu);
  // Connected after setModel, which installs a new selection model.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    // Clearing the selection lands here with an invalid index. The key is kept, so
    // follow_current_row can mark the row again once it is cached.
    if (!current.isValid()) return;
    current_key_ = model_->row_key(current.row());
    Q_EMIT row_selected(current.row(), model_->row_target(current.row()));
  });
  apply_widths();
  show_sort();
}

// Half-open range: a 280 px viewport at the top gives {0, 10} with 28 px rows, or {0, 5} when the
// table has only five.
RowRange PagedTableView::visible_range() const {
  const int rows = model_->rowCount();
  // A view not laid out, or kept behind another table, shows no row; below
  // the last row there is only room to spare.
  const int height = viewport()->height();
  if (rows == 0 || height <= 0) return {};
  const int first = rowAt(0);
  if (first < 0) return {};
  int last = rowAt(height - 1);
  if (last < 0) last = rows - 1;
  return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last) + 1};
}

void PagedTableView::visible_changed() {
  const RowRange range = visible_range();
  model_->request_rows(range.start, range.end);
}

// Runs on every data change. If the current row no longer has the remembered key, the nearest
// cached row with that key becomes current; an empty key, as a row still loading gives, turns this
// off.
void PagedTableView::follow_current_row() {
  if (current_key_.empty()) return;
  const QModelIndex current = currentIndex();
  const std::string here = current.isValid() ? model_->row_key(current.row()) : std::string();
  if (here == current_key_) return;
  if (const auto moved = model_->find_cached_row(current_key_, current.isValid() ? current.row() : 0)) {
    // The mark follows its row; the view stays where the user has it.
    const bool scrolls = hasAutoScroll();
    // Making an index current would otherwise scroll to it.
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model_->index(*moved, std::max(current.column(), 0)),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
    return;
  }
  // Another row took its place and the chosen one is out of the cached rows:
  // no row is marked until it comes back into them.
  if (!here.empty()) selectionModel()->clear();
}

// The copy key copies the current cell's text, not the dash of an empty cell.
void PagedTableView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    const QModelIndex current = currentIndex();
    if (current.isValid())
      if (auto text = model_->cell_plain_text(current.row(), current.column())) copy_text(*text);
    // Accepted even when nothing was copied, so the base class never copies the displayed text
    // itself.
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void PagedTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  visible_changed();
}

int PagedTableView::header_min_width(int column) const {
  const std::string label = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
  // The same 37 px that the model's fit_width adds to the label, so the two sums must change
  // together: a 60 px label needs 97.
  return static_cast<int>(std::ceil(table_text_width(label, horizontalHeader()->font()) + 8 + 1 + 24 + 4));
}

void PagedTableView::apply_widths() {
  setting_widths_ = true;
  for (int c = 0; c < model_->columnCount(); ++c) {
    // Never narrower than the header label needs.
    setColumnWidth(c, std::max(model_->column_width(c), header_min_width(c)));
    // Read back after setting, since overflow tooltips compare the text with the width really
    // shown.
    model_->set_shown_width(c, columnWidth(c));
  }
  setting_widths_ = false;
}

void PagedTableView::fit_columns() {
  setting_widths_ = true;
  for (int c = 0; c < model_->columnCount(); ++c) {
    // A fitted width is kept like one the user gave.
    const int width = model_->fit_width(c, font());
    setColumnWidth(c, width);
    model_->store_user_width(c, width);
  }
  setting_widths_ = false;
}

void PagedTableView::show_sort() {
  const SortIndicator s = model_->sort_indicator();
  // Column -1 shows no arrow.
  horizontalHeader()->setSortIndicator(s.column, s.order);
}

void PagedTableView::open_row_menu(const QPoint& at) {
  const int row = rowAt(at.y());
  if (row < 0) return;
  QMenu menu(this);
  model_->add_row_actions(row, menu);
  // The position is in viewport coordinates, which start below the header.
  if (!menu.isEmpty()) menu.exec(viewport()->mapToGlobal(at));
}

PagedTable::PagedTable(PagedModelBase* model, QWidget* parent)
    : QStackedWidget(parent), view_(new PagedTableView(model, this)), holder_(new QWidget(this)) {
  addWidget(view_);
  addWidget(holder_);
  new QVBoxLayout(holder_);
  holder_->layout()->setContentsMargins(0, 0, 0, 0);
  connect(model, &PagedModelBase::view_state_changed, this, &PagedTable::update_state);
  connect(model, &QAbstractItemModel::modelReset, this, &PagedTable::update_state);
  update_state();
}

void PagedTable::update_state() {
  auto* model = view_->paged_model();
  // While a count is running, zero rows keep the table up, unless the crawl has no URLs; then the
  // empty view shows at once.
  const bool empty = model->total_rows() == 0 && !(model->loading() && model->crawl_has_urls());
  if (!empty) {
    setCurrentIndex(0);
    return;
  }
  // Built anew each time: its texts depend on the search, filter and error.
  delete empty_;
  empty_ = model->make_empty_view(holder_);
  if (empty_) holder_->layout()->addWidget(empty_);
  setCurrentIndex(1);
}

}  // namespace brinvalk::desktop::screens::crawl::tables
