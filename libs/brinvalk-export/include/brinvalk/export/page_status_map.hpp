#pragma once
// What a link's target shows of its answer, by the target's URL.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "brinvalk/core/text_blocks.hpp"

namespace brinvalk::exports::util {

// The size first: 16 bytes, not 24, in a table of a million.
struct PageStatus {
  std::int64_t size = 0;
  std::uint16_t status = 0;
  bool is_internal = false;
  bool blocked_by_robots = false;
};

// Page URL to its status facts; a later record of one URL replaces the
// earlier. Looked up once per link of exports with millions: an
// open-addressing table over views of the URLs, which it keeps end to end in
// blocks of its own (a string per URL took some 260 MiB for a million pages).
class PageStatusMap {
 public:
  // Room for `pages` URLs at once: growing the table held the old one beside
  // the new while it moved.
  void reserve(std::size_t pages) { by_url_.reserve(pages); }
  void insert_or_assign(std::string_view url, const PageStatus& status);
  const PageStatus* find(std::string_view url) const;
  bool any_of(const std::function<bool(const PageStatus&)>& test) const;
  std::size_t size() const { return by_url_.size(); }

 private:
  core::TextBlocks urls_;
  boost::unordered_flat_map<std::string_view, PageStatus> by_url_;
};

}  // namespace brinvalk::exports::util
