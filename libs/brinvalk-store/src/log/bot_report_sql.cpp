/*
 * Builds the SQL text of the bot hit report and runs nothing itself. The view part sums bot_hits
 * per URL and joins pages, the body adds a filter, and the order part turns a sort key into an
 * ORDER BY list. Whoever runs the text binds ?1 to the bot id if with_bot_id was set.
 */
#include "brinvalk/store/log/bot_report_sql.hpp"

#include "brinvalk/core/text.hpp"

namespace brinvalk::store::log {

namespace {

// Gives one row per URL, summed over its bots or over the single bot in ?1. The last parenthesis
// closes only agg, so that kReportPart can continue the WITH list with its leading comma.
std::string aggregate_part(bool with_bot_id) {
  std::string s =
      "WITH agg AS (\n"
      "  SELECT url,\n"
      "    SUM(hits) AS hits,\n"
      "    SUM(CASE WHEN bot_id='googlebot' THEN hits ELSE 0 END) AS googlebot,\n"
      "    SUM(CASE WHEN family='search' AND bot_id<>'googlebot' THEN hits ELSE 0 END) AS other_search,\n"
      "    SUM(CASE WHEN family='ai' THEN hits ELSE 0 END) AS ai,\n"
      "    MAX(last) AS last,\n"
      "    SUM(s4xx+s5xx) AS errors,\n"
      "    SUM(s3xx) AS redirects,\n"
      "    MAX(robots_blocked) AS robots_blocked\n";
  s += with_bot_id ? "  FROM bot_hits WHERE bot_id=?1 GROUP BY url\n" : "  FROM bot_hits GROUP BY url\n";
  s += ")";
  return s;
}

// The left join keeps hit URLs that have no page: matched is 0, and status and indexability are
// NULL.
constexpr std::string_view kReportPart =
    ", r AS (\n"
    "  SELECT a.url, a.hits, a.googlebot, a.other_search, a.ai, a.last, a.errors, a.redirects,\n"
    "         p.url IS NOT NULL AS matched, p.status, p.indexability, a.robots_blocked\n"
    "  FROM agg a LEFT JOIN pages p ON p.url=a.url\n"
    ")";

std::string_view filter_condition(BotHitFilter f) {
  switch (f) {
    case BotHitFilter::All: return "1=1";
    case BotHitFilter::Ai: return "ai > 0";
    case BotHitFilter::Search: return "googlebot + other_search > 0";
    case BotHitFilter::NotInCrawl: return "matched = 0";
    // Only completes the switch, as bot_hit_report_body answers NeverHit before it asks for a
    // condition.
    case BotHitFilter::NeverHit: return "1=1";
    case BotHitFilter::BotError: return "errors > 0";
    case BotHitFilter::BotRedirect: return "redirects > 0";
    case BotHitFilter::HitNotIndexable: return "indexability IS NOT NULL AND indexability <> 0";
    case BotHitFilter::HitDespiteRobots: return "robots_blocked = 1";
  }
  return "1=1";
}

// These names go into the SQL text as they are, so each must be a result column of both report
// bodies.
constexpr std::array<std::string_view, 7> kSortable = {"url",    "hits",    "last",        "errors",
                                                       "status", "matched", "indexability"};
// The share of a URL's hits that got an error, as the desktop's column shows
// it; no share for a row without hits.
constexpr std::string_view kErrorShare = "error_share";
// Without the cast, 1 error in 4 hits would be an integer division and give 0, not 0.25.
constexpr std::string_view kErrorShareExpr = "CAST(errors AS REAL) / NULLIF(hits, 0)";

}  // namespace

std::string bot_hit_report_view(bool with_bot_id) { return aggregate_part(with_bot_id) + std::string(kReportPart); }

std::string bot_hit_report_body(BotHitFilter filter, bool with_bot_id) {
  // A page without hits has no row in bot_hits, so this branch starts from pages. Its columns keep
  // the names and order of r, so one row reader fits both. With a bot id it lists pages this bot
  // missed, even if others came.
  if (filter == BotHitFilter::NeverHit) {
    std::string s =
        "SELECT p.url, 0 AS hits, 0 AS googlebot, 0 AS other_search, 0 AS ai, NULL AS last, 0 AS errors,\n"
        "                0 AS redirects, 1 AS matched, p.status, p.indexability, 0 AS robots_blocked\n"
        "         FROM pages p\n"
        "         WHERE p.is_internal=1 AND p.resource_type=0 AND p.indexability=0\n"
        "           AND NOT EXISTS(SELECT 1 FROM bot_hits h WHERE h.url=p.url";
    if (with_bot_id) s += " AND h.bot_id=?1";
    s += ")";
    return s;
  }
  std::string s = bot_hit_report_view(with_bot_id);
  s += " SELECT r.* FROM r WHERE ";
  s += filter_condition(filter);
  return s;
}

core::Result<std::string> bot_hit_report_order(std::optional<std::string_view> column, bool descending) {
  std::string_view name = column ? core::trim_unicode_ws(*column) : std::string_view();
  // Without a key descending is ignored. The closing url term keeps ties in a fixed order across
  // pages.
  if (name.empty()) return std::string("hits DESC, url ASC");
  if (name == kErrorShare) return std::string(kErrorShareExpr) + (descending ? " DESC" : " ASC") + ", url ASC";
  for (auto s : kSortable) {
    if (s == name) return std::string(name) + (descending ? " DESC" : " ASC") + ", url ASC";
  }
  return core::unexpected(
      core::CoreError::storage("cannot sort by '" + std::string(name) + "': not a bot hits column"));
}

std::vector<std::string> bot_hit_sort_keys() {
  std::vector<std::string> keys(kSortable.begin(), kSortable.end());
  keys.emplace_back(kErrorShare);
  return keys;
}

}  // namespace brinvalk::store::log
