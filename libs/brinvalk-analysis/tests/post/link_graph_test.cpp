/*
 * Checks how crawled links become a graph of pages with counts, scores and findings. Some tests
 * hand links straight to a LinkVisitor through the Graph helper; others store them in a temporary
 * crawl and build the graph both by streaming the store and from LinkRows read beforehand, which
 * must agree. Links first become per-page stats and edges; store_link_scores then adds unique
 * inlinks and scores, and check_link_findings turns the graph into findings. Stats are indexed by
 * page position, so a graph belongs to the snapshot it was built with.
 */
#include "brinvalk/analysis/post/link_graph.hpp"

#include <gmock/gmock.h>

#include <algorithm>

#include "post_fixture.hpp"

namespace brinvalk::analysis::graph {
namespace {

using core::LinkKind;
using namespace post;
using testing::lines;
using testing::link;
using testing::summary;

// Keeps a graph together with the snapshot its stats refer to. The constructor gives stats one
// entry per page before any link is fed, since at() and the findings address pages by position.
struct Graph {
  CrawlSnapshot snap;
  LinkGraph graph;
  std::vector<float> progress;

  explicit Graph(std::vector<PageSummary> pages) : snap(testing::snapshot_of(std::move(pages))) {
    graph.stats.resize(snap.pages.size());
  }
  void feed(const std::vector<core::Link>& links) {
    // Fails on a step of another phase and keeps the percentages. Each feed makes a new visitor:
    // the graph adds up over several calls, while the count of links towards the next step starts
    // again.
    Progress p = [&](std::string_view phase, float pct) {
      EXPECT_EQ(phase, "links");
      progress.push_back(pct);
    };
    LinkVisitor v(graph, snap, p);
    for (const auto& l : links) EXPECT_TRUE(v.visit_link(l));
  }
  const LinkStats& at(std::string_view url) { return graph.stats[testing::index_of(snap, url)]; }
};

TEST(LinkGraph, CountsPerPage) {
  auto ext = summary("https://other.org/x");
  ext.flags = kFlagHtml;  // crawled, not internal
  auto nofollow_page = summary("https://s/nf", kFlagNofollow);
  auto noindex_page = summary("https://s/ni");
  noindex_page.flags &= ~kFlagIndexable;
  auto css = summary("https://s/raw");
  css.flags = kFlagInternal | kFlagIndexable;  // not a parsed HTML page
  Graph g({summary("https://s/a"), summary("https://s/b"), summary("https://s/c"), ext, nofollow_page, noindex_page, css});
  auto nofollow = link("https://s/a", "https://s/c");
  nofollow.nofollow = true;
  g.feed({
      link("https://s/a", "https://s/a"),               // self: outlink only
      link("https://s/a", "https://s/b"),
      link("https://s/a", "https://s/b"),               // twice: 2 inlinks, 1 unique
      link("https://s/a", "https://s/b#top"),           // fragment resolves to the page
      link("https://s/a", "https://other.org/x"),       // crawled external page
      link("https://s/a", "https://s/uncrawled"),       // same host, not crawled
      link("https://s/a", "https://elsewhere.net/"),    // other host, not crawled
      link("https://S/a", "https://s/b"),               // not a page: ignored
      link("https://other.org/x", "https://s/b"),       // external source: ignored
      link("https://s/a", "https://s/c", LinkKind::Canonical),
      nofollow,
      link("https://s/nf", "https://s/c"),              // page says nofollow
      link("https://s/ni", "https://s/c"),              // from a non-indexable page
      link("https://s/raw", "https://s/c"),             // not HTML: still counted
      link("https://s/a", "https://s/c", LinkKind::Amp),
  });
  const auto& a = g.at("https://s/a");
  // Eight hyperlinks leave a: one to itself, three to b, two to other hosts, one to an uncrawled
  // URL and the nofollow one to c. The ninth comes from the canonical and AMP links, of which one
  // is counted.
  EXPECT_EQ(a.outlinks, 9u);
  // The page on other.org, although it was crawled, and elsewhere.net. An uncrawled URL on the
  // same host is not external.
  EXPECT_EQ(a.external_outlinks, 2u);
  EXPECT_EQ(a.inlinks, 0u);
  const auto& b = g.at("https://s/b");
  // The plain link, its repeat and the one with a fragment, all from a. The two links from sources
  // that are ignored add nothing.
  EXPECT_EQ(b.inlinks, 3u);
  EXPECT_EQ(b.follow_inlinks, 3u);
  const auto& c = g.at("https://s/c");
  // The links from ni and raw are followed, those from a and nf are nofollow, the last through its
  // page flag. The fifth is not a hyperlink, so it is in neither of the two counts that follow.
  EXPECT_EQ(c.inlinks, 5u);
  EXPECT_EQ(c.follow_inlinks, 2u);
  EXPECT_EQ(c.nofollow_inlinks, 2u);
  EXPECT_EQ(c.indexable_inlinks, 3u);
  EXPECT_EQ(c.non_indexable_inlinks, 1u);
  EXPECT_EQ(g.graph.amp_edges.size(), 1u);

  store_link_scores(g.graph, g.snap);
  // Counts linking pages instead of links: a alone for b, and a, nf, ni and raw for c. The value
  // is there once store_link_scores has run, which also empties other_edges.
  EXPECT_EQ(g.at("https://s/b").unique_inlinks, 1u);
  EXPECT_EQ(g.at("https://s/c").unique_inlinks, 4u);
  EXPECT_TRUE(g.graph.other_edges.empty());
  // Followed internal links a→b, ni→c and raw→c: c is strongest, the
  // pages nothing follows to are weakest.
  EXPECT_EQ(g.at("https://s/c").link_score, 100.0);
  EXPECT_EQ(g.at("https://s/a").link_score, 0.0);
  EXPECT_GT(*g.at("https://s/b").link_score, 0.0);
  EXPECT_LT(*g.at("https://s/b").link_score, 100.0);
  // No score at all, which differs from the 0.0 of an internal page that no followed link reaches.
  EXPECT_FALSE(g.at("https://other.org/x").link_score);

  Findings f;
  check_link_findings(g.graph, g.snap, f);
  EXPECT_EQ(lines(f, "links."), (std::vector<std::string>{
                                     "links.follow_and_nofollow_inlinks|https://s/c|2 follow, 2 nofollow",
                                 }));
}

// A pair of pages linked both followed and nofollow is one pair of the graph
// and one edge of the link score; a pair linked nofollow only is no edge.
TEST(LinkGraph, MixedFollowOfOnePairIsOneEdge) {
  Graph g({summary("https://s/a"), summary("https://s/b"), summary("https://s/c")});
  auto nofollow = [](const char* from, const char* to) {
    auto l = link(from, to);
    l.nofollow = true;
    return l;
  };
  g.feed({nofollow("https://s/a", "https://s/b"), link("https://s/a", "https://s/b"), link("https://s/a", "https://s/b"),
          nofollow("https://s/b", "https://s/c")});
  store_link_scores(g.graph, g.snap);
  const auto a = testing::index_of(g.snap, "https://s/a"), b = testing::index_of(g.snap, "https://s/b"),
             c = testing::index_of(g.snap, "https://s/c");
  // Edges hold each pair once, whatever its follow state: the three links from a to b become one.
  EXPECT_EQ(g.graph.hyperlink_edges, (std::vector<PagePair>{{a, b}, {b, c}}));
  EXPECT_EQ(g.at("https://s/b").unique_inlinks, 1u);
  EXPECT_EQ(g.at("https://s/c").unique_inlinks, 1u);
  // b is the one page a followed link leads to. c has its unique inlink from a nofollow link,
  // which passes no score on, so it ends at 0 like a.
  EXPECT_EQ(g.at("https://s/b").link_score, 100.0);
  EXPECT_EQ(g.at("https://s/a").link_score, 0.0);
  EXPECT_EQ(g.at("https://s/c").link_score, 0.0);
}

TEST(LinkGraph, InlinkFindings) {
  auto ni = summary("https://s/ni");
  ni.flags &= ~kFlagIndexable;
  Graph g({summary("https://s/a"), summary("https://s/b"), summary("https://s/c"), ni});
  auto nf = link("https://s/a", "https://s/b");
  nf.nofollow = true;
  g.feed({nf, link("https://s/ni", "https://s/c")});
  Findings f;
  // b has a single inlink, which is nofollow, and c a single one from a page that is not
  // indexable. Pages a and ni have no inlinks and get neither finding. The check works without
  // store_link_scores having run.
  check_link_findings(g.graph, g.snap, f);
  EXPECT_EQ(lines(f), (std::vector<std::string>{
                          "links.nofollow_inlinks_only|https://s/b|1 nofollow inlink(s)",
                          "links.non_indexable_inlinks_only|https://s/c|1 inlink(s) from non-indexable pages",
                      }));
}

TEST(LinkGraph, LinkFindingsByTarget) {
  std::vector<PageSummary> pages{summary("https://s/a")};
  for (int i = 1; i <= 5; ++i) pages.push_back(summary("https://s/r" + std::to_string(i), kFlagRedirect));
  // Appends to pages, so right after a call pages.back() is the page just made; setting the robots
  // flag below relies on that. The flags in drop are taken away from the defaults.
  auto status = [&](std::string url, std::uint16_t code, std::uint16_t drop = 0) {
    auto s = summary(std::move(url));
    s.status = code;
    s.flags &= ~drop;
    pages.push_back(s);
  };
  status("https://s/404", 404);
  status("https://s/503", 503);
  // This page and the 204 one both lack the indexable flag, but the one with status 200 alone is
  // reported as non-indexable. The 301 page has the status without the redirect flag and appears
  // in no finding.
  status("https://s/noindex", 200, kFlagIndexable);
  status("https://s/204", 204, kFlagIndexable);
  status("https://s/301", 301);
  status("https://s/img-dead", 0);
  status("https://s/img-blocked", 404);
  pages.back().flags |= kFlagRobotsBlocked;
  // An external page with an error status: the link to it must stay out of the client errors,
  // which name just the internal 404.
  auto ext404 = summary("https://o/404");
  ext404.flags = kFlagHtml;
  ext404.status = 404;
  pages.push_back(ext404);
  Graph g(pages);
  std::vector<core::Link> links;
  // Added from 5 down to 1, so that r1, r2, r3 in the finding show the targets are put in order
  // before the examples are taken.
  for (int i = 5; i >= 1; --i) links.push_back(link("https://s/a", "https://s/r" + std::to_string(i)));
  for (auto t : {"404", "503", "noindex", "204", "301"}) links.push_back(link("https://s/a", std::string("https://s/") + t));
  links.push_back(link("https://s/a", "https://o/404"));
  links.push_back(link("https://s/a", "https://s/img-dead", LinkKind::Image));
  links.push_back(link("https://s/a", "https://s/img-blocked", LinkKind::Image));
  links.push_back(link("https://s/a", "https://s/img-blocked", LinkKind::Js));
  g.feed(links);
  Findings f;
  check_link_findings(g.graph, g.snap, f);
  EXPECT_EQ(lines(f, "links.to"),
            (std::vector<std::string>{
                "links.to_client_error|https://s/a|https://s/404",
                "links.to_non_indexable|https://s/a|https://s/noindex",
                "links.to_redirect|https://s/a|5 URLs, e.g. https://s/r1, https://s/r2, https://s/r3",
                "links.to_server_error|https://s/a|https://s/503",
            }));
  // Status 0 makes the first image broken. The blocked one has status 404, yet it is left out here
  // and reported as a blocked resource, once for its image link and its script link together.
  EXPECT_EQ(lines(f, "images."), (std::vector<std::string>{"images.broken_images|https://s/a|https://s/img-dead"}));
  EXPECT_EQ(lines(f, "javascript."),
            (std::vector<std::string>{"javascript.pages_with_blocked_resources|https://s/a|https://s/img-blocked"}));
}

TEST(LinkGraph, ProgressEveryHundredThousandLinks) {
  Graph g({summary("https://s/a")});
  // Neither end is a page of the snapshot. Such links add nothing to the graph but still count
  // towards the next progress step.
  g.feed(std::vector<core::Link>(99999, link("https://x/", "https://y/")));
  EXPECT_TRUE(g.progress.empty());
  g.feed(std::vector<core::Link>(1, link("https://x/", "https://y/", LinkKind::Sitemap)));
  EXPECT_TRUE(g.progress.empty());  // a new visitor counts from 0
  LinkVisitor v(g.graph, g.snap, [&](std::string_view, float pct) { g.progress.push_back(pct); });
  for (int i = 0; i < 200000; ++i) v.visit_link(link("https://x/", "https://y/"));
  // One step for each 100,000 links. The percentage stays at 25, the value at which the links
  // phase starts in a full run.
  EXPECT_EQ(g.progress, (std::vector<float>{25.0f, 25.0f}));
}

TEST(LinkGraph, UrlAuthorityAndRemap) {
  // The authority keeps its case, user part and port, and ends at the first /, ? or #. A scheme is
  // not required.
  EXPECT_EQ(url_authority("https://User@Host:8080/p?q#f"), "User@Host:8080");
  EXPECT_EQ(url_authority("host.com?x"), "host.com");
  EXPECT_EQ(url_authority("https://h#x/y"), "h");
  EXPECT_TRUE(remap_edges({}, {}).empty());
  // Each end is looked up in the table by its old position: 1 becomes 0, while 0 and 2 become -1.
  // An edge that loses one end or both stays in the list, in its place.
  EXPECT_EQ(remap_edges({{0, 1}, {2, 2}}, {-1, 0, -1}),
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 0}, {-1, -1}}));
}

