#pragma once
// Puts the AI pages screen in the window's screen registry (before the
// window is built).
namespace brinvalk::desktop::screens::ai_pages {
void register_screen();
}
