#pragma once
// An HTTP token (a header name): ASCII letters, digits and !#$%&'*+-.^_`|~,
// at least one; a header value: any bytes but the control characters other
// than tab. Judged byte by byte in ASCII, never through the locale, so the
// crawl and the screens that check a header before it is saved agree.
#include <string_view>

#include "brinvalk/core/text.hpp"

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

// Headers the HTTP client writes from the request itself. Given by hand they
// send every request to another site (Host), make a GET announce a body it
// does not send, so that the server waits or reads the next request as that
// body (Content-Length, Transfer-Encoding), or undo how the connection is
// kept (Connection). Compared without regard to ASCII case.
inline bool is_client_managed_header(std::string_view name) {
  for (std::string_view managed : {"host", "content-length", "transfer-encoding", "connection"})
    if (iequals_ascii(name, managed)) return true;
  return false;
}

inline bool is_http_field_value(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace brinvalk::core
