/*
 * Stores a factory, not a screen, under the AI pages id: each call of that entry makes a new
 * `AiPagesScreen`.
 */
#include "screens/ai_pages/register.hpp"

#include "screens/ai_pages/ai_pages_screen.hpp"

namespace brinvalk::desktop::screens::ai_pages {

void register_screen() {
  app::screen_factories()[static_cast<std::size_t>(app::ScreenId::AiPages)] =
      [](app::ScreenId id, backend::BackendHandle backend, QWidget* parent) -> app::ScreenPage* {
    return new AiPagesScreen(id, std::move(backend), parent);
  };
}

}  // namespace brinvalk::desktop::screens::ai_pages
