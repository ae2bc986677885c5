#include "screens/browse/install.hpp"

#include "app/screens.hpp"
#include "screens/history/history_screen.hpp"

namespace brinvalk::desktop::screens {

void install_browse_screens() {
  auto& f = app::screen_factories();
  f[static_cast<std::size_t>(app::ScreenId::History)] = [](app::ScreenId, backend::BackendHandle b, QWidget* parent) {
    return new history::HistoryScreen(std::move(b), parent);
  };
}

}  // namespace brinvalk::desktop::screens
