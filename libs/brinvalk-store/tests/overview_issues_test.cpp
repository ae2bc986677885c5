/*
 * Checks the store's filter counts and its findings: how they are counted, paged and read by
 * prefix. Each test fills a fresh StoreFixture, queues pages first and then the findings on them,
 * and compares what the read methods return. Findings are counted in two ways that must be kept
 * apart, by stored row and by distinct page, since one page can hold the same finding with several
 * details.
 */
#include <gtest/gtest.h>

#include <map>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

TEST(Overview, CountsEveryFilterInOneStatement) {
  StoreFixture f;
  auto empty = *f.store->overview_counts();
  ASSERT_EQ(empty.size(), 40u);
  for (const auto& c : empty) EXPECT_EQ(c.count, 0) << c.key;

  // Each page below falls into a different mix of filters, so a filter that takes in one page too
  // many shows up in its count.
  auto blocked = make_page_of("https://s/blocked", 0);
  blocked.blocked_by_robots = true;
  auto noindex = make_page_of("https://s/noindex", 200);
  noindex.data->directives.noindex = true;
  f.queue({make_page_of("https://s/moved", 301), blocked, noindex,
           make_page_of("https://s/doc.pdf", 200, true, core::ResourceType::Pdf),
           make_page_of("https://s/font.woff", 200, true, core::ResourceType::Font),
           make_page_of("http://x/gone", 0, false)});
  ASSERT_TRUE(f.store->queue_issues({{"h1.missing", "https://s/moved", std::nullopt}}));

  std::map<std::string, std::int64_t> counts;
  auto all = *f.store->overview_counts();
  for (const auto& c : all) counts[c.key] = c.count;
  // One key more than in the empty store, where there were 40: the queued finding h1.missing adds
  // its own.
  EXPECT_EQ(counts.size(), 41u);
  EXPECT_EQ(counts.count("response_codes.redirection_3xx"), 0u);  // aliases are not counted
  std::pair<const char*, std::int64_t> want[] = {
      {"internal.all", 5},           {"response_codes.all", 6},       {"response_codes.3xx", 1},
      {"response_codes.no_response", 1},  // the external page, not the blocked one
      {"response_codes.blocked_by_robots", 1}, {"internal.pdf", 1}, {"internal.fonts", 1},
      {"internal.other", 1},         // fonts count as other, PDFs do not
      {"external.all", 1},           {"security.https", 5},           {"directives.noindex", 1},
      {"directives.index", 2},       {"h1.missing", 1},
  };
  // A key that was not reported reads as 0 from the map, and each wanted count is at least 1, so
  // its absence fails here.
  for (const auto& [key, n] : want) EXPECT_EQ(counts[key], n) << key;
}

TEST(Issues, CountsPagesAndReaders) {
  StoreFixture f;
  f.queue({make_page("https://s/a"), make_page("https://s/b"), make_page_of("https://x/c", 200, false),
           make_page_of("https://s/i.png", 200, true, core::ResourceType::Image)});
  ASSERT_TRUE(f.store->queue_issues({{"content.thin", "https://s/a", "one"},
                                     {"content.thin", "https://s/a", "two"},
                                     {"content.thin", "https://s/b", std::nullopt},
                                     {"images.alt", "https://s/i.png", std::nullopt},
                                     {"links.external", "https://x/c", std::nullopt}}));
  // Page a holds the finding twice, with details one and two, and page b once: two pages, but
  // three rows.
  EXPECT_EQ(f.store->issue_counts()->front(), (IssueCount{"content.thin", 2}));
  EXPECT_EQ(*f.store->count_issue_rows("content.thin"), 3);

  // The rows run a/one, a/two, b, so offset 1 leaves the last two. The largest limit must mean no
  // limit rather than turn negative in SQLite's signed integers.
  auto page = *f.store->issue_urls_page("content.thin", 1, UINT64_MAX);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0], (core::Issue{"content.thin", "https://s/a", "two"}));
  // A finding queued without a detail comes back with an empty one.
  EXPECT_EQ(page[1].detail, "");
  // An offset past the signed range is no row, not the first rows again.
  EXPECT_TRUE(f.store->issue_urls_page("content.thin", UINT64_MAX, 10)->empty());

  // Keyed paging walks the same order as the offset pages.
  std::vector<core::Issue> walked;
  std::optional<IssueKey> after;
  for (;;) {
    auto part = *f.store->issue_urls_after("content.thin", after, 2);
    for (const auto& k : part) walked.push_back(k.issue);
    // A short part ends the walk before back() could be called on an empty one. Three rows come as
    // 2 and then 1; with four, a third and empty read would end it.
    if (part.size() < 2) break;
    after = part.back().key;
  }
  EXPECT_EQ(walked, *f.store->issue_urls_page("content.thin", 0, 100));

  EXPECT_EQ(f.store->issues_for_url("https://s/a")->size(), 2u);
  EXPECT_TRUE(f.store->issues_for_url("https://nowhere/")->empty());
  EXPECT_EQ(f.store->all_issues()->size(), 5u);

  // Only internal HTML pages count.
  std::vector<std::string> ids = {"content.thin", "images.alt", "links.external"};
  // The image and the external page drop out, and page a counts once despite its two rows.
  EXPECT_EQ(*f.store->count_urls_with_issues(ids), 2);
  EXPECT_EQ(*f.store->count_urls_with_issues({}), 0);
  std::vector<std::string> urls;
  ASSERT_TRUE(f.store->urls_with_issues(ids, [&](const std::string& u) { urls.push_back(u); }));
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"https://s/a", "https://s/b"}));
}

