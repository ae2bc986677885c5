#include <unordered_set>

#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

namespace {

PageStatus status_of(const core::PageRecord& page) {
  return PageStatus{first_response_status(page), static_cast<std::int64_t>(page.fetch.size_bytes), page.is_internal,
                    page.blocked_by_robots};
}

}  // namespace

core::Result<PageStatusMap> page_status_map(store::StoreReadSeam& reader) {
  PageStatusMap map;
  auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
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
    if (!asked.insert(link.to).second) continue;
    auto page = reader.page_record_by_url(link.to);
    if (!page) return core::unexpected(std::move(page.error()));
    if (*page) map.insert_or_assign(link.to, status_of(**page));
  }
  return map;
}

}  // namespace brinvalk::exports::util
