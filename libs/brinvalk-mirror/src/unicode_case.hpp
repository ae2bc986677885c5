#pragma once
// Full Unicode case mapping of whole texts (ICU).
#include <string>
#include <string_view>

namespace brinvalk::mirror::detail {

std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

}  // namespace brinvalk::mirror::detail