// More findings than counting threads, each with its own number of pages,
// some pages named twice by one finding (two details): every finding once,
// in id order, counting its pages.
TEST(Issues, CountsEveryFindingsPagesInIdOrder) {
  StoreFixture f;
  std::vector<core::PageRecord> pages;
  for (int i = 0; i < 12; ++i) pages.push_back(make_page("https://s/p" + std::to_string(i)));
  f.queue(pages);
  EXPECT_TRUE(f.store->issue_counts()->empty());
  std::vector<core::Issue> found;
  std::vector<IssueCount> want;
  // Finding k sits on pages 0 to k, with a second row on the odd ones: for k = 3 that is six rows
  // on four pages, so 4 is expected. Going from 11 down stores the ids in reverse, so insertion
  // order cannot pass for id order.
  for (int k = 11; k >= 0; --k) {
    const std::string id = "f" + std::string(1, static_cast<char>('a' + k));
    for (int i = 0; i <= k; ++i) {
      const std::string url = "https://s/p" + std::to_string(i);
      found.push_back({id, url, std::nullopt});
      if (i % 2) found.push_back({id, url, "second"});
    }
  }
  for (int k = 0; k < 12; ++k) want.push_back({"f" + std::string(1, static_cast<char>('a' + k)), k + 1});
  ASSERT_TRUE(f.store->queue_issues(found));
  EXPECT_EQ(*f.store->issue_counts(), want);
}

TEST(Issues, PrefixReadKeepsToTheFindingsOfThePrefix) {
  StoreFixture f;
  f.queue({make_page("https://s/a"), make_page("https://s/b")});
  // The ids sit close around the prefix. Raising the last byte of "content" gives "contenu", so
  // contenu.y lies just past the end of that range, while content_extra.x would match "content."
  // if the underscore or the dot were treated loosely.
  ASSERT_TRUE(f.store->queue_issues({{"content.thin", "https://s/a", std::nullopt},
                                     {"content.thin", "https://s/b", "d"},
                                     {"content_extra.x", "https://s/a", std::nullopt},
                                     {"content", "https://s/b", std::nullopt},
                                     {"contenu.y", "https://s/a", std::nullopt},
                                     {"y.after", "https://s/b", std::nullopt}}));
  auto read = [&](std::string_view prefix) {
    std::vector<core::Issue> out;
    EXPECT_TRUE(f.store->for_each_issue_with_prefix(prefix, [&](const core::Issue& i) {
      out.push_back(i);
      return true;
    }));
    std::vector<std::string> ids;
    for (const auto& i : out) ids.push_back(i.issue_id + "@" + i.url);
    return ids;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(read("content."), (V{"content.thin@https://s/a", "content.thin@https://s/b"}));
  // Rows come in byte order of the id: the bare id first, then the dot, which sorts before the
  // underscore.
  EXPECT_EQ(read("content"), (V{"content@https://s/b", "content.thin@https://s/a", "content.thin@https://s/b",
                                "content_extra.x@https://s/a"}));
  // A prefix of 0xFF bytes has no raised neighbour of its own length.
  EXPECT_EQ(read("\xFF\xFF"), V{});
  EXPECT_EQ(read("").size(), 6u);
  EXPECT_EQ(read("nothing."), V{});
}
