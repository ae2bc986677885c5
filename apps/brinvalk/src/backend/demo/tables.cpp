// The crawl screen's reads: filter counts, table queries, page records and
// links, findings and health, history and comparison.
#include <algorithm>
#include <bit>
#include <cmath>

#include "backend/demo/canned.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/filter_catalogue.hpp"
#include "backend/demo/filter_counts.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/hash.hpp"
#include "backend/demo/page_builder.hpp"
#include "brinvalk/service/finding_share.hpp"
#include "backend/demo/page_query.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend::demo {

namespace {

constexpr std::size_t kQueryCacheSize = 6;
// A gap of exactly 60000 pages is still counted in one go; from 60001 on, `update_counts` leaves
// the counts as they stand.
constexpr std::uint64_t kCountPerCall = 60000;
// Caps the pages generated for a reopened crawl, not the number shown: a history row of 5,000,000
// pages opens with 2,000,000 generated, while its progress still reports 5,000,000.
constexpr std::uint64_t kOpenPagesCap = 2'000'000;

// Two absent sorts are equal and one absent sort differs from any present one. After the first
// test an empty `a` means an empty `b` too, so neither is dereferenced while empty.
bool same_sort(const std::optional<TableSort>& a, const std::optional<TableSort>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->column == b->column && a->ascending == b->ascending);
}

// Adds the pages generated since the last call, when few enough; the
// analysis step of a run counts larger jumps.
void update_counts(DemoState& s) {
  // The caller holds the state's mutex. Fewer pages than were counted means the data was replaced,
  // so counting starts again from zero; without this the unsigned subtraction below would wrap to
  // a huge gap and the old counts would stay.
  if (s.pages < s.counted_up_to) {
    std::fill(s.filter_counts.begin(), s.filter_counts.end(), 0);
    s.counted_up_to = 0;
  }
  if (s.pages == s.counted_up_to || s.pages - s.counted_up_to > kCountPerCall) return;
  // Only the pages from `counted_up_to` up to, but not including, `pages` are scanned: after 4800
  // counted pages, a call at 5000 adds the counts of pages 4800 to 4999.
  const auto added = count_filters(s.counted_up_to, s.pages);
  for (std::size_t k = 0; k < added.size(); ++k) s.filter_counts[k] += added[k];
  s.counted_up_to = s.pages;
}

// Clamps a request to the half-open range [s, e) inside the list. With 10 rows, offset 8 and limit
// 5 give 8 to 10, and offset 12 gives an empty range at 10. Comparing the limit with the rows
// left, rather than adding first, keeps a very large limit from overflowing.
std::pair<std::uint64_t, std::uint64_t> window(std::uint64_t total, std::uint64_t offset, std::uint64_t limit) {
  const std::uint64_t s = std::min(offset, total);
  const std::uint64_t e = limit > total - s ? total : s + limit;
  return {s, e};
}

// Screens hand back a row's path (the live backend's key); the id works too.
bool names_row(const CrawlHistoryRow& r, std::string_view key) { return r.id == key || r.path == key; }

// The pointer leads into `rows`, so callers keep the state's lock for as long as they use it and
// must not add or remove rows meanwhile.
const CrawlHistoryRow* find_row(const std::vector<CrawlHistoryRow>& rows, std::string_view id) {
  for (const auto& r : rows)
    if (names_row(r, id)) return &r;
  return nullptr;
}

// The index read from the URL is turned back into a URL and compared, so only the exact spelling
// the generator produces names a page, and only when that page has already been generated.
std::optional<std::uint64_t> generated_index(std::string_view url, std::uint64_t pages) {
  const auto i = page_index_from_url(url);
  if (!i || *i >= pages || page_url_for_index(*i) != url) return std::nullopt;
  return i;
}

}  // namespace

std::span<const analysis::FilterDef> DemoBackend::filter_catalogue() { return demo::filter_catalogue().defs; }

