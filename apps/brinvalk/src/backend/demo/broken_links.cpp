/*
 * Builds the demo crawl's broken links from generated page traits, then filters, sorts, pages,
 * counts and exports them. The full list is kept in the shared state with the page count it was
 * built for, and is built again when that count differs. Rows, counts and export start from this
 * list. Rows and export also share filter_broken_links, so the file follows the table's rows and
 * order. The kept list is const, and filtering works on copies of its rows.
 */
#include "backend/demo/broken_links.hpp"

#include <algorithm>
#include <limits>

#include "backend/broken_link_table.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/page_builder.hpp"
#include "backend/demo/table_file.hpp"
#include "backend/demo/text_search.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::backend::demo {

namespace {

// -1, 0 or 1.
template <class T>
int compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_column(store::BrokenLinkSort column, const BrokenLinkRow& a, const BrokenLinkRow& b) {
  using enum store::BrokenLinkSort;
  switch (column) {
    case Source: return compare(a.source, b.source);
    case Destination: return compare(a.target, b.target);
    case Status: return compare(a.status, b.status);
    // A link without an anchor sorts as if its text were empty, so it comes first in ascending
    // order.
    case Anchor: return compare(a.anchor.value_or(""), b.anchor.value_or(""));
    case Kind: return compare(static_cast<int>(a.kind), static_cast<int>(b.kind));
    case Position: return compare(static_cast<int>(a.position), static_cast<int>(b.position));
    // False is less than true, so ascending order puts external links first, and in the Follow
    // column below the followed ones.
    case Scope: return compare(a.is_internal, b.is_internal);
    case Follow: return compare(a.nofollow, b.nofollow);
  }
  return 0;
}

bool in_filter(const BrokenLinkRow& r, store::BrokenLinkFilter filter) {
  using enum store::BrokenLinkFilter;
  switch (filter) {
    case Internal: return r.is_internal;
    case External: return !r.is_internal;
    case ClientError: return r.status >= 400 && r.status <= 499;
    // Has no upper bound, unlike the client errors: 404 is a client error, and everything from 500
    // up counts here.
    case ServerError: return r.status >= 500;
    case NoResponse: return r.status == 0;
    default: return true;
  }
}

}  // namespace

