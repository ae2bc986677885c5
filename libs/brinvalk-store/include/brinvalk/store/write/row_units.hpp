#pragma once
// How much a row held until it is stored counts against the bounds of the
// batches and groups that hold it: one for a row of the usual length, one
// more for each further 256 bytes of its texts, as the links of facets and
// session parameters run to hundreds of bytes and take that much more memory.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace brinvalk::store::write {

inline constexpr std::size_t kBytesPerRowUnit = 256;

inline std::size_t row_units(std::size_t text_bytes) { return std::max<std::size_t>(1, text_bytes / kBytesPerRowUnit); }

// Bytes a text holds beyond its string: none while it fits in the string itself.
inline std::size_t text_bytes_held(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}
inline std::size_t text_bytes_held(const std::optional<std::string>& s) { return s ? text_bytes_held(*s) : 0; }

}  // namespace brinvalk::store::write
