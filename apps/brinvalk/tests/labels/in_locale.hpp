#pragma once
// The UI language for one test, restored afterwards.
#include <string>

#include "i18n/locale.hpp"

namespace brinvalk::desktop::test {

class InLocale {
 public:
  explicit InLocale(std::string code) : previous_(i18n::current_locale_code()) {
    i18n::set_current_locale(std::move(code));
  }
  ~InLocale() { i18n::set_current_locale(previous_); }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  std::string previous_;
};

}  // namespace brinvalk::desktop::test
