#include "app/desktop_main.hpp"
#include "screens/browse/install.hpp"

int main(int argc, char** argv) {
  brinvalk::desktop::screens::install_browse_screens();
  return brinvalk::desktop::app::desktop_main(argc, argv);
}
