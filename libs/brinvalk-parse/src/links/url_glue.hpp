#pragma once
// The parser's two uses of the URL policy, in one place.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::parse {

// The normalised absolute URL of a link text resolved against a base;
// nothing for other schemes and for texts that do not resolve.
std::optional<std::string> resolve_and_normalize(std::string_view base, std::string_view link,
                                                 const core::CrawlConfig& config);

// Whether the text parses as an absolute URL on its own, in any scheme.
bool parses_as_absolute_url(std::string_view text);

}  // namespace brinvalk::parse
