/*
 * Gives each distinct text a number, counting from 0, and keeps one copy of its bytes in blocks
 * that are filled front to back; insert looks a text up before copying it, so a repeat takes no
 * storage.
 */
#include "brinvalk/crawler/numbered_texts.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace brinvalk::crawler {

std::string_view NumberedTexts::copy_in(std::string_view text) {
  if (text.empty()) return {};
  // A long text gets a block of its own: the shared block it would leave
  // part-empty stays in use for the short ones.
  if (text.size() > kBlockBytes / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return {blocks_.back().get(), text.size()};
  }
  if (text.size() > block_left_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    block_end_ = blocks_.back().get();
    block_left_ = kBlockBytes;
  }
  // Not derived from blocks_.back(), which may be a long text's own block.
  char* at = block_end_;
  std::memcpy(at, text.data(), text.size());
  block_end_ += text.size();
  block_left_ -= text.size();
  return {at, text.size()};
}

std::pair<std::uint32_t, bool> NumberedTexts::insert(std::string_view text) {
  if (auto it = index_.find(text); it != index_.end()) return {*it, false};
  // The last number given is 4294967294, so the cast below loses nothing.
  if (texts_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("NumberedTexts: full");
  const auto number = static_cast<std::uint32_t>(texts_.size());
  // index_ takes only the number, so the text must already stand at texts_[number].
  texts_.push_back(copy_in(text));
  index_.insert(number);
  return {number, true};
}

std::optional<std::uint32_t> NumberedTexts::find(std::string_view text) const {
  if (auto it = index_.find(text); it != index_.end()) return *it;
  return std::nullopt;
}

}  // namespace brinvalk::crawler