// Counts are brought up to date and copied under the lock; the map is built after it is released.
// The k-th count belongs to the k-th catalogue entry, so the two must keep the same order.
std::map<std::string, std::uint64_t> DemoBackend::filter_counts() {
  std::vector<std::uint64_t> counts;
  {
    std::lock_guard lock(shared_->mu);
    update_counts(shared_->state);
    counts = shared_->state.filter_counts;
  }
  std::map<std::string, std::uint64_t> out;
  const auto defs = demo::filter_catalogue().defs;
  for (std::size_t k = 0; k < defs.size(); ++k) out.emplace(std::string(defs[k].id), counts[k]);
  return out;
}

// The cache is searched under the lock, but the scan runs without it so that other threads are not
// held up. Two threads asking for the same new query may therefore both scan and both store a
// list; the lists are equal, since a scan depends only on the revision and the query.
std::shared_ptr<const std::vector<std::uint32_t>> DemoBackend::page_indexes(const TableQuery& query) {
  const std::string search = core::ascii_lowercase(query.search);
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(shared_->mu);
    const DemoState& s = shared_->state;
    revision = s.pages;
    for (const auto& e : s.query_cache)
      if (e.revision == revision && e.filter == query.filter && e.search == search && same_sort(e.sort, query.sort))
        return e.indexes;
  }
  // Unknown filters show every internal page (row 0).
  const std::size_t row = demo::filter_catalogue().position(query.filter).value_or(0);
  auto list = std::make_shared<const std::vector<std::uint32_t>>(scan_pages(revision, row, search, query.sort));
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  // Lists of another page count can no longer be matched and go first. If pages were added during
  // the scan, the list pushed next is itself out of date: its revision keeps it from being found,
  // and a later store removes it.
  std::erase_if(s.query_cache, [&](const QueryCacheEntry& e) { return e.revision != s.pages; });
  s.query_cache.push_back({query.filter, search, revision, query.sort, list});
  // Dropping the oldest entry does not disturb a caller still reading that list, because the
  // indexes are held by shared pointer.
  if (s.query_cache.size() > kQueryCacheSize) s.query_cache.erase(s.query_cache.begin());
  return list;
}

std::uint64_t DemoBackend::page_count(const TableQuery& query) { return page_indexes(query)->size(); }

std::uint64_t DemoBackend::sortable_page_columns() {
  // Worked out once by asking for a sort key of page 0 in each of 64 columns; bit c is set when
  // column c has one, so columns 0 and 3 alone would give 9. The shifted 1 must be 64 bits wide to
  // reach the upper columns.
  static const std::uint64_t bits = [] {
    std::uint64_t b = 0;
    for (std::uint8_t c = 0; c < 64; ++c)
      if (page_sort_key(0, 1, c)) b |= std::uint64_t{1} << c;
    return b;
  }();
  return bits;
}

// Only the rows inside the window are built, so the cost follows `limit` rather than the table's
// size. `total` is the length of the whole list, and `offset` is returned as asked, even when it
// lies past the end.
PageRowsResult DemoBackend::page_rows(const TableQuery& query, std::uint64_t offset, std::uint64_t limit) {
  const auto list = page_indexes(query);
  const std::uint64_t pages = data_revision();
  const auto [s, e] = window(list->size(), offset, limit);
  PageRowsResult out;
  out.total = list->size();
  out.offset = offset;
  for (std::uint64_t k = s; k < e; ++k) out.rows.push_back(build_page((*list)[k], pages));
  return out;
}

