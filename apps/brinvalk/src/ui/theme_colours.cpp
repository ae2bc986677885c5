#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::ui {

ThemeColours theme_colours(const QPalette& palette) {
  ThemeColours t;
  t.background = palette.color(QPalette::Window);
  t.foreground = palette.color(QPalette::WindowText);
  t.dark = t.background.lightness() < 128;
  t.border = palette.color(QPalette::Mid);
  t.muted = palette.color(QPalette::AlternateBase);
  t.muted_foreground = palette.color(QPalette::PlaceholderText);
  t.danger = QColor(0xE5, 0x48, 0x4D);
  t.success = QColor(0x30, 0xA4, 0x6C);
  t.warning = QColor(0xF5, 0xA5, 0x24);
  t.info = QColor(0x3E, 0x63, 0xDD);
  return t;
}

QColor with_alpha(QColor c, double factor) {
  c.setAlphaF(static_cast<float>(c.alphaF() * factor));
  return c;
}

}  // namespace brinvalk::desktop::ui
