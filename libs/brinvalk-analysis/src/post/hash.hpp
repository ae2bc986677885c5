#pragma once
#include <xxhash.h>

#include <cstdint>
#include <string_view>

namespace brinvalk::analysis::post {

// XXH3 64-bit, seed 0.
inline std::uint64_t xxh3(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// A key of a text: never 0, which stands for no text.
inline std::uint64_t nonzero_key(std::string_view bytes) {
  const std::uint64_t h = xxh3(bytes);
  return h == 0 ? 1 : h;
}

}  // namespace brinvalk::analysis::post
