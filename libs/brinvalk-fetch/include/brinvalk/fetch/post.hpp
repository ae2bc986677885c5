#pragma once
// One HTTP POST outside any crawl (the scheduler's regression webhook):
// http and https only, no redirects followed, the answer's body not kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::fetch {

struct PostAnswer {
  std::uint16_t status = 0;
  std::string location;  // the Location header, empty when none
};

// A transport failure (connection, TLS, time-out) is a network error with
// libcurl's text. `timeout_secs` bounds the whole exchange.
core::Result<PostAnswer> post_body(const std::string& url, std::string_view content_type, const std::string& body,
                                   std::uint64_t timeout_secs);

}  // namespace brinvalk::fetch
