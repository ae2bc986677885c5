#include <unicode/ucasemap.h>

#include <memory>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core {

std::string utf8_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lowercase(text);
  UErrorCode st = U_ZERO_ERROR;
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &st), &ucasemap_close);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    st = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(st)) return ascii_lowercase(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return ascii_lowercase(text);
}

}  // namespace brinvalk::core