TEST(LinkGraph, StreamsTheStoredLinks) {
  testing::TempCrawl crawl;
  crawl.add(testing::page_record("https://s/a"));
  crawl.add(testing::page_record("https://s/b"));
  crawl.add({link("https://s/a", "https://s/b"), link("https://s/b", "https://s/a"),
             link("https://sitemap/x.xml", "https://s/b", LinkKind::Sitemap)});
  std::vector<PageSummary> pages{summary("https://s/a"), summary("https://s/b")};
  const auto snap = testing::snapshot_of(pages);
  // Streamed from the store, and from the rows read before the summaries;
  // then once more with an id too large for the rows, which are read again.
  auto check = [&] {
    // Read anew on each call, because building a graph from the rows consumes them.
    auto rows = LinkRows::read(crawl.store());
    ASSERT_TRUE(rows) << rows.error().display();
    for (auto graph : {build_link_graph(crawl.store(), snap, nullptr), build_link_graph(std::move(*rows), snap, nullptr)}) {
      ASSERT_TRUE(graph) << graph.error().display();
      EXPECT_EQ(graph->stats[0].inlinks, 1u);
      // The inlink of b is the one from a. The sitemap's link is counted in sitemap_sizes instead.
      EXPECT_EQ(graph->stats[1].inlinks, 1u);
      EXPECT_TRUE(graph->has_sitemap_links);
      EXPECT_EQ(graph->sitemap_sizes.at("https://sitemap/x.xml"), 1u);
    }
  };
  check();
  ASSERT_TRUE(crawl.store().flush());
  // 4294967301 is 2^32 + 5, so it does not fit in 32 bits. The links are changed first, while the
  // lookup by URL still yields the old id; the other way round they would keep an id that no URL
  // has.
  crawl.sql(
      "UPDATE links SET to_id=4294967301 WHERE to_id=(SELECT id FROM urls WHERE url='https://s/b');"
      "UPDATE links SET from_id=4294967301 WHERE from_id=(SELECT id FROM urls WHERE url='https://s/b');"
      "UPDATE urls SET id=4294967301 WHERE url='https://s/b'");
  check();
}


