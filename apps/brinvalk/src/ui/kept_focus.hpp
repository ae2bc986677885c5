#pragma once
// Rows rebuilt from a fresh list (a switch flipped, a job that ended) are new
// widgets: the control that held the keyboard focus is gone with its row, and
// the focus with it. Its name is taken before the rebuild and given back to
// the control of the same name after it, so a keyboard user keeps their place.
#include <QString>

class QWidget;

namespace brinvalk::desktop::ui {

// The object name of the focused widget when it lies inside `root`, else empty.
QString focused_name_in(const QWidget* root);
// Focuses the widget of that name inside `root`, when there is one.
void refocus_by_name(QWidget* root, const QString& name);

}  // namespace brinvalk::desktop::ui
