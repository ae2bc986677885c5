/*
 * Draws a folder tree with page counts and keeps its open rows in step with a set of paths handed
 * in from outside. FoldersTab::update_from compares the tree and the set with its last copies,
 * then either rebuilds the model or passes on just the new set; sync_expansion carries the model's
 * ExpandedRole into the view. FolderRowDelegate gets a row's figures through the model's roles. A
 * click opens nothing by itself: it hands the path to the toggle callback, and the tree follows
 * when update_from brings a changed set.
 */
#include "screens/crawl/panel/folders_tab.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTreeView>
#include <algorithm>
#include <iterator>

#include "labels/numbers.hpp"
#include "screens/crawl/panel/panel_rules.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"
#include "screens/crawl/tables/table_support.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Copies one backend folder and everything below it into nodes that know their parent and row,
// which parent() needs.
void FolderTreeModel::build(Node& into, const backend::StructureNode& from) {
  auto child = std::make_unique<Node>();
  child->name = from.name;
  child->path = folder_path(into.path, from.name);
  child->count = from.pages;
  // The root alone has neither a parent nor a path, so its children get depth 0; "2024" below a
  // top-level "blog" gets depth 1.
  child->depth = into.parent || !into.path.empty() ? into.depth + 1 : 0;
  child->parent = &into;
  // Taken before the push, so the first child gets row 0 and row matches the position in children.
  child->row = static_cast<int>(into.children.size());
  // Refers to the heap node, not to the pointer, so it stays valid after the move below.
  Node& added = *child;
  into.children.push_back(std::move(child));
  for (const auto& c : from.children) build(added, c);
}

void FolderTreeModel::set_folders(const std::vector<backend::StructureNode>& top,
                                  const std::set<std::string>& opened) {
  // Indexes hold raw Node pointers and clearing the children frees those nodes, so the whole swap
  // sits inside a reset, which makes views drop their indexes.
  beginResetModel();
  root_.children.clear();
  root_.path.clear();
  for (const auto& n : top) build(root_, n);
  scale_ = folder_scale(top);
  opened_ = opened;
  endResetModel();
}

void FolderTreeModel::set_opened(const std::set<std::string>& opened) {
  std::set<std::string> changed;
  // A path found in just one set has changed state: "/a/", "/b/" against "/b/", "/c/" leaves "/a/"
  // and "/c/".
  std::set_symmetric_difference(opened.begin(), opened.end(), opened_.begin(), opened_.end(),
                                std::inserter(changed, changed.end()));
  // Stored before the signals, so a view that asks for ExpandedRole in response gets the new
  // answer.
  opened_ = opened;
  for (const auto& path : changed)
    if (auto i = find_path(path); i.isValid()) Q_EMIT dataChanged(i, i, {ExpandedRole});
}

// An invalid index stands for the hidden root, so index() and rowCount() treat the top level like
// the rest.
const FolderTreeModel::Node* FolderTreeModel::node(const QModelIndex& index) const {
  return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : &root_;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
  const Node* p = node(parent);
  if (row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const Node* p = node(child)->parent;
  // root_ never gets an index of its own; top-level rows report an invalid parent instead.
  if (!p || p == &root_) return {};
  return createIndex(p->row, 0, const_cast<Node*>(p));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(node(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* n = node(index);
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(n->name);
    case Qt::ToolTipRole: return QString::fromStdString(n->path);
    case PathRole: return QString::fromStdString(n->path);
    case CountRole: return QVariant::fromValue<qulonglong>(n->count);
    // scale_ is at least 1, so this never divides by zero. At a scale of 200, 50 pages give 0.25;
    // the cap holds a folder with more pages than the scale at a full bar.
    case FractionRole: return std::min(1.0, static_cast<double>(n->count) / static_cast<double>(scale_));
    // Depth 0 wins over the set, so toggling a top-level path leaves its row open.
    case ExpandedRole: return n->depth == 0 || opened_.contains(n->path);
    case DepthRole: return n->depth;
    case LargestCountRole: return QVariant::fromValue<qulonglong>(scale_);
    default: return {};
  }
}

// Walks depth first, closed folders included, and the first match wins. set_opened pays for one
// such walk per changed path.
QModelIndex FolderTreeModel::find_path(const std::string& path) const {
  std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
    for (int r = 0; r < rowCount(parent); ++r) {
      const QModelIndex i = index(r, 0, parent);
      if (node(i)->path == path) return i;
      if (auto found = walk(i); found.isValid()) return found;
    }
    return {};
  };
  return walk({});
}

void FolderRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto& theme = ui::current_theme();
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (option.state & QStyle::State_MouseOver) p->fillRect(r, theme.role("muted.background"));
  const int depth = index.data(FolderTreeModel::DepthRole).toInt();
  const bool has_children = index.model()->hasChildren(index);
  const bool expanded = index.data(FolderTreeModel::ExpandedRole).toBool();
  const QColor muted = theme.role("muted.foreground");
  // Replaces the view's own indentation, which is zero. Depth 2 puts the icon 40 px from the left
  // edge and the name at 58.
  int x = r.left() + depth * 16 + 8;
  const int icon_size = 14;
  ui::lucide_icon(folder_row_icon(has_children, expanded), muted, icon_size)
      .paint(p, QRect(x, r.center().y() - icon_size / 2, icon_size, icon_size));
  x += icon_size + 4;

  const int right = r.right() - 8;
  QFont small = option.font;
  small.setPixelSize(12);
  // Every row's count gets the room of the largest, so the bars stay in line.
  const int count_width =
      panel::count_column_width(small, index.data(FolderTreeModel::LargestCountRole).toULongLong(), 44);
  const QRect count_box(right - count_width, r.top(), count_width, r.height());
  // Laid out from the right: count, 4 px gap, 50 px track. At the least count width of 44 the
  // track starts 98 px left of `right`.
  const QRectF track(count_box.left() - 4 - 50, r.center().y() - 2, 50, 4);
  p->setFont(small);
  p->setPen(muted);
  p->drawText(count_box, Qt::AlignRight | Qt::AlignVCenter,
              QString::fromStdString(i18n::format_count(index.data(FolderTreeModel::CountRole).toULongLong())));
  p->setPen(Qt::NoPen);
  p->setBrush(theme.role("muted.background"));
  p->drawRoundedRect(track, 2, 2);
  const double fraction = index.data(FolderTreeModel::FractionRole).toDouble();
  if (fraction > 0) {
    p->setBrush(ui::with_alpha(theme.role("primary.background"), 0.7));
    p->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 2, 2);
  }
  QFont name = option.font;
  name.setPixelSize(14);
  p->setFont(name);
  p->setPen(option.palette.color(QPalette::Text));
  // The name gets the room between icon and track; the clamp stops a negative width in a narrow or
  // deeply nested row.
  const QRect name_box(x, r.top(), std::max(0, static_cast<int>(track.left()) - 4 - x), r.height());
  p->drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, name_box.width()));
  p->restore();
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {200, 24}; }