FindingsOverview DemoBackend::findings_overview() {
  // `filter_counts` takes the state's mutex itself, so it has to finish before the lock below is
  // taken: the mutex is not recursive.
  const auto counts = filter_counts();
  FindingsOverview out;
  {
    std::lock_guard lock(shared_->mu);
    if (const auto& a = shared_->state.active_import) out.priority = std::pair{a->source, a->column};
  }
  for (const auto& def : demo::filter_catalogue().defs) {
    const std::uint64_t n = counts.at(std::string(def.id));
    if (!def.is_issue || n == 0) continue;
    FindingRow row;
    row.id = def.id;
    row.label = def.label;
    row.description = def.description;
    row.fix = def.fix;
    row.count = n;
    // The base is the count the finding is measured against; when its filter is not in the
    // catalogue, the HTML page count stands in.
    const auto base = counts.find(std::string(service::queries::finding_share_base(def.id)));
    row.base = base != counts.end() ? base->second : counts.at("internal.html");
    row.tab = def.tab;
    row.kind = def.kind;
    row.priority = static_cast<std::uint8_t>(def.priority);
    // A stand-in for the imported column's sum over the finding's pages: the
    // first SplitMix64 output seeded with the count keeps it stable per count.
    if (out.priority)
      row.priority_sum = static_cast<double>(n) / 10.0 + static_cast<double>(SplitMix64(n).next() % 2000);
    out.rows.push_back(std::move(row));
  }
  if (out.priority) {
    // Rows are ordered by score, and by count when neither scores higher than the other. The
    // stable sort leaves full ties in catalogue order.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const FindingRow& a, const FindingRow& b) {
      if (higher_score(a, b) || higher_score(b, a)) return higher_score(a, b);
      return a.count > b.count;
    });
    return out;
  }
  // Errors come before all other kinds, then the higher priority number, then the larger count: an
  // error on 3 pages stands above a non-error on 500.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const FindingRow& a, const FindingRow& b) {
    const bool ea = a.kind == analysis::FilterKind::Error, eb = b.kind == analysis::FilterKind::Error;
    if (ea != eb) return ea;
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.count > b.count;
  });
  return out;
}

Done DemoBackend::accept_finding(std::string, std::optional<std::string>, std::string) { return {}; }
Done DemoBackend::unaccept_finding(std::string, std::optional<std::string>) { return {}; }

// The score is the percentage of HTML pages outside the largest single error finding. Error counts
// are not added up, since one page can have several errors. With 4000 HTML pages and a worst error
// on 1000, it is 75. Without HTML pages there is no record, which also avoids dividing by zero.
std::optional<HealthRecord> DemoBackend::health_summary() {
  const auto counts = filter_counts();
  const auto html = counts.find("internal.html");
  if (html == counts.end() || html->second == 0) return std::nullopt;
  const std::uint64_t h = html->second;
  std::uint64_t worst = 0;
  for (const auto& row : findings_overview().rows)
    if (row.kind == analysis::FilterKind::Error) worst = std::max(worst, row.count);
  // Held to the HTML count so that the unsigned `h - e` cannot wrap when a finding covers more
  // pages than that.
  const std::uint64_t e = std::min(worst, h);
  const double score = std::round(100.0 * static_cast<double>(h - e) / static_cast<double>(h));
  return HealthRecord{static_cast<std::uint8_t>(std::clamp(score, 0.0, 255.0)), h, e};
}

std::optional<core::PageRecord> DemoBackend::page_record(std::string url) {
  const std::uint64_t pages = data_revision();
  const auto i = generated_index(url, pages);
  if (!i) return std::nullopt;
  return build_page(*i, pages);
}

std::vector<core::Link> DemoBackend::inlinks(std::string url) {
  const std::uint64_t pages = data_revision();
  std::vector<core::Link> out;
  if (const auto i = generated_index(url, pages)) {
    std::uint64_t ordinal = 0;
    // The listed page is the link's source here and its target in `outlinks`; the ordinal is the
    // link's place in this list, from 0. A URL that names no generated page gives an empty list.
    for (std::uint64_t from : inlinks_for_index(*i, pages)) out.push_back(link_between(from, *i, ordinal++));
  }
  return out;
}

std::vector<core::Link> DemoBackend::outlinks(std::string url) {
  const std::uint64_t pages = data_revision();
  std::vector<core::Link> out;
  if (const auto i = generated_index(url, pages)) {
    std::uint64_t ordinal = 0;
    for (std::uint64_t to : outlinks_for_index(*i, pages)) out.push_back(link_between(*i, to, ordinal++));
  }
  return out;
}

std::vector<CrawlHistoryRow> DemoBackend::crawl_history() {
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  // A live run's row is refreshed from the state only when history is read, so its stored figures
  // may lag in between. Only the front row is checked, as the newest comes first.
  if (!s.history.empty() && s.history.front().id.starts_with("c-live")) {
    auto& row = s.history.front();
    row.pages = s.pages;
    row.state = s.crawl_state;
    // A negative time becomes 0 before the cast, because converting a negative double to an
    // unsigned integer is undefined.
    row.elapsed_secs = static_cast<std::uint64_t>(std::max(0.0, s.progress.elapsed_secs));
    row.size_bytes = s.progress.db_bytes;
  }
  return s.history;
}

