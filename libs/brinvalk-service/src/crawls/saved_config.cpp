#include "brinvalk/parse/custom.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/proxy_check.hpp"

namespace brinvalk::service::crawls {

Status check_saved_config(const core::CrawlConfig& config) {
  if (auto ok = settings::check_config_proxy(config); !ok) return ok;
  if (auto ok = check_crawl_limits(config); !ok) return ok;
  if (auto bad = parse::custom_rules_error(config.custom_searches, config.custom_extractors))
    return unexpected(ServiceError::invalid_input(std::move(*bad)));
  return {};
}

}  // namespace brinvalk::service::crawls