// Every value of a graph made and scored, one line each, to compare two.
std::vector<std::string> described(LinkGraph graph, const CrawlSnapshot& snap) {
  // Scoring changes the graph, so this function takes it by value and callers move theirs in.
  // Scores and unique inlinks are then part of the comparison.
  store_link_scores(graph, snap);
  std::vector<std::string> out;
  for (std::uint32_t p = 0; p < snap.size(); ++p) {
    const auto& s = graph.stats[p];
    // A page without a score prints -1, which sets it apart from a score of 0.
    out.push_back(snap.pages[p].url + " " + std::to_string(s.inlinks) + " " + std::to_string(s.unique_inlinks) + " " +
                  std::to_string(s.outlinks) + " " + std::to_string(s.external_outlinks) + " " +
                  std::to_string(s.follow_inlinks) + " " + std::to_string(s.nofollow_inlinks) + " " +
                  std::to_string(s.indexable_inlinks) + " " + std::to_string(s.non_indexable_inlinks) + " " +
                  std::to_string(s.sitemap_count) + " " + std::to_string(s.link_score.value_or(-1)));
  }
  // Edges, findings and off-host entries are printed in the order the graph holds them, so two
  // graphs have to agree on that order too.
  for (const auto& [a, b] : graph.hyperlink_edges) out.push_back("h " + std::to_string(a) + " " + std::to_string(b));
  for (const auto& [a, b] : graph.amp_edges) out.push_back("amp " + std::to_string(a) + " " + std::to_string(b));
  for (const auto& f : graph.link_findings)
    out.push_back("f " + std::string(finding_issue_id(f.kind)) + " " + std::to_string(f.source) + " " + std::to_string(f.target));
  for (const auto& [url, sitemap] : graph.off_host_listed) out.push_back("off " + url + " " + sitemap);
  std::vector<std::string> sizes;
  for (const auto& [sitemap, n] : graph.sitemap_sizes) sizes.push_back("size " + sitemap + " " + std::to_string(n));
  // Sorting keeps the iteration order of the sitemap map out of the comparison.
  std::sort(sizes.begin(), sizes.end());
  out.insert(out.end(), sizes.begin(), sizes.end());
  return out;
}

