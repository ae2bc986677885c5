#pragma once
// The parser's use of the URL parser outside link resolution.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::parse {

// Whether the text parses as an absolute URL on its own, in any scheme.
bool parses_as_absolute_url(std::string_view text);

}  // namespace brinvalk::parse
