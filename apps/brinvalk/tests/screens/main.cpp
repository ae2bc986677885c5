// One QApplication for every test of the binary, with the browse screens in
// the registry as the program has them.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "i18n/locale.hpp"
#include "screens/browse/install.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  brinvalk::desktop::i18n::init_locale();
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  brinvalk::desktop::screens::install_browse_screens();
  return RUN_ALL_TESTS();
}
