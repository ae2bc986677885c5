/*
 * Makes up the result of a server-log import and serves it to the bot-hits views. An import builds
 * rows and outcome together and stores them in state.log_import under the shared mutex; the
 * queries read from there and give empty results while nothing is stored. A table query narrows
 * each row to the chosen bot, then filters, sorts and cuts out the requested page, in that order.
 * The filter counts and the row filter state the same conditions separately, so a change to one
 * needs the same change in the other.
 */
#include "backend/demo/server_logs.hpp"

#include <algorithm>
#include <limits>

#include "backend/bot_hit_table.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/table_file.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/page_builder.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

// `page` is an index into the generated crawl. A row's hits are the sum of the three bot counts;
// errors and redirects are not added to it, so page 2 has 54 + 0 + 12 = 66 hits with 3 errors
// among its figures.
struct CannedHits {
  std::uint64_t page, googlebot, other_search, ai, errors, redirects;
  bool robots_blocked;
  std::uint64_t days_ago;
};

// Some rows exist to give a filter something to find: page 6 has no hits at all, page 4 is hit
// although robots_blocked is set, and page 7 has redirects.
constexpr CannedHits kHits[] = {
    {0, 412, 18, 6, 0, 0, false, 0}, {1, 96, 4, 1, 0, 0, false, 0}, {2, 54, 0, 12, 3, 0, false, 1},
    {3, 0, 31, 0, 0, 0, false, 1},   {4, 22, 0, 0, 0, 0, true, 2},   {5, 8, 0, 44, 0, 0, false, 2},
    {6, 0, 0, 0, 0, 0, false, 3},    {7, 3, 0, 0, 0, 5, false, 3},   {8, 1, 0, 0, 0, 0, false, 4},
    {9, 0, 7, 0, 2, 0, false, 4},    {10, 12, 2, 3, 0, 0, false, 5}, {11, 0, 0, 9, 0, 0, false, 5},
};

