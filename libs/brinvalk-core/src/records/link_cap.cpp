/*
 * Caps a list of links, letting a new target take the place of a repeated one. push() must follow
 * a successful admit() for the same link, as it records the key and repeat flag admit() left
 * behind.
 */
#include "brinvalk/core/records/link_cap.hpp"

#include <utility>

namespace brinvalk::core {

void link_pair_key(std::string& key, std::string_view to, LinkKind kind) {
  key.clear();
  key += static_cast<char>(kind);
  key += to;
}

// Runs once, when the list first reaches the cap, so shorter lists pay for no keys. It notes the
// index of each later copy of a target and kind.
void LinkCap::start_tracking() {
  tracking_ = true;
  gone_.assign(links_.size(), false);
  held_.reserve(links_.size());
  std::string key;
  for (std::size_t i = 0; i < links_.size(); ++i) {
    link_pair_key(key, links_[i].to, links_[i].kind);
    if (!held_.insert(key).second) repeats_.push_back(i);
  }
}

bool LinkCap::admit(std::string_view to, LinkKind kind) {
  if (max_ == 0 || (!tracking_ && links_.size() < max_)) return true;
  if (!tracking_) start_tracking();
  link_pair_key(key_, to, kind);
  repeat_ = held_.contains(key_);
  if (kept() < max_) return true;
  if (repeat_ || repeats_.empty()) {
    ++dropped_;
    return false;
  }
  // The latest repeat gives its place to a target not held yet.
  gone_[repeats_.back()] = true;
  repeats_.pop_back();
  ++removed_;
  ++dropped_;
  return true;
}

void LinkCap::push(Link&& link) {
  if (tracking_) {
    if (repeat_) repeats_.push_back(links_.size());
    else held_.insert(key_);
    gone_.push_back(false);
  }
  links_.push_back(std::move(link));
}

std::vector<Link> LinkCap::take() && {
  if (removed_ == 0) return std::move(links_);
  std::vector<Link> out;
  out.reserve(kept());
  for (std::size_t i = 0; i < links_.size(); ++i)
    if (!gone_[i]) out.push_back(std::move(links_[i]));
  return out;
}

std::uint64_t cap_links(std::vector<Link>& links, std::size_t max) {
  if (max == 0 || links.size() <= max) return 0;
  LinkCap cap(max);
  for (auto& l : links)
    if (cap.admit(l.to, l.kind)) cap.push(std::move(l));
  const std::uint64_t dropped = cap.dropped();
  links = std::move(cap).take();
  return dropped;
}

}  // namespace brinvalk::core
