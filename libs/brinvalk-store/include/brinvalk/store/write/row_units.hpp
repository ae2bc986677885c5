#pragma once
// How much a row held until it is stored counts against the bounds of the
// batches and groups that hold it: one for a row of the usual length, one
// more for each further 256 bytes of its texts, as the links of facets and
// session parameters run to hundreds of bytes and take that much more memory.
#include <algorithm>
#include <cstddef>

namespace brinvalk::store::write {

inline constexpr std::size_t kBytesPerRowUnit = 256;

inline std::size_t row_units(std::size_t text_bytes) { return std::max<std::size_t>(1, text_bytes / kBytesPerRowUnit); }

}  // namespace brinvalk::store::write
