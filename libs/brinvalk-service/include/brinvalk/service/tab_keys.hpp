#pragma once
#include <cstdint>
#include <string_view>

namespace brinvalk::service::queries {

// The key of a tab code ("internal" … "logs"); codes above 29 give "internal".
std::string_view tab_key(std::uint8_t code);

}  // namespace brinvalk::service::queries
