/*
 * Keeps one shared string for equal link texts, under a lock, and hands out links to it.
 */
#include "brinvalk/mirror/records.hpp"

namespace brinvalk::mirror {

LinkUrl LinkUrlPool::intern(std::string_view text) {
  std::lock_guard lock(mu_);
  auto found = texts_.find(text);
  if (found == texts_.end()) found = texts_.insert(std::make_shared<const std::string>(text)).first;
  return LinkUrl(*found);
}

}  // namespace brinvalk::mirror
