#pragma once
// Buttons, menu entries and actions read "&" as the mark of a keyboard
// shortcut: "Find & extract" would show "Find _extract". A text shown as it
// stands there (a translation, a URL, a name) goes through this first.
#include <QString>

namespace brinvalk::desktop::ui {

// Every "&" doubled.
QString literal_ampersands(QString text);

}  // namespace brinvalk::desktop::ui
