/*
 * Changes the case of whole UTF-8 texts: lower case through the parser's own function, upper case
 * through ICU with one case map per thread.
 */
#include "unicode_case.hpp"

#include <cstdint>
#include <new>

#include <unicode/ucasemap.h>

#include "brinvalk/parse/custom.hpp"

namespace brinvalk::mirror::detail {

std::string unicode_lower(std::string_view s) { return parse::unicode_lowercase(s); }

std::string unicode_upper(std::string_view s) {
  thread_local UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    return m;
  }();
  std::string out(s.size() + s.size() / 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  auto n = ucasemap_utf8ToUpper(map, out.data(), std::int32_t(out.size()), s.data(), std::int32_t(s.size()), &status);
  // Upper case can be longer than the guess; ICU then returns the full length in `n`, and a second
  // call gets exactly that room.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(std::size_t(n), '\0');
    status = U_ZERO_ERROR;
    n = ucasemap_utf8ToUpper(map, out.data(), n, s.data(), std::int32_t(s.size()), &status);
  }
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) throw std::bad_alloc();
  out.resize(std::size_t(n));
  return out;
}

}  // namespace brinvalk::mirror::detail
