#pragma once
// A broken link as a row of a table file: the columns both backends write.
#include <array>
#include <string_view>

#include "backend/records.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::backend {

inline constexpr std::array<std::string_view, 10> kBrokenLinkHeaders = {
    "Source", "Destination", "Status Code", "Status", "Type", "Anchor Text", "Alt Text", "Follow", "Link Position",
    "Internal"};

exports::Row broken_link_cells(const BrokenLinkRow& row);

// A link opportunity as a row: the columns of the bulk export of them.
inline constexpr std::array<std::string_view, 6> kLinkOpportunityHeaders = {
    "Source", "Target", "Keyword", "Anchor Text", "Context", "Already Linked Via Redirect"};

exports::Row link_opportunity_cells(const LinkOpportunityRow& row);

}  // namespace brinvalk::backend
