// Linked as an object file, so the program and the tests that link it get
// the settings screen in place of its placeholder before the window opens.
#include "screens/settings/settings_screen.hpp"

namespace {
const bool registered = [] {
  brinvalk::desktop::screens::settings::register_settings_screen();
  return true;
}();
}  // namespace
