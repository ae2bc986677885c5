#pragma once
// Finding the URL a person or an agent typed among the crawl's URLs.
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::store {

// The text the crawl holds a typed URL under: the text itself when it is a
// stored page or a link's end, else its stored form (capitals in the scheme
// or host, no root slash, a #fragment) when that is, else the text
// unchanged, so a miss still reads as one. Every lookup of a URL given from
// outside goes through here; a stored text is always taken as it is.
core::Result<std::string> url_as_stored(StoreReadSeam& reader, std::string_view url);

}  // namespace brinvalk::store
