#pragma once
// An HTTP token (a header name): ASCII letters, digits and !#$%&'*+-.^_`|~,
// at least one. Judged byte by byte in ASCII, never through the locale, so
// the crawl and the screens that check a header before it is saved agree.
#include <string_view>

namespace brinvalk::core {

inline bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace brinvalk::core
