#pragma once
// Many short texts kept end to end in large blocks, for tables of millions
// of URLs or lines: a string each costs an allocation and its own header.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace brinvalk::core {

class TextBlocks {
 public:
  // `size` bytes that stay where they are until the blocks go; a text longer
  // than a block gets a block of its own size.
  char* room(std::size_t size);
  // A copy of `text` in the blocks.
  std::string_view keep(std::string_view text);

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_bytes_ = 0;  // the last block's size
  std::size_t used_ = 0;         // and the bytes of it taken
};

}  // namespace brinvalk::core
