#pragma once
// Reading links and link opportunities back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/store/records.hpp"
#include "brinvalk/store/sqlite/row.hpp"

namespace brinvalk::store {

enum class LinkDirection : std::uint8_t {
  Inbound,   // links whose target is the URL
  Outbound,  // links whose source is the URL
};

struct LinksPage {
  std::vector<core::Link> rows;
  std::int64_t total = 0;  // all links of that direction
};

enum class LinkOpportunitySortKey : std::uint8_t { Source, Target, Keyword, Anchor };

struct LinkOpportunitySort {
  LinkOpportunitySortKey key = LinkOpportunitySortKey::Source;
  bool ascending = true;
};

struct LinkOpportunityQuery {
  std::string search;
  std::optional<LinkOpportunitySort> sort;
};

struct LinkOpportunitiesPage {
  std::vector<LinkOpportunity> rows;
  std::int64_t total = 0;  // matches of the search
};

namespace read {

// "SELECT f.url, t.url, l.kind, …, l.rendered_only FROM links l JOIN urls f … JOIN urls t …"
const std::string& link_select();

// A stored kind code; one out of range reads as hyperlink.
inline core::LinkKind link_kind(std::int64_t code) {
  const auto k = static_cast<std::uint64_t>(code);
  return static_cast<core::LinkKind>(k <= static_cast<std::uint64_t>(core::LinkKind::Redirect) ? k : 0);
}

// A row of link_select(). Codes out of range read as hyperlink, unknown
// position and path-relative; a NULL anchor as empty text.
core::Result<core::Link> read_link_row(const sqlite::Row& row);
// The same, its texts valid until the statement steps.
core::Result<core::LinkView> read_link_view(const sqlite::Row& row);
// The same for a row that leaves out the first URL: it is `url`, viewed.
core::Result<core::LinkView> read_link_view_of(const sqlite::Row& row, std::string_view url);

}  // namespace read
}  // namespace brinvalk::store
