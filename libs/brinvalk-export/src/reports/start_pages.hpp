#pragma once
// The pages a crawl started from, as the reports that trace links back to
// them see it.
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::exports::reports {

// Sitemap seeds enter the crawl at depth 0 as the start URLs do: a page at
// depth 0 that a sitemap lists starts the crawl only when it is a start URL.
// Without known start URLs, depth 0 stands for a start URL.
class StartPages {
 public:
  explicit StartPages(store::StoreReadSeam& reader);
  StartPages(const StartPages&) = delete;
  StartPages& operator=(const StartPages&) = delete;

  bool contains(const core::PageRecord& page) const;

 private:
  std::vector<std::string> urls_;
  core::UrlRewrite rewrite_;
  // Made at the first page a sitemap lists: a list crawl's millions of URLs
  // are not normalised for reports that never need them.
  mutable std::optional<analysis::post::StartUrlKeys> keys_;  // views into urls_
};

}  // namespace brinvalk::exports::reports
