#include "start_pages.hpp"

namespace brinvalk::exports::reports {

StartPages::StartPages(store::StoreReadSeam& reader) : urls_(reader.start_urls()) {
  analysis::post::url_keys(keys_, urls_);
}

bool StartPages::contains(const core::PageRecord& page) const {
  if (page.depth != 0 || !page.is_internal) return false;
  return keys_.empty() || !page.in_sitemap || keys_.contains(analysis::post::url_key(page.url));
}

}  // namespace brinvalk::exports::reports