// A list crawl's URL table holds every listed URL, fetched or not: the rows
// read before the summaries keep only the URLs the links name, and the graph
// is the one of every URL streamed from the store.
TEST(LinkGraph, RowsOfAListCrawlMakeTheStreamedGraph) {
  testing::TempCrawl crawl;
  // Adds the URLs from from up to to - 1 to the table in one statement, with no page record. from
  // must be below to, or the VALUES list would be empty and the SQL invalid.
  auto listed = [&](int from, int to) {
    std::string sql = "INSERT INTO urls(url) VALUES ";
    for (int i = from; i < to; ++i) sql += (i > from ? ",('" : "('") + std::string("https://s/listed?n=") + std::to_string(i) + "')";
    crawl.sql(sql);
  };
  listed(0, 3000);
  auto redirect = testing::page_record("https://s/r");
  redirect.fetch.redirect_chain = {{"https://s/r", 301, "https://s/a"}};
  auto missing = testing::page_record("https://s/gone");
  missing.fetch.status = 404;
  for (const auto& r : {testing::page_record("https://s/a"), testing::page_record("https://s/b"), redirect, missing})
    crawl.add(r);
  auto nofollow = link("https://s/b", "https://s/a");
  nofollow.nofollow = true;
  crawl.add({link("https://s/a", "https://s/b"), nofollow, link("https://s/a", "https://s/r"),
             link("https://s/b", "https://s/gone"), link("https://s/a", "https://out/x"),
             link("https://s/b", "https://s/listed?n=7"), link("https://s/a", "https://s/img.png", LinkKind::Image),
             link("https://map/x.xml", "https://s/b", LinkKind::Sitemap),
             link("https://map/x.xml", "https://elsewhere/y", LinkKind::Sitemap),
             link("https://s/sitemap.xml", "https://s/a", LinkKind::Sitemap)});
  // Enough links for the ids they name to reach the one of the last.
  std::vector<core::Link> many;
  for (int i = 3000; i < 5000; ++i) many.push_back(link("https://s/a", "https://s/listed?n=" + std::to_string(i)));
  many.push_back(link("https://s/a", "https://s/late"));
  crawl.add(many);
  // Three thousand more URLs that no link names, added after the linked ones.
  listed(5000, 8000);
  // Named URLs far beyond the others: one stays so, one the later ids reach.
  auto move_id = [&](std::string_view url, std::string_view id) {
    // Changes the links before the URL, so that the lookup by text still finds the old id. from_id
    // is left alone, so this fits URLs that are link targets and not sources.
    crawl.sql("UPDATE links SET to_id=" + std::string(id) + " WHERE to_id=(SELECT id FROM urls WHERE url='" +
              std::string(url) + "'); UPDATE urls SET id=" + std::string(id) + " WHERE url='" + std::string(url) + "'");
  };
  // 3000000000 is past the signed 32-bit limit of 2147483647 but still fits in 32 bits unsigned.
  move_id("https://elsewhere/y", "3000000000");
  move_id("https://s/gone", "4300000");
  move_id("https://s/late", "4400000");
  // Four pages among thousands of known URLs: link targets outside this list, such as listed?n=7,
  // have to be handled as uncrawled. r is a redirect through its flag, gone an error through the
  // status set below.
  std::vector<PageSummary> pages{summary("https://s/a"), summary("https://s/b"),
                                 summary("https://s/r", kFlagRedirect), summary("https://s/gone")};
  pages[3].status = 404;
  const auto snap = testing::snapshot_of(pages);

  auto streamed = build_link_graph(crawl.store(), snap, nullptr);
  ASSERT_TRUE(streamed) << streamed.error().display();
  // The streamed graph is the reference. The two checks below make sure that it holds targets with
  // moved ids, because two graphs that both lacked them would still compare equal.
  const auto want = described(std::move(*streamed), snap);
  EXPECT_THAT(want, ::testing::Contains("off https://elsewhere/y https://map/x.xml"));
  EXPECT_THAT(want, ::testing::Contains("f links.to_client_error " + std::to_string(testing::index_of(snap, "https://s/b")) +
                                            " " + std::to_string(testing::index_of(snap, "https://s/gone"))));
  auto rows = LinkRows::read(crawl.store());
  ASSERT_TRUE(rows) << rows.error().display();
  auto made = build_link_graph(std::move(*rows), snap, nullptr);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(described(std::move(*made), snap), want);
}

