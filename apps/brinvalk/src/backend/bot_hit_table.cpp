/*
 * Lays out one URL's bot-hit totals as a row of export cells, in fixed column order.
 */
#include "backend/bot_hit_table.hpp"

#include <string>

#include "brinvalk/core/time.hpp"
#include "brinvalk/export/util.hpp"

namespace brinvalk::backend {

exports::Row bot_hit_cells(const store::BotUrlRow& r) {
  using exports::empty_cell;
  using exports::text_cell;
  const auto n = [](std::uint64_t v) { return exports::int_cell(static_cast<std::int64_t>(v)); };
  // Status and indexability are filled only for a matched URL that has them, so an unknown value
  // stays blank instead of reading as 0. Indexability 0 is "Indexable"; any other number is
  // "Non-indexable".
  return {text_cell(r.url),
          text_cell(std::string(r.matched ? "yes" : "no")),
          r.matched && r.status ? text_cell(exports::util::status_label(*r.status)) : empty_cell(),
          r.matched && r.indexability ? text_cell(std::string(*r.indexability == 0 ? "Indexable" : "Non-indexable")) : empty_cell(),
          n(r.hits),
          n(r.googlebot),
          n(r.other_search),
          n(r.ai),
          r.last ? text_cell(core::rfc3339_text(*r.last)) : empty_cell(),
          n(r.errors)};
}

}  // namespace brinvalk::backend
