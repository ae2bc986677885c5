#pragma once
// Library code that formats or compares through the C library (printf,
// tolower, strcoll) follows the process locale, which Qt sets from the
// environment in the desktop program: under de_DE.UTF-8 a number prints as
// "0,5", under tr_TR.UTF-8 "I" lowers to itself. Such code runs inside this
// scope, which gives the calling thread the "C" locale for as long as it
// lives; scopes nest, and other threads keep theirs.
#include <clocale>
#include <locale.h>

namespace brinvalk::core {

class CLocaleScope {
 public:
  CLocaleScope() {
    if (locale_t c = c_locale(); c != locale_t{}) previous_ = uselocale(c);
  }
  ~CLocaleScope() {
    if (previous_ != locale_t{}) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
  }
  locale_t previous_{};
};

}  // namespace brinvalk::core
