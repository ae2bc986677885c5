/*
 * Decides whether a page is a start page, testing its own fields first and normalising the start
 * URLs only when those leave it open.
 */
#include "start_pages.hpp"

namespace brinvalk::exports::reports {

StartPages::StartPages(store::StoreReadSeam& reader) : urls_(reader.start_urls()), rewrite_(reader.url_rewrite()) {}

bool StartPages::contains(const core::PageRecord& page) const {
  if (page.depth != 0 || !page.is_internal) return false;
  if (urls_.empty() || !page.in_sitemap) return true;
  if (!keys_) keys_.emplace().add(urls_, rewrite_);
  return keys_->contains(page.url);
}

}  // namespace brinvalk::exports::reports