core::DateTime at(std::chrono::system_clock::time_point t) {
  return core::millis_to_datetime(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// An absent indexability does not pass. Both hit_not_indexable and filter 7 use this test, which
// keeps the count and the filtered list in step.
bool indexable_hit(const BotUrlRow& r) { return r.matched && r.indexability && *r.indexability == 1 && r.hits > 0; }

}  // namespace

ServerLogData server_log_data(std::uint64_t pages, std::chrono::system_clock::time_point now) {
  const std::uint64_t n = std::max<std::uint64_t>(pages, 1);
  ServerLogData data;
  std::optional<std::chrono::system_clock::time_point> first, last;
  // Tracks the earliest and latest hit over all rows for the outcome's first and last.
  auto note = [&](std::chrono::system_clock::time_point t) {
    first = first ? std::min(*first, t) : t;
    last = last ? std::max(*last, t) : t;
  };
  for (const auto& h : kHits) {
    // n is at least 1, so n - 1 cannot wrap. In a crawl shorter than twelve pages the higher
    // indexes fall on the last page: with 5 pages, index 9 uses page 4.
    const auto page = build_page(std::min(h.page, n - 1), n);
    DemoBotRow r;
    r.row.url = page.url;
    if (page.fetch.status != 0) r.row.status = page.fetch.status;
    r.row.indexability = static_cast<std::uint8_t>(page.indexability);
    r.row.googlebot = h.googlebot;
    r.row.other_search = h.other_search;
    r.row.ai = h.ai;
    r.row.hits = h.googlebot + h.other_search + h.ai;
    r.row.errors = h.errors;
    r.row.redirects = h.redirects;
    r.row.matched = true;
    r.robots_blocked = h.robots_blocked;
    // A row without hits gets no time, and its days_ago is ignored.
    if (r.row.hits != 0) {
      // The three extra hours keep even a hit from day 0 in the past; days_ago 2 gives 51 hours
      // before now.
      const auto t = now - std::chrono::hours(h.days_ago * 24 + 3);
      r.row.last = at(t);
      note(t);
    }
    data.rows.push_back(std::move(r));
  }
  // This is 147 hours, or six days and three hours. The oldest canned hit is 5 * 24 + 3 = 123
  // hours back, so this time becomes the outcome's first.
  const auto outside = now - std::chrono::seconds(529'200);
  const std::string origin = "https://" + std::string(kShopHost);
  // The two outside rows leave matched, status and indexability at their defaults, because there
  // is no crawled page to take them from.
  DemoBotRow sale;
  sale.row.url = origin + "/spring-sale";
  sale.row.hits = sale.row.googlebot = sale.row.errors = 5;
  sale.row.last = at(outside);
  DemoBotRow friday;
  friday.row.url = origin + "/campaign/black-friday";
  friday.row.hits = friday.row.ai = 2;
  friday.row.last = at(outside);
  note(outside);
  data.rows.push_back(std::move(sale));
  data.rows.push_back(std::move(friday));

  // The readings are counted from the finished rows, so they agree with what bot_hits_summary
  // later reports. This must come after the last row is added.
  const auto counts = summarize_bot_rows(data.rows);
  LogImportOutcome& o = data.outcome;
  o.readings = {{"logs.bot_error", counts.bot_error},
                {"logs.hit_not_in_crawl", counts.not_in_crawl},
                {"logs.indexable_never_hit", counts.never_hit},
                {"logs.hit_despite_robots", counts.hit_despite_robots}};
  o.files = {"~/Downloads/access.log", "~/Downloads/access.log.1.gz"};
  o.host = std::string(kShopHost);
  // Reads o.files, which therefore has to be filled first.
  o.formats = {{o.files[0], "combined"}, {o.files[1], "combined"}};
  // The line figures add up and should be changed together: 1,196,884 parsed and 87,618 unreadable
  // make 1,284,502 read.
  o.lines_read = 1'284'502;
  o.lines_parsed = 1'196'884;
  o.lines_unreadable = 87'618;
  o.bot_lines = 43'182;
  o.other_host_lines = 214'088;
  // One per row: twelve canned pages and two outside URLs make 14.
  o.hits_written = data.rows.size();
  o.days_written = 21;
  if (first) o.first = at(*first);
  if (last) o.last = at(*last);
  return data;
}

// Each condition adds 0 or 1 per row, and a row can count under several filters. The canned rows
// give never_hit 1 (page 6) and hit_despite_robots 1 (page 4).
LogFilterCounts summarize_bot_rows(const std::vector<DemoBotRow>& rows) {
  LogFilterCounts c;
  for (const auto& [r, blocked] : rows) {
    c.all += r.hits > 0;
    c.ai += r.ai > 0;
    c.search += r.googlebot + r.other_search > 0;
    c.not_in_crawl += !r.matched;
    c.never_hit += r.matched && r.hits == 0;
    c.bot_error += r.errors > 0;
    c.bot_redirect += r.redirects > 0;
    c.hit_not_indexable += indexable_hit(r);
    c.hit_despite_robots += blocked && r.hits > 0;
  }
  return c;
}

DemoBotRow bot_row_for(const DemoBotRow& row, const std::optional<std::string>& bot) {
  if (!bot) return row;
  DemoBotRow out = row;
  // "bingbot" stands for the whole other_search count and "gptbot" for the whole ai count. An
  // unknown id gets 0 hits. bot_summaries uses the same three ids.
  const std::uint64_t own = *bot == "googlebot" ? row.row.googlebot
                            : *bot == "bingbot" ? row.row.other_search
                            : *bot == "gptbot"  ? row.row.ai
                                                : 0;
  // Errors and redirects are not split by bot, so a bot with hits keeps the row's full figures:
  // page 2 seen by gptbot has 12 hits and still 3 errors.
  out.row.hits = own;
  out.row.googlebot = *bot == "googlebot" ? own : 0;
  out.row.other_search = *bot == "bingbot" ? own : 0;
  out.row.ai = *bot == "gptbot" ? own : 0;
  // A bot that never came saw no errors or redirects there either.
  if (own == 0) out.row.errors = out.row.redirects = 0;
  return out;
}

// Expects a row already narrowed by bot_row_for, so that filter 4 with a bot chosen lists the
// pages that this bot never hit. Code 1 has no case of its own and is served by the default.
bool bot_row_passes(const DemoBotRow& row, std::uint8_t filter) {
  const BotUrlRow& r = row.row;
  switch (filter) {
    case 0: return r.hits > 0;
    case 2: return r.googlebot + r.other_search > 0;
    case 3: return !r.matched;
    case 4: return r.matched && r.hits == 0;
    case 5: return r.errors > 0;
    case 6: return r.redirects > 0;
    case 7: return indexable_hit(r);
    case 8: return row.robots_blocked && r.hits > 0;
    default: return r.ai > 0;
  }
}

Expected<std::uint64_t> DemoBackend::export_bot_hits(const BotHitsQuery& query, std::string path) {
  BotHitsQuery all = query;
  // Paging is lifted but bot, filter and sort stay, so the file holds every row of the table in
  // the order shown.
  all.offset = 0;
  all.limit = std::numeric_limits<std::uint64_t>::max();
  auto page = bot_hit_rows(all);
  if (!page) return tl::unexpected(page.error());
  return write_table_file(kBotHitHeaders, std::move(page->rows), bot_hit_cells, path);
}

namespace {

// A row without hits has no share; it sorts first, as absent values do.
std::optional<double> error_share(const BotUrlRow& r) {
  // This also keeps 0/0 out of the comparison; a NaN would break the ordering that the sort relies
  // on.
  if (r.hits == 0) return std::nullopt;
  return static_cast<double>(r.errors) / static_cast<double>(r.hits);
}

}  // namespace

bool bot_url_order(const std::optional<std::string>& key, bool descending, const BotUrlRow& a, const BotUrlRow& b) {
  // -1, 0 or 1; absent before present.
  const auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  const std::string_view k = key ? std::string_view(*key) : std::string_view();
  int c = 0;
  if (k == "url") c = cmp(a.url, b.url);
  else if (k == "hits") c = cmp(a.hits, b.hits);
  else if (k == "errors") c = cmp(a.errors, b.errors);
  else if (k == "error_share") c = cmp(error_share(a), error_share(b));
  else if (k == "last") c = cmp(a.last, b.last);
  else if (k == "status") c = cmp(a.status, b.status);
  else if (k == "indexability") c = cmp(a.indexability, b.indexability);
  else if (k == "matched") c = cmp(a.matched, b.matched);
  else {
    // Most hits first whatever the flag says.
    if (a.hits != b.hits) return a.hits > b.hits;
    return a.url < b.url;
  }
  // Only the key is reversed, so rows that tie on it stay in ascending URL order in both
  // directions. Absent values come first when ascending and last when descending.
  if (c != 0) return descending ? c > 0 : c < 0;
  return a.url < b.url;
}

Expected<BotHitPage> DemoBackend::bot_hit_rows(BotHitsQuery query) {
  std::vector<DemoBotRow> rows;
  {
    std::lock_guard lock(shared_->mu);
    // No import is an empty page, not an error.
    if (!shared_->state.log_import) return BotHitPage{};
    for (const auto& r : shared_->state.log_import->rows) {
      auto narrowed = bot_row_for(r, query.bot);
      if (bot_row_passes(narrowed, query.filter)) rows.push_back(std::move(narrowed));
    }
  }
  // Sorting works on local copies, after the lock has been released.
  std::stable_sort(rows.begin(), rows.end(), [&](const DemoBotRow& a, const DemoBotRow& b) {
    return bot_url_order(query.sort, query.descending, a.row, b.row);
  });
  BotHitPage page;
  // The total counts all rows that passed the filter, not just those on this page.
  page.total = rows.size();
  const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
  // The test subtracts the offset rather than adding it to the limit, because export_bot_hits
  // passes the largest limit and a sum could overflow. With 25 rows, offset 20 and limit 10, rows
  // 20 to 24 are returned; an offset past the end returns none.
  for (std::uint64_t k = query.offset; k < rows.size() && k - query.offset < limit; ++k)
    page.rows.push_back(std::move(rows[k].row));
  return page;
}

// Reads nothing: five short steps per file, then the canned import for the
// pages there are now.
Expected<LogImportOutcome> DemoBackend::import_server_logs(std::vector<std::string> paths, std::optional<std::string> host,
                                                          LogFormat, LogImportProgress progress, LogImportCancel cancel) {
  // Besides giving the message, this keeps the division by the number of files below from being by
  // zero.
  if (paths.empty())
    return tl::unexpected(desktop::i18n::translate_key("crawl.logs.dialog.error.no_paths",
                                                       "Choose at least one log file or a folder."));
  const auto cancelled = [] {
    return tl::unexpected(desktop::i18n::translate_key("crawl.logs.dialog.error.cancelled",
                                                       "The import was cancelled; no data was written."));
  };
  const float files = static_cast<float>(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    for (int step = 1; step <= 5; ++step) {
      // Nothing is stored until all steps are done, so a cancelled import leaves the previous one
      // in place.
      if (cancel && cancel()) return cancelled();
      // Progress runs over all files: with two, the first ends at 0.5 and the second at 1.0. The
      // cap guards against rounding above 1.
      if (progress) progress(paths[i], std::min((static_cast<float>(step) / 5.0f + static_cast<float>(i)) / files, 1.0f));
      if (!shared_->sleep_for(std::chrono::milliseconds(40))) return cancelled();
    }
  std::uint64_t pages = 0;
  {
    std::lock_guard lock(shared_->mu);
    pages = shared_->state.pages;
  }
  ServerLogData data = server_log_data(pages, shared_->clock());
  // Every file the demo reads is in the combined format.
  data.outcome.formats.clear();
  // The formats copy each path, so this has to come before the paths are moved away.
  for (const auto& path : paths) data.outcome.formats.emplace_back(path, "combined");
  data.outcome.files = std::move(paths);
  // A host of nothing but white space leaves the built-in one in place.
  if (host && !core::trim_unicode_ws(*host).empty()) data.outcome.host = *host;
  // Copied before the data is moved into the state, which replaces any earlier import as a whole.
  LogImportOutcome outcome = data.outcome;
  std::lock_guard lock(shared_->mu);
  shared_->state.log_import = std::move(data);
  return outcome;
}

std::vector<BotTotal> DemoBackend::bot_summaries() {
  std::lock_guard lock(shared_->mu);
  if (!shared_->state.log_import) return {};
  // Ties a bot id to the row counter that holds its hits, so one loop can total all of them.
  struct Bot {
    std::string_view id;
    core::BotFamily family;
    std::uint64_t BotUrlRow::*count;
  };
  static constexpr Bot kBots[] = {{"googlebot", core::BotFamily::Search, &BotUrlRow::googlebot},
                                  {"bingbot", core::BotFamily::Search, &BotUrlRow::other_search},
                                  {"gptbot", core::BotFamily::Ai, &BotUrlRow::ai}};
  std::vector<BotTotal> out;
  for (const auto& bot : kBots) {
    BotTotal t;
    t.bot_id = std::string(bot.id);
    t.family = bot.family;
    for (const auto& [r, blocked] : shared_->state.log_import->rows) {
      // Rows this bot never hit are left out, so `urls` counts only URLs it visited and their
      // errors are not charged to it.
      if (r.*bot.count == 0) continue;
      t.hits += r.*bot.count;
      ++t.urls;
      t.errors += r.errors;
      if (r.last && (!t.last || core::datetime_to_millis(*r.last) > core::datetime_to_millis(*t.last))) t.last = r.last;
    }
    out.push_back(std::move(t));
  }
  // A bot without hits is still listed. The twelve canned pages alone give googlebot 608, gptbot
  // 75 and bingbot 62, so gptbot moves ahead of bingbot here.
  std::stable_sort(out.begin(), out.end(), [](const BotTotal& a, const BotTotal& b) { return a.hits > b.hits; });
  return out;
}

// Counts over all bots together; no narrowing to a single bot takes place.
LogFilterCounts DemoBackend::bot_hits_summary() {
  std::lock_guard lock(shared_->mu);
  if (!shared_->state.log_import) return {};
  return summarize_bot_rows(shared_->state.log_import->rows);
}

std::optional<LogImportOutcome> DemoBackend::log_import_info() {
  std::lock_guard lock(shared_->mu);
  if (!shared_->state.log_import) return std::nullopt;
  return shared_->state.log_import->outcome;
}

void DemoBackend::clear_log_data() {
  std::lock_guard lock(shared_->mu);
  shared_->state.log_import.reset();
}

}  // namespace brinvalk::backend::demo
