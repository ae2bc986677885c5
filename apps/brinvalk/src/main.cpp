#include "app/desktop_main.hpp"
#include "screens/ai_pages/register.hpp"

int main(int argc, char** argv) {
  brinvalk::desktop::screens::ai_pages::register_screen();
  return brinvalk::desktop::app::desktop_main(argc, argv);
}
