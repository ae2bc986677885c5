#pragma once
// Start URLs that got no response. A crawl whose every start URL failed has
// crawled nothing of the site: the crawl command and a scheduled run both
// report it as a failure, with the stored reasons.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::service {
struct OpenCrawlHandle;
}

namespace brinvalk::service::crawls {

struct StartUrlFailures {
  // "start URL failed: connection refused: <message> (<url>)" for the first
  // few start URLs stored without a response, or still throttled, in the
  // order of the start URLs: a list crawl whose server was down has millions.
  std::vector<std::string> lines;
  std::size_t count = 0;  // every start URL stored without a response or throttled, once however often listed
  bool all = false;       // every start URL failed (texts that are no URL left aside)
  bool blocked_by_robots = false;  // one of them is one that robots.txt disallows
  bool throttled = false;          // one of them still answered 429 (or 503 with Retry-After)
  // "the start URL <url> redirects to <target>, outside the crawl: …" for the
  // first few start URLs of a site crawl whose redirects lead off the site
  // (the crawl checked that one page and nothing of the site it went to), or
  // to an address its patterns or start folder leave out.
  std::vector<std::string> redirected_away;
  // "the start URL <url> answered 401 Unauthorized with the crawl's
  // credentials: …" for the first few start URLs whose site refused the
  // crawl's HTTP user name and password.
  std::vector<std::string> refused_login;
};

// Blocking.
StartUrlFailures start_url_failures(store::CrawlStore& store);
// Blocking. Those of the crawl's last run, looked at once for every caller
// (its summary, the crawl command, a schedule's follow-up).
StartUrlFailures run_start_url_failures(OpenCrawlHandle& crawl);

// The crawl's error when every start URL failed: the first few lines joined
// by "; " and " (and N more)" for the rest; none otherwise.
std::optional<std::string> failed_start_error(const StartUrlFailures& failures);

}  // namespace brinvalk::service::crawls
