/*
 * Turns a broken link or a link opportunity into a row of export cells. Cells are added in the
 * order of the matching header array, so a cell and its title line up by position alone. A status
 * of 0 means that no response came, and it changes both status cells.
 */
#include "backend/broken_link_table.hpp"

#include "brinvalk/export/util.hpp"

namespace brinvalk::backend {

namespace {

// Indexed by the number of the link's kind, so the order must follow that enum; a number past the
// end gives an empty text cell.
constexpr std::string_view kLinkKindNames[] = {
    "Hyperlink", "Image",    "CSS",    "JavaScript", "Media",        "Canonical",        "Next",     "Prev",
    "Hreflang",  "AMP",      "Meta Refresh", "Iframe", "Mobile Alternate", "Sitemap", "Redirect",
};
constexpr std::string_view kPositionNames[] = {"Navigation", "Header", "Content", "Aside", "Footer"};

}  // namespace

exports::Row broken_link_cells(const BrokenLinkRow& r) {
  using exports::text_cell;
  exports::Row row;
  row.reserve(10);
  row.push_back(text_cell(r.source));
  row.push_back(text_cell(r.target));
  row.push_back(r.status == 0 ? exports::empty_cell() : exports::int_cell(r.status));
  if (r.status == 0) {
    // An error kind of "timeout" gives "No response (timeout)".
    row.push_back(text_cell(r.error_kind ? "No response (" + *r.error_kind + ")" : std::string("No response")));
  } else if (r.status_text) {
    row.push_back(text_cell(*r.status_text));
  } else {
    auto phrase = exports::util::reason_phrase(r.status);
    row.push_back(phrase ? text_cell(std::string(*phrase)) : exports::empty_cell());
  }
  auto kind = static_cast<std::size_t>(r.kind);
  row.push_back(text_cell(kind < std::size(kLinkKindNames) ? std::string(kLinkKindNames[kind]) : std::string()));
  row.push_back(text_cell(r.anchor));
  row.push_back(text_cell(r.alt));
  // The column is titled Follow, so the stored nofollow flag is inverted here.
  row.emplace_back(std::in_place_type<bool>, !r.nofollow);
  auto pos = static_cast<std::size_t>(r.position);
  row.push_back(pos < std::size(kPositionNames) ? text_cell(std::string(kPositionNames[pos])) : exports::empty_cell());
  row.emplace_back(std::in_place_type<bool>, r.is_internal);
  return row;
}

exports::Row link_opportunity_cells(const LinkOpportunityRow& row) {
  return {exports::text_cell(row.source_url), exports::text_cell(row.target_url), exports::text_cell(row.keyword),
          exports::text_cell(row.anchor),     exports::text_cell(row.context),    row.via_redirect};
}

}  // namespace brinvalk::backend
