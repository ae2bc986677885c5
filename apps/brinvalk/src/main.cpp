#include "app/desktop_main.hpp"

int main(int argc, char** argv) { return brinvalk::desktop::app::desktop_main(argc, argv); }
