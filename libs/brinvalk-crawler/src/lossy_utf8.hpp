#pragma once
#include <string>
#include <string_view>

#include "brinvalk/core/text.hpp"

namespace brinvalk::crawler {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view bytes) {
  if (core::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) core::utf8_append(out, core::utf8_next(bytes, i));
  return out;
}

}  // namespace brinvalk::crawler
