/*
 * Checks the demo's broken link list at two levels: the free functions that build, order and
 * filter the rows, and the backend calls that count, page and export them. The rows are generated
 * from the page traits, so the tests recompute the expected totals from the same traits or by
 * counting over the unfiltered rows. The backend test then compares counts, rows and the written
 * CSV with one another, and ends by closing the crawl, which empties the list.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "backend/demo/broken_links.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"

namespace demo = brinvalk::backend::demo;
namespace fs = std::filesystem;
using brinvalk::backend::BrokenLinkQuery;
using brinvalk::backend::BrokenLinkRow;
using brinvalk::store::BrokenLinkFilter;
using brinvalk::store::BrokenLinkSort;

TEST(DemoBrokenLinks, EveryRowIsALinkToABrokenPage) {
  // The argument is the number of pages in the crawl; links are derived for page indexes below it.
  const auto rows = demo::build_broken_links(4800);
  ASSERT_FALSE(rows.empty());
  std::uint64_t expected = 0;
  for (std::uint64_t i = 0; i < 4800; ++i) {
    const auto t = demo::page_traits_for_index(i);
    // A page counts as broken without a response (status 0) or from 400 up, unless it was blocked.
    // Links are counted, not pages: one broken page with three inlinks adds three rows.
    if (!t.blocked && (t.status == 0 || t.status >= 400)) expected += demo::inlinks_for_index(i, 4800).size();
  }
  EXPECT_EQ(rows.size(), expected);
  std::set<std::uint16_t> statuses;
  for (const auto& r : rows) {
    // The row holds only the address, so it is mapped back to its index to reach the traits it was
    // made from.
    const auto index = demo::page_index_from_url(r.target);
    ASSERT_TRUE(index) << r.target;
    const auto t = demo::page_traits_for_index(*index);
    EXPECT_FALSE(t.blocked);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.is_internal, t.internal);
    statuses.insert(r.status);
    // A row carries either an error kind or a status, not both: without a response there is no
    // status text, and with one there is no error kind.
    if (r.status == 0) {
      EXPECT_EQ(r.error_kind, "timeout");
      EXPECT_FALSE(r.status_text);
    } else {
      EXPECT_FALSE(r.error_kind);
      if (r.status == 404) {
        EXPECT_EQ(r.status_text, "Not Found");
      }
    }
  }
  for (auto s : statuses) EXPECT_TRUE(s == 0 || s >= 400) << s;
  // A crawl without pages gives an empty list and needs no special treatment by the caller.
  EXPECT_TRUE(demo::build_broken_links(0).empty());
}

TEST(DemoBrokenLinks, OrdersAndFilters) {
  const auto rows = demo::build_broken_links(4800);
  // A query left at its defaults drops no row and applies the default order.
  BrokenLinkQuery q;
  auto sorted = demo::filter_broken_links(rows, q);
  ASSERT_EQ(sorted.size(), rows.size());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), demo::broken_link_default_order));

  // False asks for descending, so the highest status of the sample, 503, comes first.
  q.sort = BrokenLinkQuery::Sort{BrokenLinkSort::Status, false};
  sorted = demo::filter_broken_links(rows, q);
  EXPECT_EQ(sorted.front().status, 503);
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    ASSERT_GE(sorted[k - 1].status, sorted[k].status);
    if (sorted[k - 1].status == sorted[k].status) {
      // Rows of equal status stay in the default order even though the status runs downwards.
      // Asking whether the later row sorts before the earlier one also lets identical rows pass.
      EXPECT_FALSE(demo::broken_link_default_order(sorted[k], sorted[k - 1]));
    }
  }
  // Ascending by follow puts followed links ahead of nofollow ones.
  q.sort = BrokenLinkQuery::Sort{BrokenLinkSort::Follow, true};
  sorted = demo::filter_broken_links(rows, q);
  EXPECT_FALSE(sorted.front().nofollow);

  // Pairs each filter with a plain predicate stating what it should keep. The lambdas capture
  // nothing, so they convert to the function pointer.
  const struct {
    BrokenLinkFilter filter;
    bool (*keeps)(const BrokenLinkRow&);
  } kFilters[] = {
      {BrokenLinkFilter::Internal, [](const BrokenLinkRow& r) { return r.is_internal; }},
      {BrokenLinkFilter::External, [](const BrokenLinkRow& r) { return !r.is_internal; }},
      {BrokenLinkFilter::ClientError, [](const BrokenLinkRow& r) { return r.status >= 400 && r.status < 500; }},
      {BrokenLinkFilter::ServerError, [](const BrokenLinkRow& r) { return r.status >= 500; }},
      {BrokenLinkFilter::NoResponse, [](const BrokenLinkRow& r) { return r.status == 0; }},
  };
  for (const auto& f : kFilters) {
    BrokenLinkQuery fq;
    fq.filter = f.filter;
    const auto kept = demo::filter_broken_links(rows, fq);
    // The expected number is recounted from the unfiltered rows, so it does not depend on the
    // filter code being tested.
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), f.keeps)));
  }

  // Search ignores case and looks at both URLs.
  BrokenLinkQuery upper;
  upper.search = "ALPENWERK";
  EXPECT_EQ(demo::filter_broken_links(rows, upper).size(), rows.size());
  // It is trimmed, and the anchor text is searched too.
  const auto with_anchor = std::find_if(rows.begin(), rows.end(), [](const BrokenLinkRow& r) {
    // The anchor must occur in neither address; otherwise the row could be found through a URL and
    // the search over anchors would go untested.
    return r.anchor && !r.anchor->empty() && r.source.find(*r.anchor) == std::string::npos &&
           r.target.find(*r.anchor) == std::string::npos;
  });
  // Stops here when no such row exists, since the next lines dereference the iterator.
  ASSERT_NE(with_anchor, rows.end());
  BrokenLinkQuery by_anchor;
  by_anchor.search = "  " + *with_anchor->anchor + " ";
  const auto found = demo::filter_broken_links(rows, by_anchor);
  // Other rows may contain the same text, so only the presence of this one is required.
  EXPECT_NE(std::find(found.begin(), found.end(), *with_anchor), found.end());
}

TEST(DemoBrokenLinks, BackendRowsCountsAndExport) {
  auto backend = demo::new_demo_backend();
  const auto counts = backend->broken_link_count();
  // The largest possible limit asks for everything from offset 0, so the end of the page has to be
  // capped at the number of rows.
  const auto all = backend->broken_link_rows({}, 0, UINT64_MAX);
  EXPECT_EQ(all.total, counts.total);
  EXPECT_EQ(all.rows.size(), counts.total);
  // Internal and external split the list completely, and so do the three status groups below: a
  // status is 0, from 400 to 499, or 500 and up.
  EXPECT_EQ(counts.internal + counts.external, counts.total);
  EXPECT_EQ(counts.client_error + counts.server_error + counts.no_response, counts.total);
  // The same revision hands out the same list.
  EXPECT_EQ(backend->broken_link_list(), backend->broken_link_list());

  const auto page = backend->broken_link_rows({}, 10, 5);
  ASSERT_EQ(page.rows.size(), 5U);
  EXPECT_EQ(page.rows[0], all.rows[10]);
  // An offset behind the last row gives an empty page.
  EXPECT_TRUE(backend->broken_link_rows({}, all.total + 3, 5).rows.empty());

  // mkdtemp writes the final name over the six X characters, so it needs a writable buffer that
  // ends in a null, which data() of a non-const string provides.
  std::string tmpl = (fs::temp_directory_path() / "demo-broken-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  BrokenLinkQuery q;
  q.filter = BrokenLinkFilter::ClientError;
  ASSERT_TRUE(backend->export_broken_links(q, (dir / "broken.csv").string()));
  std::ifstream in(dir / "broken.csv");
  std::string header;
  std::getline(in, header);
  // A substring search fixes the column names and their order, but allows other text around them
  // on the line.
  EXPECT_NE(header.find("Source,Destination,Status Code,Status,Type,Anchor Text,Alt Text,Follow,Link Position,Internal"),
            std::string::npos);
  // The header has been read already, so the remaining lines are rows. Lines and rows match only
  // as long as no field contains a line break.
  std::uint64_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, counts.client_error);
  // The parent of this path is a regular file, so the write fails whatever rights the user has,
  // which a read-only directory would not ensure.
  EXPECT_FALSE(backend->export_broken_links(q, (dir / "broken.csv" / "under-a-file.csv").string()));
  fs::remove_all(dir);

  backend->close_crawl();
  EXPECT_EQ(backend->broken_link_count().total, 0U);
}
