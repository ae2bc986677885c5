#pragma once
// Script code runs under the "C" locale whatever the program's: Lua's
// string.lower and string.upper go through the C library's tolower and
// toupper, and its string comparison through strcoll. The desktop program
// runs under the user's locale (Qt sets it from the environment), where
// tr_TR.UTF-8 lowers "I" to itself and de_DE sorts "Z" after "a": the same
// plugin on the same pages would find otherwise than on the command line.
#include <clocale>
#include <locale.h>

namespace brinvalk::plugins::lua {

// Sets the calling thread's locale for as long as it lives; scopes nest.
class ScriptLocale {
 public:
  ScriptLocale() {
    if (locale_t c = c_locale(); c != locale_t{}) previous_ = uselocale(c);
  }
  ~ScriptLocale() {
    if (previous_ != locale_t{}) uselocale(previous_);
  }
  ScriptLocale(const ScriptLocale&) = delete;
  ScriptLocale& operator=(const ScriptLocale&) = delete;

 private:
  static locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
  }
  locale_t previous_{};
};

}  // namespace brinvalk::plugins::lua
