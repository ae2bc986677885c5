#pragma once
// Why a URL text could not be parsed, or a component not set.
#include <cstdint>
#include <string_view>

namespace brinvalk::core {

enum class UrlError : std::uint8_t {
  EmptyHost,
  InvalidDomainName,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithOpaqueBase,
  SetHostOnOpaqueUrl,
  Overflow,
};

// "empty host", "relative URL without a base", …
std::string_view url_error_message(UrlError e);

}  // namespace brinvalk::core
