#pragma once
// A page's links under the per-page limit. The limit bounds what a hostile
// page can make the crawl hold; a repeated link to a target already kept
// costs the link graph nothing, so repeats go first: once the list is full, a
// link to a (target, kind) already held is dropped, and one to a new pair
// takes the place of the latest repeat. Every distinct target is kept while
// the distinct pairs fit the limit; the kept links stay in page order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "brinvalk/core/records/link.hpp"

namespace brinvalk::core {

// The key of a (target, kind) pair in sets of links: the kind byte, then the
// target.
void link_pair_key(std::string& key, std::string_view to, LinkKind kind);

class LinkCap {
 public:
  explicit LinkCap(std::size_t max) : max_(max) {}  // 0: no limit

  // Whether a link to `to` of `kind` is kept; when it is, push() must follow
  // with that link. Makes room by dropping the latest repeat when needed.
  bool admit(std::string_view to, LinkKind kind);
  void push(Link&& link);
  // The kept links, in page order.
  std::vector<Link> take() &&;
  // Links left out so far.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::size_t kept() const { return links_.size() - removed_; }
  void start_tracking();

  std::size_t max_;
  std::vector<Link> links_;
  std::vector<bool> gone_;             // by place in links_: dropped after it was kept
  std::vector<std::size_t> repeats_;   // places of kept repeats, in page order
  boost::unordered_flat_set<std::string> held_;  // link_pair_key of each kept pair
  std::string key_;
  bool repeat_ = false;    // what admit() found for the link push() takes
  bool tracking_ = false;  // from the first time the list is full: most pages never are
  std::size_t removed_ = 0;
  std::uint64_t dropped_ = 0;
};

// The list under the limit, as LinkCap keeps it; returns how many were
// left out.
std::uint64_t cap_links(std::vector<Link>& links, std::size_t max);

}  // namespace brinvalk::core
