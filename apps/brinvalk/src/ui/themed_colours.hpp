#pragma once
// The theme colours a screen builds into its widgets, by role, so that a
// theme chosen while the program runs can set them again.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {

class ThemedColours {
 public:
  // The label's text in the role's colour, now and after every apply().
  QLabel* text(QLabel* label, std::string role);
  // A style sheet made from the theme, now and after every apply().
  void style(QWidget* widget, std::function<QString(const ThemeRoles&)> sheet);
  // Sets every colour again from the current theme.
  void apply() const;

 private:
  std::vector<std::pair<QPointer<QLabel>, std::string>> texts_;
  std::vector<std::pair<QPointer<QWidget>, std::function<QString(const ThemeRoles&)>>> styles_;
};

}  // namespace brinvalk::desktop::ui
