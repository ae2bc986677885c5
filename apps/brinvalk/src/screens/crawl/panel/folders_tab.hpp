#pragma once
// The Folders tab: the site's folder tree as a QTreeView whose delegate
// draws each row's icon, name, bar and count. Which folders are open lives
// in the screen's opened set (full paths such as "/blog/2024/"); top-level
// folders are always open.
#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backend/records.hpp"

class QStackedLayout;
class QTreeView;

namespace brinvalk::desktop::screens::crawl {

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // LargestCountRole: the largest count of the tree (a top-level folder's), on every row.
  enum Role { PathRole = Qt::UserRole + 1, CountRole, FractionRole, ExpandedRole, DepthRole, LargestCountRole };

  explicit FolderTreeModel(QObject* parent = nullptr);
  void set_folders(const std::vector<backend::StructureNode>& top, const std::set<std::string>& opened);
  void set_opened(const std::set<std::string>& opened);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The index of a full path, invalid when no row has it.
  QModelIndex find_path(const std::string& path) const;

 private:
  struct Node {
    std::string name, path;
    std::uint64_t count = 0;
    int depth = 0;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
  };
  static void build(Node& into, const backend::StructureNode& from);
  const Node* node(const QModelIndex& index) const;

  Node root_;
  std::uint64_t scale_ = 1;
  std::set<std::string> opened_;
};

class FolderRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FoldersTab : public QWidget {
  Q_OBJECT
 public:
  // `toggle` receives the full path of a clicked row.
  FoldersTab(std::function<void(const std::string&)> toggle, QWidget* parent = nullptr);
  void update_from(const std::vector<backend::StructureNode>& top, const std::set<std::string>& opened);
  FolderTreeModel* model() const { return model_; }
  QTreeView* view() const { return view_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void sync_expansion(const QModelIndex& parent);

  std::function<void(const std::string&)> toggle_;
  std::vector<backend::StructureNode> top_;
  std::set<std::string> opened_;
  bool drawn_ = false;
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
  QTreeView* view_ = nullptr;
  FolderTreeModel* model_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl
