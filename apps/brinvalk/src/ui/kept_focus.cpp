/*
 * Carries focus across a rebuild as an object name, so it works only for controls that are named
 * and get the same name again; an empty name makes the second step do nothing.
 */
#include "ui/kept_focus.hpp"

#include <QApplication>
#include <QWidget>

namespace brinvalk::desktop::ui {

QString focused_name_in(const QWidget* root) {
  const QWidget* focused = QApplication::focusWidget();
  // isAncestorOf is false for the widget itself, so focus on root also gives an empty name.
  if (focused == nullptr || root == nullptr || !root->isAncestorOf(focused)) return {};
  return focused->objectName();
}

void refocus_by_name(QWidget* root, const QString& name) {
  if (root == nullptr || name.isEmpty()) return;
  // findChild searches all levels and returns one match, so names should be unique below root.
  if (auto* w = root->findChild<QWidget*>(name); w != nullptr && w->focusPolicy() != Qt::NoFocus)
    w->setFocus(Qt::OtherFocusReason);
}

}  // namespace brinvalk::desktop::ui