Done DemoBackend::open_stored_crawl(std::string id) {
  // Moving the generation first makes the `current` check fail for a simulation still running,
  // before the state it writes to is replaced.
  shared_->next_generation();
  std::lock_guard lock(shared_->mu);
  DemoState& s = shared_->state;
  const auto* row = find_row(s.history, id);
  if (row == nullptr) return tl::unexpected(std::string("Crawl not found"));
  // `row` points into the history and is read again after this call, so the reset must leave that
  // vector alone.
  reset_crawl_data(s, std::min(row->pages, kOpenPagesCap));
  s.start_url = row->start_url;
  s.crawl_state = row->state;
  s.progress = {row->pages, 0, 0, 0, static_cast<double>(row->elapsed_secs.value_or(0)), 90'000'000,
                row->size_bytes, 0};
  return {};
}

Done DemoBackend::delete_crawl(std::string id) {
  std::lock_guard lock(shared_->mu);
  // Every row that matches by id or path is removed; an erased count of zero is what tells an
  // unknown crawl from a deleted one.
  if (std::erase_if(shared_->state.history, [&](const CrawlHistoryRow& r) { return names_row(r, id); }) == 0)
    return tl::unexpected(std::string("Crawl not found"));
  return {};
}

Done DemoBackend::rename_crawl(std::string id, std::string new_name) {
  std::lock_guard lock(shared_->mu);
  auto& rows = shared_->state.history;
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const CrawlHistoryRow& r) { return names_row(r, id); });
  if (row == rows.end()) return tl::unexpected(std::string("Crawl not found"));
  row->name = std::move(new_name);
  return {};
}

Expected<ComparisonResult> DemoBackend::compare_crawls(std::string first, std::string second) {
  // The lock is held to the end because `b` and `c` point into the history.
  std::lock_guard lock(shared_->mu);
  const auto* b = find_row(shared_->state.history, first);
  if (b == nullptr) return tl::unexpected(std::string("First crawl not found"));
  const auto* c = find_row(shared_->state.history, second);
  if (c == nullptr) return tl::unexpected(std::string("Second crawl not found"));
  if (first == second)
    return tl::unexpected(desktop::i18n::translate_key("backend.error.same_crawl", "Pick two different crawls"));
  const std::uint64_t e = b->pages, f = c->pages, m = std::min(e, f);
  const auto issues = [&](const std::string& id) {
    const auto it = shared_->state.issues.find(id);
    return it != shared_->state.issues.end() ? it->second : 0;
  };
  const std::uint64_t ib = issues(b->id), ic = issues(c->id);
  // One step of the generator seeded with the pair: increment, then mix.
  const std::uint64_t g = mix((e ^ std::rotl(f, 7)) + kGolden);
  // All figures come from the two page counts and the issue counts, so the same pair gives the
  // same answer each time. Rotating one count before the xor makes the order of the pair matter
  // and keeps equal counts from cancelling out.
  ComparisonResult r;
  r.baseline_urls = e;
  r.current_urls = f;
  // With 1000 baseline and 1200 current pages, `m` is 1000: new URLs fall between 200 and 239,
  // removed ones between 0 and 29.
  r.new_urls = (f - m) + g % 40;
  r.removed_urls = (e - m) + (g >> 8) % 30;
  r.titles_changed = g % 25 + m / 40;
  r.content_changed = (g >> 4) % 60 + m / 18;
  r.status_changed = (g >> 12) % 15 + m / 90;
  // The smaller issue count is taken from the larger so that the subtraction cannot wrap: 30 and
  // 50 give 10, plus 0 to 19.
  r.issues_new = (ib > ic ? ib - ic : ic - ib) / 2 + g % 20;
  r.issues_fixed = (g >> 16) % 80;
  return r;
}

}  // namespace brinvalk::backend::demo
