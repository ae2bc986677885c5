#pragma once
// A list of rows in a dialog that scrolls once it is taller than about two
// dozen lines: grown to hold every row, the dialog would reach below the
// screen, and its buttons with it.
#include <QScrollArea>

namespace brinvalk::desktop::ui {

// Takes `rows` (a widget holding the rows' layout) into a frameless area
// named `id`, as high as the rows up to that limit.
QScrollArea* scroll_column(QWidget* rows, const char* id, QWidget* parent);

}  // namespace brinvalk::desktop::ui
