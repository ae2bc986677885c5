#pragma once
// The named colour roles of the theme the window shows now. The shell's
// theme code fills them; the shared widgets draw with them.
#include <QColor>
#include <map>
#include <string>

namespace brinvalk::desktop::ui {

struct ThemeRoles {
  bool dark = false;
  std::map<std::string, QColor> roles;  // "background", "table.even.background", ...
  // A role the theme leaves out takes its family's base colour.
  QColor role(const std::string& name) const;
};

const ThemeRoles& current_theme();
void set_current_theme(const ThemeRoles& theme);

}  // namespace brinvalk::desktop::ui
