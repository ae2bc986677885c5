#include "brinvalk/fetch/robots_cache.hpp"

#include <algorithm>

#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/fetch/transfer_cancel.hpp"
#include "brinvalk/core/text.hpp"
#include "robots_cell.hpp"

namespace brinvalk::fetch {
namespace {

// Only the file's first part is read as rules, so only that part is fetched
// (one byte more tells a file cut there), also from a body that announces
// more than the page size limit: refused unread, it would leave the site
// without rules and every page allowed.
BodyLimit robots_body_limit(const core::CrawlConfig& config) {
  BodyLimit limit{core::robots::kMaxRobotsBytes + 1, true};
  if (config.max_page_bytes != 0) limit.bytes = std::min(limit.bytes, config.max_page_bytes);
  return limit;
}

RobotsEntry fetch_entry(FetchClient& client, std::string_view origin) {
  core::FetchResult r =
      fetch_with_retries(client, std::string(origin) + "/robots.txt", robots_body_limit(client.config()));
  RobotsEntry e;
  e.status = r.status;
  if (r.status >= 200 && r.status <= 299) {
    std::string_view body = r.body;
    // A body cut at the page size limit ends inside a line.
    if (r.error && r.error->first == core::FetchErrorKind::TooLarge) body = core::robots::robots_whole_lines(body);
    std::string text = core::lossy_utf8(core::robots::robots_read_part(body));
    auto file = core::robots::RobotsTxt::parse(text);
    e.rules = file.rules_for(client.config().robots_user_agent);
    e.sitemaps = file.sitemaps();
    e.text = std::move(text);
  } else {
    e.server_error = r.status >= 500;
  }
  return e;
}

}  // namespace

std::shared_ptr<const RobotsEntry> robots_for_origin(FetchClient& client, std::string_view origin) {
  std::shared_ptr<RobotsCell> cell;
  {
    std::lock_guard lock(client.robots_mu);
    auto& slot = client.robots_cache[std::string(origin)];
    if (!slot) slot = std::make_shared<RobotsCell>();
    cell = slot;
  }
  {
    std::unique_lock lock(cell->mu);
    cell->cv.wait(lock, [&] { return cell->entry || !cell->filling; });
    if (cell->entry) return cell->entry;
    cell->filling = true;
  }
  std::shared_ptr<const RobotsEntry> entry;
  try {
    entry = std::make_shared<const RobotsEntry>(fetch_entry(client, origin));
  } catch (...) {
    // Left empty: the next caller fills it.
    std::lock_guard lock(cell->mu);
    cell->filling = false;
    cell->cv.notify_all();
    throw;
  }
  std::lock_guard lock(cell->mu);
  // A request its caller dropped says nothing of the origin: the next caller asks again.
  if (!TransferCancelScope::cancelled()) cell->entry = entry;
  cell->filling = false;
  cell->cv.notify_all();
  return entry;
}

}  // namespace brinvalk::fetch
