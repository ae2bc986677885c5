#pragma once
// What a screen reader says for the program's own controls: an icon-only
// button says its tooltip, a control named from a catalogue key says it again
// in a new language, and a widget drawn by the program (a tab, a toast) tells
// what it is.
#include <QAccessible>
#include <QString>
#include <string>

class QWidget;

namespace brinvalk::desktop::ui {

// From now on every icon-only button of the process says its tooltip (as
// plain text, following each change of it; buttons already made are named
// at once), and the roles below are answered. Calling it again does nothing
// more.
void install_accessibility();

// The role a screen reader announces for `w`, in place of Qt's plain pane;
// set first, before a name or a show makes Qt build its interface.
void set_accessible_role(QWidget* w, QAccessible::Role role);
// A tab's selected state, told to a screen reader when it changes.
void set_accessible_selected(QWidget* w, bool selected);

// `w` says the translation of `key`, now and after each change of language.
void keep_accessible_name(QWidget* w, std::string key);

// The plain text of a tooltip, which may be escaped or hold markup.
QString plain_tooltip_text(const QString& tooltip);

}  // namespace brinvalk::desktop::ui
