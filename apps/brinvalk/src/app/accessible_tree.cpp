#include "app/accessible_tree.hpp"

#include <QAccessible>
#include <QAbstractScrollArea>
#include <QAccessibleInterface>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "app/widget_path.hpp"

namespace brinvalk::desktop::app {
namespace {

// The roles a user acts on or reads as a whole; empty for the rest.
const char* control_word(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button: return "button";
    case QAccessible::ButtonMenu: return "menu-button";
    case QAccessible::ButtonDropDown: return "drop-down";
    case QAccessible::CheckBox: return "check";
    case QAccessible::RadioButton: return "radio";
    case QAccessible::ComboBox: return "combo";
    case QAccessible::EditableText: return "edit";
    case QAccessible::SpinBox: return "spin";
    case QAccessible::Slider: return "slider";
    case QAccessible::PageTab: return "tab";
    case QAccessible::Link: return "link";
    case QAccessible::Table: return "table";
    case QAccessible::List: return "list";
    case QAccessible::Tree: return "tree";
    case QAccessible::ProgressBar: return "progress";
    default: return "";
  }
}

class Walker {
 public:
  Walker(QWidget* top, std::vector<AccessibleControl>& out) : top_(top), out_(out) {}

  void walk(QAccessibleInterface* at, const QString& where_above, int depth) {
    if (!at || !at->isValid() || depth > 80) return;
    const auto state = at->state();
    if (state.invisible) return;
    QString where = where_above;
    if (auto* w = qobject_cast<QWidget*>(at->object())) {
      if (!w->isVisible()) return;
      where = widget_path(w, top_);
    }
    const auto role = at->role();
    std::string word = control_word(role);
    // A widget of the program's own that takes the focus and that Qt knows
    // only as a pane is a control all the same.
    if (word.empty() && state.focusable && !state.invisible &&
        (role == QAccessible::Client || role == QAccessible::Pane || role == QAccessible::Grouping ||
         role == QAccessible::StaticText || role == QAccessible::Graphic || role == QAccessible::Canvas) &&
        qobject_cast<QWidget*>(at->object()) != nullptr &&
        static_cast<QWidget*>(at->object())->focusPolicy() & Qt::TabFocus)
      // Qt's own Tab stop for scrolling by keys is announced as a scroll
      // pane: it needs a name as much as any control.
      word = qobject_cast<QAbstractScrollArea*>(at->object()) ? "scroll" : "custom";
    if (!word.empty())
      out_.push_back({word, where.toStdString(), at->text(QAccessible::Name).simplified().toStdString(),
                      bool(state.focusable)});
    // A table's rows are its model's; its column headers are what a screen
    // reader announces with each cell.
    if (role == QAccessible::Table) {
      if (auto* table = at->tableInterface())
        for (int i = 0, n = at->childCount(); i < n && i <= table->columnCount() + 1; ++i) {
          auto* child = at->child(i);
          if (child && child->role() == QAccessible::ColumnHeader && !child->state().invisible)
            out_.push_back({"header", where.toStdString() + "#" + std::to_string(i),
                            child->text(QAccessible::Name).simplified().toStdString(), false});
        }
      // The first row's cells: what a screen reader reads for each.
      if (auto* table = at->tableInterface(); table && table->rowCount() > 0)
        for (int c = 0; c < table->columnCount(); ++c)
          if (auto* cell = table->cellAt(0, c); cell && !cell->state().invisible)
            out_.push_back({"cell", where.toStdString() + "#r0c" + std::to_string(c),
                            cell->text(QAccessible::Name).simplified().toStdString(), false});
      return;
    }
    if (role == QAccessible::List || role == QAccessible::Tree) return;
    for (int i = 0, n = at->childCount(); i < n; ++i) walk(at->child(i), where + "#" + QString::number(i), depth + 1);
  }

 private:
  QWidget* top_;
  std::vector<AccessibleControl>& out_;
};

}  // namespace

std::vector<AccessibleControl> find_accessible_controls(QWidget* root) {
  std::vector<AccessibleControl> out;
  if (!root || !root->isVisible()) return out;
  QList<QWidget*> tops{root};
  for (auto* w : root->findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) tops << w;
  for (auto* top : tops) Walker(top, out).walk(QAccessible::queryAccessibleInterface(top), top->objectName(), 0);
  return out;
}

std::string accessible_control_line(const AccessibleControl& control) {
  std::string name = control.name;
  std::replace(name.begin(), name.end(), '\n', ' ');
  return "a11y " + control.role + " " + control.where + ": " + name;
}

}  // namespace brinvalk::desktop::app
