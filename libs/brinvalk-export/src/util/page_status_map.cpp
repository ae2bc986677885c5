#include "brinvalk/export/util.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::util {

core::Result<PageStatusMap> page_status_map(store::StoreReadSeam& reader) {
  PageStatusMap map;
  auto st = reader.for_each_page_record([&](const core::PageRecord& page) {
    map.insert_or_assign(page.url, PageStatus{first_response_status(page),
                                              static_cast<std::int64_t>(page.fetch.size_bytes), page.is_internal,
                                              page.blocked_by_robots});
    return true;
  });
  if (!st) return core::unexpected(st.error());
  return map;
}

}  // namespace brinvalk::exports::util