// The URL texts the rows keep run past one block of them: each comes back
// whole, as the graph streamed from the store reads it.
TEST(LinkGraph, RowsKeepLongUrlTextsWhole) {
  testing::TempCrawl crawl;
  crawl.add(testing::page_record("https://s/a"));
  std::vector<core::Link> listed{link("https://s/a", "https://s/a")};
  // 2500 URLs of more than 600 characters make over 1.5 MB of text. The number stands before the
  // padding, so a text that was cut short or swapped with another one changes a line of the
  // description.
  for (int i = 0; i < 2500; ++i)
    listed.push_back(link("https://map/x.xml", "https://elsewhere/" + std::to_string(i) + "/" + std::string(600, 'x'),
                          LinkKind::Sitemap));
  crawl.add(listed);
  std::vector<PageSummary> pages{summary("https://s/a")};
  const auto snap = testing::snapshot_of(pages);
  auto streamed = build_link_graph(crawl.store(), snap, nullptr);
  ASSERT_TRUE(streamed) << streamed.error().display();
  const auto want = described(std::move(*streamed), snap);
  // Looks for the last URL added, with its full padding, so that the reference itself is known to
  // be whole before the other graph is compared with it.
  EXPECT_THAT(want, ::testing::Contains("off https://elsewhere/2499/" + std::string(600, 'x') + " https://map/x.xml"));
  auto rows = LinkRows::read(crawl.store());
  ASSERT_TRUE(rows) << rows.error().display();
  auto made = build_link_graph(std::move(*rows), snap, nullptr);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(described(std::move(*made), snap), want);
}

}  // namespace
}  // namespace brinvalk::analysis::graph
