#pragma once
// The crawl configuration as the crawl file keeps it under meta key `config`.
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"

namespace brinvalk::store::codec {

// Compact JSON with all 50 keys; a non-finite max_rps is written as null.
core::Result<std::string> encode_config(const core::CrawlConfig& config);
// Missing keys take the default configuration's values (built anew, so a
// missing user_agent names the running version); unknown keys are skipped.
core::Result<core::CrawlConfig> decode_config(std::string_view text);

}  // namespace brinvalk::store::codec
