/*
 * Checks what the sitemap analysis reports when the URLs listed in sitemaps are held against the
 * crawled pages. Each test states its pages and links, and run takes them through the snapshot and
 * the link graph to a list of findings. A sitemap entry is just a link of kind Sitemap from the
 * sitemap's URL to the listed one, so entries and ordinary links travel together in one list.
 */
#include "brinvalk/analysis/post/sitemaps.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::sitemaps {
namespace {

using core::LinkKind;
using namespace post;
using testing::lines;
using testing::link;
using testing::summary;

// The steps depend on each other: the visitor needs the assembled snapshot, and the scores are
// stored after the last link was visited and before the check reads the graph.
Findings run(const std::vector<PageSummary>& pages, const std::vector<core::Link>& links) {
  const auto snap = testing::snapshot_of(pages);
  graph::LinkGraph g;
  // One slot for each page of the snapshot, not of the input, since assembly drops repeated URLs.
  g.stats.resize(snap.pages.size());
  graph::LinkVisitor v(g, snap, nullptr);
  for (const auto& l : links) v.visit_link(l);
  graph::store_link_scores(g, snap);
  Findings f;
  check_sitemaps(snap, g, f);
  return f;
}

core::Link listed(std::string sitemap, std::string url) { return link(std::move(sitemap), std::move(url), LinkKind::Sitemap); }

// The one link is a hyperlink, so no sitemap is known and the page is not reported as missing from
// one.
TEST(Sitemaps, NothingWithoutSitemapEntries) {
  EXPECT_TRUE(run({summary("https://s/a")}, {link("https://s/a", "https://s/a")}).empty());
}

// Each page differs from a plain one in a single respect, named by its path. The URL never-crawled
// has no page and shares its sitemap's host, so it yields no finding.
TEST(Sitemaps, PagesAgainstTheSitemaps) {
  auto redirected = summary("https://s/moved", kFlagRedirect);
  redirected.status = 301;
  auto missing = summary("https://s/missing");
  missing.status = 404;
  auto noindex = summary("https://s/noindex");
  noindex.flags &= ~(kFlagIndexable | kFlagCandidate);
  auto external = summary("https://o/ext");
  external.flags = kFlagHtml;
  auto blocked = summary("https://s/private", kFlagRobotsBlocked);
  // Status 0 alone would say nothing of the cause; with the robots flag the detail reads "blocked
  // by robots.txt" instead of a status.
  blocked.status = 0;
  blocked.flags &= ~(kFlagIndexable | kFlagCandidate);
  const auto f = run({summary("https://s/", kFlagStartUrl), summary("https://s/linked"), summary("https://s/multi"),
                      summary("https://s/unlisted"), summary("https://s/canon-only"), redirected, missing, noindex,
                      external, blocked},
                     {
                         listed("https://s/sm1.xml", "https://s/"),
                         listed("https://s/sm1.xml", "https://s/linked"),
                         listed("https://s/sm1.xml", "https://s/linked"),  // twice in one sitemap
                         listed("https://s/sm1.xml", "https://s/multi"),
                         listed("https://s/sm2.xml", "https://s/multi"),
                         listed("https://s/sm3.xml", "https://s/multi"),
                         listed("https://s/sm1.xml", "https://s/canon-only"),
                         listed("https://s/sm1.xml", "https://s/moved"),
                         listed("https://s/sm1.xml", "https://s/missing"),
                         listed("https://s/sm1.xml", "https://s/noindex"),
                         listed("https://s/sm1.xml", "https://o/ext"),
                         listed("https://s/sm1.xml", "https://s/never-crawled"),
                         listed("https://s/sm1.xml", "https://s/private"),
                         // On another host than the sitemap, and never crawled.
                         listed("https://s/sm2.xml", "https://www.s/page"),
                         listed("https://s/sm1.xml", "https://www.s/page"),
                         link("https://s/", "https://s/private"),
                         link("https://s/", "https://s/linked"),
                         link("https://s/", "https://s/multi"),
                         link("https://s/", "https://s/moved"),
                         link("https://s/", "https://s/missing"),
                         link("https://s/", "https://s/noindex"),
                         link("https://s/", "https://s/canon-only", LinkKind::Canonical),
                     });
  EXPECT_EQ(lines(f), (std::vector<std::string>{
                          "sitemaps.in_sitemap|https://s/|-",
                          "sitemaps.in_sitemap|https://s/canon-only|-",
                          "sitemaps.orphan_urls|https://s/canon-only|-",
                          "sitemaps.in_sitemap|https://s/linked|-",
                          "sitemaps.in_sitemap|https://s/missing|-",
                          "sitemaps.non_200_in_sitemap|https://s/missing|status 404",
                          "sitemaps.in_sitemap|https://s/moved|-",
                          "sitemaps.non_200_in_sitemap|https://s/moved|status 301",
                          "sitemaps.in_sitemap|https://s/multi|-",
                          "sitemaps.in_multiple_sitemaps|https://s/multi|3 sitemaps",
                          "sitemaps.in_sitemap|https://s/noindex|-",
                          "sitemaps.non_indexable_in_sitemap|https://s/noindex|-",
                          "sitemaps.in_sitemap|https://s/private|-",
                          "sitemaps.non_200_in_sitemap|https://s/private|blocked by robots.txt",
                          "sitemaps.not_in_sitemap|https://s/unlisted|-",
                          "sitemaps.non_indexable_in_sitemap|https://o/ext|on another host than its sitemap https://s/sm1.xml",
                          "sitemaps.non_indexable_in_sitemap|https://www.s/page|on another host than its sitemap https://s/sm1.xml",
                      }));
}

// The limit itself is allowed: 50,000 entries pass and 50,001 are reported. With no pages in the
// snapshot, the URLs that both sitemaps list add no findings of their own.
TEST(Sitemaps, OversizedSitemapsOnly) {
  std::vector<core::Link> links;
  for (int i = 0; i < 50001; ++i) links.push_back(listed("https://s/big.xml", "https://s/p" + std::to_string(i)));
  for (int i = 0; i < 50000; ++i) links.push_back(listed("https://s/full.xml", "https://s/p" + std::to_string(i)));
  EXPECT_EQ(lines(run({}, links)), (std::vector<std::string>{"sitemaps.too_many_urls|https://s/big.xml|50001 URLs"}));
}

}  // namespace
}  // namespace brinvalk::analysis::sitemaps
