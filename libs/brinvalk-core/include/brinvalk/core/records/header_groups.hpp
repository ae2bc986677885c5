#pragma once
// Response headers put in name order: a name's values together in arrival
// order, names in the order first received. Names compare as given. Linear
// in the headers, of which a hostile server may send tens of thousands.
#include "brinvalk/core/records/fetch_result.hpp"

namespace brinvalk::core {

HeaderList grouped_by_name(HeaderList headers);

}  // namespace brinvalk::core
