#pragma once
// A set of texts, each kept once and numbered in the order added. The texts
// are packed into large blocks that never move: a set of millions of URLs
// costs little more than their bytes, where a set of strings took some 100
// bytes a URL beside them (a node, a bucket and a heap block each), and a
// list that refers to its members by number holds 4 bytes each, not a copy.
// Not locked: its owner serialises access.
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::crawler {

class NumberedTexts {
 public:
  NumberedTexts() = default;
  NumberedTexts(const NumberedTexts&) = delete;  // index_ refers to texts_
  NumberedTexts& operator=(const NumberedTexts&) = delete;

  // The text's number, and whether it was added now.
  std::pair<std::uint32_t, bool> insert(std::string_view text);
  std::optional<std::uint32_t> find(std::string_view text) const;
  bool contains(std::string_view text) const { return find(text).has_value(); }
  // Valid while the set lives.
  std::string_view operator[](std::uint32_t number) const { return texts_[number]; }
  std::size_t size() const { return texts_.size(); }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  struct Hash {
    using is_transparent = void;
    const std::deque<std::string_view>* texts;
    std::size_t operator()(std::uint32_t n) const { return (*this)((*texts)[n]); }
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Equal {
    using is_transparent = void;
    const std::deque<std::string_view>* texts;
    std::string_view text(std::uint32_t n) const { return (*texts)[n]; }
    std::string_view text(std::string_view s) const { return s; }
    bool operator()(const auto& a, const auto& b) const { return text(a) == text(b); }
  };

  std::string_view copy_in(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_left_ = 0;  // free bytes at the end of the last shared block
  char* block_end_ = nullptr;   // where they start
  // A deque: growing it moves no element, and no second copy of the list
  // exists while it grows.
  std::deque<std::string_view> texts_;
  boost::unordered_flat_set<std::uint32_t, Hash, Equal> index_{0, Hash{&texts_}, Equal{&texts_}};
};

}  // namespace brinvalk::crawler
