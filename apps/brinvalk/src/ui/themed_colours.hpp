#pragma once
// The theme colours a screen builds into its widgets, by role, so that a
// theme chosen while the program runs can set them again.
#include <QAbstractButton>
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
  // The button's icon drawn in the role's colour, now and after every apply().
  void icon(QAbstractButton* button, std::string name, std::string role, int size);
  // Sets every colour again from the current theme.
  void apply() const;

 private:
  std::vector<std::pair<QPointer<QLabel>, std::string>> texts_;
  std::vector<std::pair<QPointer<QWidget>, std::function<QString(const ThemeRoles&)>>> styles_;
  struct Icon {
    QPointer<QAbstractButton> button;
    std::string name, role;
    int size;
  };
  std::vector<Icon> icons_;
};

}  // namespace brinvalk::desktop::ui
