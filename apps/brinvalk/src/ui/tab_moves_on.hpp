#pragma once
// The Tab key takes the focus to the next control of the window. Qt's tables
// walk their cells with it instead, and its text boxes type a tab character:
// either holds a keyboard user inside a table of thousands of cells or a box
// of patterns. Rows are walked with the arrow keys, and Ctrl+Tab is no way out.
class QAbstractItemView;
class QPlainTextEdit;

namespace brinvalk::desktop::ui {

void tab_moves_on(QAbstractItemView* view);
void tab_moves_on(QPlainTextEdit* edit);

}  // namespace brinvalk::desktop::ui
