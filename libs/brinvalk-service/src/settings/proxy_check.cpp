/*
 * Checks a proxy setting by parsing it, without connecting, and reports a parse failure as invalid
 * input. A configuration without a proxy passes.
 */
#include "brinvalk/service/proxy_check.hpp"

#include "brinvalk/fetch/client.hpp"

namespace brinvalk::service::settings {

Status check_proxy(std::string_view proxy) {
  if (auto parsed = fetch::parse_proxy(proxy); !parsed) return tl::unexpected(ServiceError::invalid_input(parsed.error().message));
  return {};
}

Status check_config_proxy(const core::CrawlConfig& config) {
  if (!config.proxy) return {};
  return check_proxy(*config.proxy);
}

}  // namespace brinvalk::service::settings
