#pragma once
// The demo tables' text search: the search is trimmed and lower-cased once,
// and a row stays when one of its searched fields, lower-cased alike, holds it.
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::backend::demo {

inline std::string search_needle(std::string_view search) {
  return core::utf8_lowercase(core::trim_unicode_ws(search));
}

inline bool field_has(std::string_view field, const std::string& needle) {
  return core::utf8_lowercase(field).find(needle) != std::string::npos;
}

}  // namespace brinvalk::backend::demo
