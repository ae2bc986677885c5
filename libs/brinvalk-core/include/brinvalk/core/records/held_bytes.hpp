#pragma once
// About how much memory a page record holds, its own size included: what
// the batches that hold records by the dozen weigh them by. The texts and the
// lists that grow with a page count (body, text, images with their srcset,
// links, headings, structured data); a page of 50,000 images holds some
// 20 MB in them while its text is small.
#include <cstddef>

#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::core {

std::size_t record_held_bytes(const PageRecord& record);

}  // namespace brinvalk::core
