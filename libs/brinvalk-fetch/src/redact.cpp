/*
 * Masks secrets in header values and proxy URLs, keeping the text around them.
 */
#include "redact.hpp"

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::fetch {

// Leading blanks are dropped: "  Basic abc" gives "Basic [redacted]".
std::string redact_authorization(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  std::size_t start = i;
  while (i < value.size() && !std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  return std::string(value.substr(start, i - start)) + " [redacted]";
}

std::string redact_configured_header(std::string_view name, std::string_view value) {
  if (name == "authorization" || name == "proxy-authorization") return redact_authorization(value);
  if (core::is_secret_header(name)) return "[redacted]";
  return std::string(value);
}

std::string redact_proxy(std::string_view proxy) {
  auto login = core::url_userinfo(proxy);
  if (!login) return std::string(proxy);
  auto colon = proxy.find(':', login->begin);
  if (colon == std::string_view::npos || colon > login->at) return std::string(proxy);
  return std::string(proxy.substr(0, colon + 1)) + "[redacted]" + std::string(proxy.substr(login->at));
}

}  // namespace brinvalk::fetch
