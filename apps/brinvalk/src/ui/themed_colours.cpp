#include "ui/themed_colours.hpp"

#include "ui/icons.hpp"


namespace brinvalk::desktop::ui {
namespace {

// In the label's own style sheet: the window's style sheet, polished again
// after a theme change, would put back a colour set in the palette.
void colour_text(QLabel* label, const QColor& colour) {
  label->setStyleSheet(QString("color:%1").arg(colour.name()));
}

}  // namespace

QLabel* ThemedColours::text(QLabel* label, std::string role) {
  colour_text(label, current_theme().role(role));
  texts_.emplace_back(label, std::move(role));
  return label;
}

void ThemedColours::style(QWidget* widget, std::function<QString(const ThemeRoles&)> sheet) {
  widget->setStyleSheet(sheet(current_theme()));
  styles_.emplace_back(widget, std::move(sheet));
}

void ThemedColours::icon(QAbstractButton* button, std::string name, std::string role, int size) {
  button->setIcon(lucide_icon(name, current_theme().role(role), size));
  icons_.push_back({button, std::move(name), std::move(role), size});
}

void ThemedColours::apply() const {
  const auto& theme = current_theme();
  for (const auto& [label, role] : texts_)
    if (label) colour_text(label, theme.role(role));
  for (const auto& [widget, sheet] : styles_)
    if (widget) widget->setStyleSheet(sheet(theme));
  for (const auto& i : icons_)
    if (i.button) i.button->setIcon(lucide_icon(i.name, theme.role(i.role), i.size));
}

}  // namespace brinvalk::desktop::ui
