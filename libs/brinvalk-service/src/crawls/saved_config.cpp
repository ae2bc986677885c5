#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/proxy_check.hpp"

namespace brinvalk::service::crawls {

Status check_saved_config(const core::CrawlConfig& config) {
  if (auto ok = settings::check_config_proxy(config); !ok) return ok;
  return check_crawl_limits(config);
}

}  // namespace brinvalk::service::crawls
