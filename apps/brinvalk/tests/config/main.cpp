// The process locale comes from LANG (ctest runs the tables under C, de_DE
// and tr_TR): the form's numbers must read the same under each.
#include <gtest/gtest.h>

#include <clocale>

#include "i18n/locale.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::setlocale(LC_ALL, "");
  brinvalk::desktop::i18n::init_locale();
  brinvalk::desktop::i18n::set_current_locale("en");
  return RUN_ALL_TESTS();
}
