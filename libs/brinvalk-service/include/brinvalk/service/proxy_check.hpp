#pragma once
// A proxy typed for a crawl, read as the crawl's HTTP client will read it.
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

#include "brinvalk/service/error.hpp"

namespace brinvalk::service::settings {

// Blank is no proxy. One the client cannot read is invalid input, "invalid
// proxy <proxy without password>: <reason>": saved, it would refuse every
// crawl started from it.
Status check_proxy(std::string_view proxy);
// The same for a configuration's proxy; none is fine. Profiles and schedules
// are refused with it where they are saved.
Status check_config_proxy(const core::CrawlConfig& config);

}  // namespace brinvalk::service::settings
