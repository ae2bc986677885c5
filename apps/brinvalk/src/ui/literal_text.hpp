#pragma once
// Buttons, menu entries and actions read "&" as the mark of a keyboard
// shortcut: "Find & extract" would show "Find _extract". A text shown as it
// stands there (a translation, a URL, a name) goes through this first.
#include <QString>

namespace brinvalk::desktop::ui {

// Every "&" doubled.
QString literal_ampersands(QString text);

// A tooltip that shows the text as it stands. Qt guesses whether a tooltip is
// markup: plain text stays as it is ("a=1&b=2" must not become "&amp;"), a
// text that Qt would read as markup is escaped inside a paragraph that keeps
// its spaces and line breaks.
QString literal_tooltip(const QString& text);

}  // namespace brinvalk::desktop::ui