FoldersTab::FoldersTab(std::function<void(const std::string&)> toggle, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)) {
  stack_ = new QStackedLayout(this);
  model_ = new FolderTreeModel(this);
  view_ = new QTreeView(this);
  view_->setObjectName("structure");
  view_->setModel(model_);
  view_->setItemDelegate(new FolderRowDelegate(view_));
  view_->setHeaderHidden(true);
  view_->setRootIsDecorated(false);
  view_->setIndentation(0);  // the delegate indents by depth
  // Stops the user from opening rows through the view itself; setExpanded in sync_expansion still
  // works.
  view_->setItemsExpandable(false);
  view_->setExpandsOnDoubleClick(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  view_->viewport()->setCursor(Qt::PointingHandCursor);
  view_->setStyleSheet("QTreeView { padding: 4px 0; }");
  // Fires for top-level and childless rows too. toggle_ is called unchecked, so it must hold a
  // function.
  connect(view_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    toggle_(index.data(FolderTreeModel::PathRole).toString().toStdString());
  });
  stack_->addWidget(view_);
  empty_ = tables::keyed_empty_state("folder-tree", "crawl.structure.none.title", "crawl.structure.none.body", this);
  stack_->addWidget(empty_);
  stack_->setCurrentWidget(empty_);
}

void FoldersTab::update_from(const std::vector<backend::StructureNode>& top, const std::set<std::string>& opened) {
  // drawn_ lets the first call through even when both arguments are empty and so equal the initial
  // members.
  if (drawn_ && top == top_ && opened == opened_) return;
  if (!drawn_ || top != top_) {
    top_ = top;
    model_->set_folders(top_, opened);
  } else {
    model_->set_opened(opened);  // a click: no reset under the view's own signal
  }
  drawn_ = true;
  opened_ = opened;
  stack_->setCurrentWidget(top_.empty() ? empty_ : static_cast<QWidget*>(view_));
  sync_expansion({});
}

// Descends into open rows only. A folder below a closed one keeps its entry in the set and is
// expanded once its parent opens again.
void FoldersTab::sync_expansion(const QModelIndex& parent) {
  for (int r = 0; r < model_->rowCount(parent); ++r) {
    const QModelIndex i = model_->index(r, 0, parent);
    const bool open = i.data(FolderTreeModel::ExpandedRole).toBool();
    view_->setExpanded(i, open);
    if (open) sync_expansion(i);
  }
}

void FoldersTab::changeEvent(QEvent* event) {
  // Later: a theme change is still walking the widgets this would replace.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Read before the swap, because empty_ then names the new widget. The rows need just a
          // repaint, as the delegate looks up colours and formats counts each time it paints.
          const bool shown = stack_->currentWidget() == empty_;
          empty_->deleteLater();
          empty_ = tables::keyed_empty_state("folder-tree", "crawl.structure.none.title", "crawl.structure.none.body",
                                             this);
          stack_->addWidget(empty_);
          if (shown) stack_->setCurrentWidget(empty_);
          view_->viewport()->update();
        },
        Qt::QueuedConnection);
  QWidget::changeEvent(event);
}

}  // namespace brinvalk::desktop::screens::crawl
