/*
 * Bounds how deep claims may go by the shallowest page held, and wakes waiting workers when a
 * release moves that bound.
 */
#include "engine/depth_gate.hpp"

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

std::uint32_t DepthGate::deepest_claimable() const {
  std::lock_guard lock(mu_);
  if (held_.empty()) return UINT32_MAX;
  // With pages held at depths 2 and 5 the bound is 3; at the largest depth, adding one would wrap
  // to 0.
  const std::uint32_t shallowest = held_.begin()->first;
  return shallowest == UINT32_MAX ? shallowest : shallowest + 1;
}

void DepthGate::hold(std::uint32_t depth) {
  std::lock_guard lock(mu_);
  ++held_[depth];
}

bool DepthGate::release(std::uint32_t depth) {
  std::lock_guard lock(mu_);
  auto it = held_.find(depth);
  if (it == held_.end()) return false;
  if (--it->second > 0) return false;
  const bool shallowest = it == held_.begin();
  held_.erase(it);
  return shallowest;
}

DepthHold::DepthHold(std::shared_ptr<CrawlerState> c, std::uint32_t depth) : c_(std::move(c)), depth_(depth) {
  c_->depth_gate.hold(depth_);
}

void DepthHold::release() {
  // An empty c_ marks a hold already given back or moved from, so a second release does nothing.
  if (!c_) return;
  auto c = std::move(c_);
  c_.reset();
  if (c->depth_gate.release(depth_)) c->wake.notify_waiters();
}

}  // namespace brinvalk::crawler::engine
