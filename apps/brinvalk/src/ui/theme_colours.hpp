#pragma once
// The colour roles the shared blocks draw with, from the window's palette
// and fixed signal colours.
#include <QColor>
#include <QPalette>

namespace brinvalk::desktop::ui {

struct ThemeColours {
  bool dark = false;
  QColor background, foreground, border, muted, muted_foreground;
  QColor danger, success, warning, info;
};

ThemeColours theme_colours(const QPalette& palette);
// The colour at `factor` of its own alpha.
QColor with_alpha(QColor c, double factor);

}  // namespace brinvalk::desktop::ui