std::vector<BrokenLinkRow> build_broken_links(std::uint64_t pages) {
  std::vector<BrokenLinkRow> rows;
  for (std::uint64_t i = 0; i < pages; ++i) {
    const PageTraits t = page_traits_for_index(i);
    // A page that answered below 400 is not broken, so 200 and 301 are skipped. Status 0 lies
    // outside the range on purpose: no answer counts as broken, as 404 does.
    if (t.blocked || (t.status >= 1 && t.status <= 399)) continue;
    const auto sources = inlinks_for_index(i, pages);
    for (std::size_t k = 0; k < sources.size(); ++k) {
      core::Link link = link_between(sources[k], i, k);
      BrokenLinkRow r;
      r.source = std::move(link.from);
      r.target = std::move(link.to);
      r.anchor = std::move(link.anchor);
      r.alt = std::move(link.alt);
      r.nofollow = link.nofollow;
      r.position = link.position;
      r.kind = link.kind;
      // Status and scope are those of the destination page, so all links to one page share them.
      r.status = t.status;
      r.is_internal = t.internal;
      // Just one of the two texts is set, in line with broken_link_cells, which reads the error
      // kind for status 0 and the status text otherwise.
      if (t.status == 0)
        r.error_kind = "timeout";
      else
        r.status_text = std::string(reason_phrase(t.status));
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

bool broken_link_default_order(const BrokenLinkRow& a, const BrokenLinkRow& b) {
  // A result other than 0 settles the order; 0 means equal, and the next field decides.
  if (const int c = compare(a.status, b.status)) return c < 0;
  if (const int c = compare(a.target, b.target)) return c < 0;
  return a.source < b.source;
}

bool broken_link_column_order(store::BrokenLinkSort column, bool ascending, const BrokenLinkRow& a,
                              const BrokenLinkRow& b) {
  // The direction applies to the chosen column only. With Status descending, 500 comes before 404,
  // but two links with 404 are still ordered by destination from the lowest up. Equal values must
  // not count as "before" in either direction, or the sort would break.
  if (const int c = compare_column(column, a, b)) return ascending ? c < 0 : c > 0;
  return broken_link_default_order(a, b);
}

std::vector<BrokenLinkRow> filter_broken_links(const std::vector<BrokenLinkRow>& rows, const BrokenLinkQuery& query) {
  // Prepared once for all rows; an empty needle switches the search off.
  const std::string needle = search_needle(query.search);
  std::vector<BrokenLinkRow> out;
  for (const auto& r : rows) {
    if (!in_filter(r, query.filter)) continue;
    if (!needle.empty() && !field_has(r.source, needle) && !field_has(r.target, needle) &&
        !field_has(r.anchor.value_or(""), needle))
      continue;
    out.push_back(r);
  }
  // The sort is stable, so links with the same status, destination and source stay in the order
  // they were built.
  if (query.sort)
    std::stable_sort(out.begin(), out.end(), [&](const BrokenLinkRow& a, const BrokenLinkRow& b) {
      return broken_link_column_order(query.sort->column, query.sort->ascending, a, b);
    });
  else
    std::stable_sort(out.begin(), out.end(), broken_link_default_order);
  return out;
}

std::shared_ptr<const std::vector<BrokenLinkRow>> DemoBackend::broken_link_list() {
  std::uint64_t pages = 0;
  {
    std::lock_guard lock(shared_->mu);
    pages = shared_->state.pages;
    const auto& cache = shared_->state.broken_cache;
    // The list is valid only for the page count it was built with. The shared pointer is copied
    // out under the lock, so the caller's list lives on even if another replaces it.
    if (cache && cache->first == pages) return cache->second;
  }
  // Built outside the lock: a large crawl takes a while and every operation needs the lock.
  auto list = std::make_shared<const std::vector<BrokenLinkRow>>(build_broken_links(pages));
  std::lock_guard lock(shared_->mu);
  // Two callers may have built at the same time; the later one replaces the kept list, and each
  // returns its own.
  shared_->state.broken_cache = std::pair{pages, list};
  return list;
}

BrokenLinkRows DemoBackend::broken_link_rows(const BrokenLinkQuery& query, std::uint64_t offset, std::uint64_t limit) {
  auto rows = filter_broken_links(*broken_link_list(), query);
  BrokenLinkRows out;
  out.total = rows.size();
  // An offset past the end is pulled back to it, which gives an empty page with the right total.
  const std::uint64_t s = std::min<std::uint64_t>(offset, out.total);
  // Compares the limit with what is left instead of adding first, so a huge limit cannot overflow.
  // With 120 rows, offset 100 and limit 50, only 20 are left, so the end is 120.
  const std::uint64_t e = limit > out.total - s ? out.total : s + limit;
  // The rows are this call's own filtered copies, so moving them out does not touch the kept list.
  out.rows.assign(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(s)),
                  std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(e)));
  return out;
}

BrokenLinkCounts DemoBackend::broken_link_count() {
  const auto list = broken_link_list();
  BrokenLinkCounts c;
  for (const auto& r : *list) {
    ++c.total;
    using enum store::BrokenLinkFilter;
    // Each test adds 0 or 1. A link counts once by scope and once by kind of failure, so internal
    // and external together make the total.
    c.internal += in_filter(r, Internal);
    c.external += in_filter(r, External);
    c.client_error += in_filter(r, ClientError);
    c.server_error += in_filter(r, ServerError);
    c.no_response += in_filter(r, NoResponse);
  }
  return c;
}

Expected<std::uint64_t> DemoBackend::export_broken_links(const BrokenLinkQuery& query, std::string path) {
  // Exports all rows that match the query, not just the page on show.
  return write_table_file(kBrokenLinkHeaders, filter_broken_links(*broken_link_list(), query), broken_link_cells, path);
}

}  // namespace brinvalk::backend::demo
