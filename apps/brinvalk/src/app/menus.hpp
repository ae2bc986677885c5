#pragma once
// The eight menus of the window as a pure function of a small state record,
// rebuilt whenever a menu opens so labels, checks and enabled states follow
// the language, the recent list, the crawl and the updater.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/actions.hpp"

namespace brinvalk::desktop::app {

struct MenuState {
  std::vector<std::string> recent;  // newest first, as the backend lists them
  bool crawl_running = false;
  bool crawl_paused = false;
  bool crawl_analysing = false;
  bool crawl_screen_active = false;
  bool list_mode = false;
  bool update_check_allowed = false;
};

// The focused text input's own commands, carried by the Edit menu.
enum class EditCommand : std::uint8_t { Undo, Redo, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  enum class Kind : std::uint8_t { Separator, Submenu, Action };
  Kind kind = Kind::Separator;
  std::string label;
  std::variant<AppAction, EditCommand> command = AppAction::ShowAbout;
  bool checked = false;
  bool disabled = false;
  std::vector<MenuItem> items;  // a submenu's entries
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

std::vector<Menu> build_app_menus(const MenuState& state);

}  // namespace brinvalk::desktop::app
