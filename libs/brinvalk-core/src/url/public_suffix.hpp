#pragma once
#include <string_view>

namespace brinvalk::core::url_utils {

// An IPv4 address in dotted-decimal form or an IPv6 address, brackets allowed.
bool is_ip_address(std::string_view text);

}  // namespace brinvalk::core::url_utils
