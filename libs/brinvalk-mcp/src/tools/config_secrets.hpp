#pragma once
// Credentials in a crawl configuration shown to a client as "***": the HTTP
// password, cookie values, the values of credential headers, and the user
// part of the proxy URL (left out).
#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::mcp::tools {

inline constexpr std::string_view kMasked = "***";

void mask_secrets(core::CrawlConfig& config);
// Each secret of `config` that still reads "***" takes the value of `stored`,
// and a proxy URL without credentials keeps the stored ones for the same host.
void keep_masked_secrets(core::CrawlConfig& config, const core::CrawlConfig& stored);

}  // namespace brinvalk::mcp::tools
