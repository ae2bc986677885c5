/*
 * Copies texts into large blocks and returns views of the copies. A text that does not fit the
 * space left starts a new block, sized to the text if that is larger than kBlockBytes; earlier
 * blocks stay where they are, so their views stay valid.
 */
#include "brinvalk/core/text_blocks.hpp"

#include <algorithm>
#include <cstring>

namespace brinvalk::core {

char* TextBlocks::room(std::size_t size) {
  if (blocks_.empty() || size > block_bytes_ - used_) {
    block_bytes_ = std::max(kBlockBytes, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_bytes_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  used_ += size;
  return at;
}

std::string_view TextBlocks::keep(std::string_view text) {
  char* at = room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

}  // namespace brinvalk::core
