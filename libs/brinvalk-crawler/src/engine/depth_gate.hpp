#pragma once
// Claims wait for the links of shallower pages, so that every page is
// crawled and stored at its shortest click depth from the start URLs,
// however the work on pages of different depths interleaves.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace brinvalk::crawler::engine {

struct CrawlerState;

// The depths of the claimed pages whose next URLs are not in the frontier
// yet. Such a page at depth d may still lead to a URL at d + 1, so a waiting
// URL's depth is final only while none of them is more than one level above
// it: deeper URLs wait.
class DepthGate {
 public:
  // The deepest depth claimable now; the largest value while nothing is held.
  std::uint32_t deepest_claimable() const;
  void hold(std::uint32_t depth);
  // True when the shallowest depth held changed: claims may go deeper.
  bool release(std::uint32_t depth);

 private:
  mutable std::mutex mu_;
  std::map<std::uint32_t, std::uint64_t> held_;  // depth → pages
};

// One claimed page in the gate, given back once: when released, or dropped
// with its page (a stop, a failure).
class DepthHold {
 public:
  DepthHold() = default;
  DepthHold(std::shared_ptr<CrawlerState> c, std::uint32_t depth);
  DepthHold(DepthHold&& o) noexcept = default;
  DepthHold& operator=(DepthHold&& o) noexcept {
    if (this != &o) {
      release();
      c_ = std::move(o.c_);
      depth_ = o.depth_;
    }
    return *this;
  }
  DepthHold(const DepthHold&) = delete;
  DepthHold& operator=(const DepthHold&) = delete;
  ~DepthHold() { release(); }
  void release();

 private:
  std::shared_ptr<CrawlerState> c_;
  std::uint32_t depth_ = 0;
};

}  // namespace brinvalk::crawler::engine
