#pragma once
// The pages a view of a table lists (its search and sort applied), in the
// view's order. Their URLs are kept end to end in blocks of text that never
// move: a million of them as strings each took some 80 MB beside their
// 40 MB of text, and one text doubling as it grew held twice that at once.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::exports {

class ListedView {
 public:
  void add(std::string_view url) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < url.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlock, url.size()));
    }
    auto& block = blocks_.back();
    // A stored text (SQLite's) is shorter than 4 GiB: its block's offset and
    // length fit.
    urls_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                     static_cast<std::uint32_t>(url.size())});
    block.append(url);
  }
  std::size_t size() const { return urls_.size(); }
  std::string_view url(std::size_t i) const {
    const auto& at = urls_[i];
    return std::string_view(blocks_[at.block]).substr(at.offset, at.length);
  }

  bool crawl_order = true;  // the view's order is the crawl's own (no sort)

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  struct Place {
    std::uint32_t block, offset, length;
  };
  std::vector<std::string> blocks_;
  std::vector<Place> urls_;
};

}  // namespace brinvalk::exports
