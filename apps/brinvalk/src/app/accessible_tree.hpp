#pragma once
// What a screen reader meets in a window: every control and table of the
// shown widgets, as Qt's accessibility interfaces answer them, with the name
// a screen reader says. Screenshot mode lists them for every language, so a
// control that loses its name, or keeps the English one, is seen by a test.
#include <string>
#include <vector>

class QWidget;

namespace brinvalk::desktop::app {

struct AccessibleControl {
  std::string role;   // "button", "check", "edit", "table", "header", ...
  std::string where;  // object names from the window down, "/"-joined
  std::string name;   // empty: a screen reader says only the role
  bool focusable = false;
};

// The controls under `root` (`root` included) and in its shown dialogs, in
// the order of the accessibility tree; a table also gives its column headers.
std::vector<AccessibleControl> find_accessible_controls(QWidget* root);

// "a11y <role> <where>: <name>", the name on one line.
std::string accessible_control_line(const AccessibleControl& control);

}  // namespace brinvalk::desktop::app
