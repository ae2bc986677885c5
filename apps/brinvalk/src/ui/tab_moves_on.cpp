/*
 * Turns off the widgets' own use of Tab through one Qt property each.
 */
#include "ui/tab_moves_on.hpp"

#include <QAbstractItemView>
#include <QPlainTextEdit>

namespace brinvalk::desktop::ui {

void tab_moves_on(QAbstractItemView* view) { view->setTabKeyNavigation(false); }

void tab_moves_on(QPlainTextEdit* edit) { edit->setTabChangesFocus(true); }

}  // namespace brinvalk::desktop::ui
