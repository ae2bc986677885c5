#include "brinvalk/core/config/crawl_config.hpp"

#include "brinvalk/core/version.hpp"

namespace brinvalk::core {

std::string default_user_agent() {
  std::string ua = "Mozilla/5.0 (compatible; Brinvalk/";
  ua += kVersion;
  ua += "; +";
  ua += kProductHomePage;
  ua += ")";
  return ua;
}

CrawlConfig default_crawl_config() {
  CrawlConfig c;
  c.user_agent = default_user_agent();
  c.robots_user_agent = std::string(kProductName);
  c.issue_exclude_url_patterns = {"/wp-admin/", "/wp-login.php"};
  c.content_exclude_selectors = {"nav", "footer"};
  return c;
}

}  // namespace brinvalk::core
