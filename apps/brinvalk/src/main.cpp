#include "app/desktop_main.hpp"
#include "screens/crawl/crawl_screen.hpp"

int main(int argc, char** argv) {
  // The screens library sits above the shell: its pages join the registry here.
  brinvalk::desktop::screens::crawl::register_crawl_screen();
  return brinvalk::desktop::app::desktop_main(argc, argv);
}
