#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {
namespace {

ThemeRoles& slot() {
  static ThemeRoles theme;
  return theme;
}

}  // namespace

QColor ThemeRoles::role(const std::string& name) const {
  if (auto it = roles.find(name); it != roles.end()) return it->second;
  const bool text = name.ends_with("foreground") || name == "caret";
  if (auto it = roles.find(text ? "foreground" : "background"); it != roles.end()) return it->second;
  if (text) return dark ? QColor(0xf0f0f0) : QColor(0x0a0a0a);
  return dark ? QColor(0x1e1e1e) : QColor(0xffffff);
}

const ThemeRoles& current_theme() { return slot(); }
void set_current_theme(const ThemeRoles& theme) { slot() = theme; }

}  // namespace brinvalk::desktop::ui
