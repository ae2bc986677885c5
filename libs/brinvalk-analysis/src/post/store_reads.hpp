#pragma once
// Reads of the crawl file that the analyses need beyond the store handle's
// current operations: the link stream, a page's outlinks and every finding.
// They read committed rows through a reader connection, after a flush.
#include <functional>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::analysis::post {

// Writes the buffer, then answers the number of stored pages.
core::Result<std::uint64_t> flush_and_count(store::CrawlStore& store);

// Every stored link in storage order, until the visitor answers false. The
// visitor sees `from`, `to`, `kind`, `nofollow` and `anchor`.
core::Status all_links(store::CrawlStore& store, const std::function<bool(const core::Link&)>& visit);

// The links whose source is `url`, in storage order.
core::Result<std::vector<core::Link>> outlinks_of(store::CrawlStore& store, std::string_view url);

// Every stored finding (an empty detail reads as none).
core::Result<std::vector<core::Issue>> all_issues(store::CrawlStore& store);

}  // namespace brinvalk::analysis::post
