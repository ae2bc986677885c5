#pragma once
// Puts the compare, history, plugins, SERP, URL list and visualise screens
// into the window's screen registry (before the first window is built).
namespace brinvalk::desktop::screens {
void install_browse_screens();
}  // namespace brinvalk::desktop::screens
