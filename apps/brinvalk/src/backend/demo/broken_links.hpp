#pragma once
// The demo crawl's broken links: one row per link to a page answering 400
// or more or not at all (pages blocked by robots.txt are never broken),
// ordered by destination page, then source page.
#include <cstdint>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::backend::demo {

// pages: the number of pages generated.
std::vector<BrokenLinkRow> build_broken_links(std::uint64_t pages);

// Status, destination, source, all ascending.
bool broken_link_default_order(const BrokenLinkRow& a, const BrokenLinkRow& b);
// By the column in the given direction; ties in the default order.
bool broken_link_column_order(store::BrokenLinkSort column, bool ascending, const BrokenLinkRow& a,
                              const BrokenLinkRow& b);

// The rows of the query's filter whose source, destination or anchor text
// contains the search (case ignored), sorted by its column or the default order.
std::vector<BrokenLinkRow> filter_broken_links(const std::vector<BrokenLinkRow>& rows, const BrokenLinkQuery& query);

}  // namespace brinvalk::backend::demo
