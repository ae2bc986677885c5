#pragma once
// What the browser measured on a page, moved from its fetch result to where
// the record's readers look.
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::core {

// The fetch result's performance figures and accessibility violations move
// to the record's own fields (the fetch keeps none), and the page scripts'
// results fill the page data's custom_js, empty texts included. Values the
// record already holds are kept. Records stored before the move carry them
// in the fetch only: reading one lifts them the same way.
void lift_render_results(PageRecord& record);

}  // namespace brinvalk::core
