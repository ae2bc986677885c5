/*
 * Maps URLs to the small part of a page record that status lookups need. The map is filled either
 * from every page status the reader yields or only from the targets of given links, and any reader
 * error ends the fill without a partial map.
 */
#include "brinvalk/export/page_status_map.hpp"

#include <algorithm>
#include <unordered_set>

#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

namespace {

PageStatus status_of(const core::PageRecord& page) {
  return PageStatus{.size = static_cast<std::int64_t>(page.fetch.size_bytes),
                    .status = first_response_status(page),
                    .is_internal = page.is_internal,
                    .blocked_by_robots = page.blocked_by_robots};
}

}  // namespace

void PageStatusMap::insert_or_assign(std::string_view url, const PageStatus& status) {
  // Looking up first means urls_.keep runs only for a new URL; a known one keeps its key and gets
  // the new status.
  if (auto it = by_url_.find(url); it != by_url_.end()) {
    it->second = status;
    return;
  }
  by_url_.emplace(urls_.keep(url), status);
}

// Null means the URL is not in the map. The pointer leads into the map and must not outlive it.
const PageStatus* PageStatusMap::find(std::string_view url) const {
  auto it = by_url_.find(url);
  return it == by_url_.end() ? nullptr : &it->second;
}

bool PageStatusMap::any_of(const std::function<bool(const PageStatus&)>& test) const {
  return std::any_of(by_url_.begin(), by_url_.end(), [&](const auto& entry) { return test(entry.second); });
}

core::Result<PageStatusMap> page_status_map(store::StoreReadSeam& reader) {
  PageStatusMap map;
  auto pages = reader.flush_and_count();
  if (!pages) return core::unexpected(std::move(pages.error()));
  // The count is needed before the scan, to size the map once.
  map.reserve(static_cast<std::size_t>(*pages));
  auto st = reader.for_each_page_status([&](const core::PageRecord& page) {
    map.insert_or_assign(page.url, status_of(page));
    return true;
  });
  if (!st) return core::unexpected(st.error());
  return map;
}

core::Result<PageStatusMap> link_target_statuses(store::StoreReadSeam& reader, const std::vector<core::Link>& links) {
  PageStatusMap map;
  std::unordered_set<std::string_view> asked;
  for (const auto& link : links) {
    // Marked before the lookup, so a target without a page is not asked for again: links to a, b,
    // a cost two lookups.
    if (!asked.insert(link.to).second) continue;
    auto page = reader.page_record_by_url(link.to);
    if (!page) return core::unexpected(std::move(page.error()));
    if (*page) map.insert_or_assign(link.to, status_of(**page));
  }
  return map;
}

}  // namespace brinvalk::exports::util
