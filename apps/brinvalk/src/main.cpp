/*
 * Registers the pages of the screen libraries and then hands control to desktop_main, whose result
 * becomes the exit code; the registrations come first so that the pages are in place when the
 * shell starts.
 */
#include "app/desktop_main.hpp"
#include "screens/ai_pages/register.hpp"
#include "screens/browse/install.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/download/download_screen.hpp"
#include "screens/scheduler/scheduler_screen.hpp"

int main(int argc, char** argv) {
  // The screen libraries sit above the shell: their pages join the registry here.
  brinvalk::desktop::screens::crawl::register_crawl_screen();
  brinvalk::desktop::screens::install_browse_screens();
  brinvalk::desktop::screens::ai_pages::register_screen();
  brinvalk::desktop::screens::download::install_download_screen();
  brinvalk::desktop::screens::scheduler::install_scheduler_screen();
  return brinvalk::desktop::app::desktop_main(argc, argv);
}
