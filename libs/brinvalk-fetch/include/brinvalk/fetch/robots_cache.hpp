#pragma once
// robots.txt of each origin, fetched once per client and shared by every caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/robots/robots_txt.hpp"
#include "brinvalk/fetch/client.hpp"

namespace brinvalk::fetch {

struct RobotsEntry {
  std::vector<std::string> sitemaps;
  std::optional<core::robots::RobotsRules> rules;  // for the configuration's robots_user_agent
  std::optional<std::string> text;                 // present exactly when the status was 2xx
  std::uint16_t status = 0;
  bool server_error = false;  // status >= 500
};

// origin: scheme "://" host and a non-default port. Concurrent callers for one
// origin share one fetch; the outcome is cached for the client's life.
std::shared_ptr<const RobotsEntry> robots_for_origin(FetchClient& client, std::string_view origin);

}  // namespace brinvalk::fetch
