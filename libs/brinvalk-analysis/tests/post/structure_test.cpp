/*
 * Checks the findings on how pages refer to each other: redirects, canonicals, hreflang and AMP
 * links. Each test fills a Site with pages and links, and its run method builds the snapshot and
 * the link graph and hands both to the structure analysis. One run yields the findings of all
 * these groups, so the tests filter them by the prefix of their ids. Expected lists follow the
 * order of the findings, which is part of what is tested.
 */
#include "brinvalk/analysis/post/structure.hpp"

#include "brinvalk/analysis/catalogue.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::structure {
namespace {

using namespace post;
using testing::lines;
using testing::summary;

// A small crawl made by hand. Its helpers return a reference to the page just added so that a test
// can adjust it; the next page added may move the vector's contents, after which the reference
// must not be used.
struct Site {
  std::vector<PageSummary> pages;
  std::vector<core::Link> links;

  PageSummary& add(std::string url, std::uint16_t extra = 0) {
    pages.push_back(summary(std::move(url), extra));
    return pages.back();
  }
  PageSummary& redirect(std::string url, std::string to, std::uint16_t hops = 1) {
    auto& p = add(std::move(url), kFlagRedirect);
    p.status = 301;
    // A redirecting URL is no indexable page, so the flags that summary sets by default are taken
    // off again.
    p.flags &= ~(kFlagIndexable | kFlagCandidate);
    p.redirect_target = std::move(to);
    p.redirect_hops = hops;
    return p;
  }
  // Unlike redirect, this leaves the page indexable and a candidate: it still answers 200 and just
  // names another URL.
  PageSummary& canonical(std::string url, std::string to) {
    auto& p = add(std::move(url), kFlagCanonicalElsewhere);
    p.canonical = std::move(to);
    return p;
  }
  // Works on a snapshot made from a copy of the pages. The graph's stats are sized by that
  // snapshot, and the scores are stored after all links were visited and before the analysis.
  Findings run() {
    const auto snap = testing::snapshot_of(pages);
    graph::LinkGraph g;
    g.stats.resize(snap.pages.size());
    graph::LinkVisitor v(g, snap, nullptr);
    for (const auto& l : links) v.visit_link(l);
    graph::store_link_scores(g, snap);
    Findings f;
    analyze_structure(snap, g, f);
    return f;
  }
};

TEST(Structure, Redirects) {
  Site s;
  // The target lies outside the crawl, so the walk has no page to follow. The chain length and the
  // final status come from the page's own record.
  auto& off = s.redirect("https://s/off", "https://gone.example/", 3);
  off.redirect_final_status = 404;
  // One redirect to a page that answers 200 is in order and yields nothing.
  s.redirect("https://s/one", "https://s/ok");
  s.add("https://s/ok");
  s.redirect("https://s/loop-a", "https://s/loop-b");
  s.redirect("https://s/loop-b", "https://s/loop-a");
  // The loop flag set by the crawl outranks the hop count: the page is reported as a loop and not
  // as a chain of 2.
  s.redirect("https://s/self", "https://s/self", 2).flags |= kFlagRedirectLoop;
  // Hops add up along the walk: to-err to hop to err is 1 + 1 = 2, a chain that also ends in an
  // error. The page hop has one redirect and gets the error finding alone.
  s.redirect("https://s/to-err", "https://s/hop");
  s.redirect("https://s/hop", "https://s/err");
  s.add("https://s/err").status = 500;
  s.redirect("https://s/to-zero", "https://s/zero");
  // Status 0 means no answer was recorded and is not reported as an error, so to-zero is missing
  // from the list below.
  s.add("https://s/zero").status = 0;
  s.redirect("https://s/to-canon", "https://s/canon");
  s.canonical("https://s/canon", "https://s/ok");
  EXPECT_EQ(lines(s.run(), "response_codes."),
            (std::vector<std::string>{
                "response_codes.redirect_to_error|https://s/hop|ends in 500 https://s/err",
                "response_codes.redirect_loop|https://s/loop-a|-",
                "response_codes.redirect_loop|https://s/loop-b|-",
                "response_codes.redirect_chain|https://s/off|3 redirects",
                "response_codes.redirect_to_error|https://s/off|ends in 404",
                "response_codes.redirect_loop|https://s/self|-",
                "response_codes.redirect_canonical_chain|https://s/to-canon|https://s/canon is canonicalised elsewhere",
                "response_codes.redirect_chain|https://s/to-err|2 redirects",
                "response_codes.redirect_to_error|https://s/to-err|ends in 500 https://s/err",
            }));
  // The redirecting URL carries the finding, and its text says so.
  const FilterDef* def = find_filter("response_codes.redirect_canonical_chain");
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(std::string_view(def->description).starts_with("Redirects whose target")) << def->description;
}

TEST(Structure, RedirectWalkStopsAfterSixtyFourRedirectingPages) {
  // The loop below adds extra + 1 redirecting pages. With 63 there are 64, r1000 to r1063, and the
  // walk still reaches the end; with 64 there are 65, and it gives up and reports a loop.
  for (int extra : {63, 64}) {
    Site s;
    for (int i = 0; i <= extra; ++i) {
      // Counting from 1000 keeps the numbers at four digits, so r1000 sorts first and its finding
      // is f.front().
      auto next = i == extra ? std::string("https://s/end") : "https://s/r" + std::to_string(1000 + i + 1);
      s.redirect("https://s/r" + std::to_string(1000 + i), next);
    }
    s.add("https://s/end");
    const auto f = lines(s.run(), "response_codes.");
    EXPECT_EQ(f.front(), extra == 63 ? "response_codes.redirect_chain|https://s/r1000|64 redirects"
                                     : "response_codes.redirect_loop|https://s/r1000|-");
  }
}

TEST(Structure, Canonicals) {
  Site s;
  // Pages a and b name each other, which is a loop for both. Page c points into it from outside
  // and is reported as a chain, because a is itself canonicalised.
  s.canonical("https://s/a", "https://s/b");
  s.canonical("https://s/b", "https://s/a");
  s.canonical("https://s/c", "https://s/a");
  s.canonical("https://s/d", "https://s/target");
  s.add("https://s/target");
  s.canonical("https://s/e", "https://s/noindex");
  auto& ni = s.add("https://s/noindex");
  ni.flags &= ~(kFlagIndexable | kFlagCandidate);
  // No link leads to start, but a start URL needs none, so it is not reported as unlinked.
  s.canonical("https://s/f", "https://s/start");
  s.add("https://s/start", kFlagStartUrl);
  // Search engines ignore a canonical they cannot fetch: g is not canonicalised, so h's is no chain.
  s.add("https://s/g", kFlagCanonicalUnfetchable).canonical = "file:///build/g.html";
  s.canonical("https://s/h", "https://s/g");
  // These hyperlinks keep a, b and noindex out of the unlinked findings. Only canonicals point at
  // target and g, and both are reported.
  s.links = {testing::link("https://s/a", "https://s/b"), testing::link("https://s/b", "https://s/a"),
             testing::link("https://s/b", "https://s/noindex")};
  EXPECT_EQ(lines(s.run(), "canonicals."),
            (std::vector<std::string>{
                "canonicals.canonical_loop|https://s/a|loops through https://s/b",
                "canonicals.canonical_loop|https://s/b|loops through https://s/a",
                "canonicals.canonical_chain|https://s/c|https://s/a is canonicalised to another URL",
                "canonicals.non_indexable_canonical|https://s/e|https://s/noindex is not indexable",
                "canonicals.non_indexable_canonical|https://s/g|file:///build/g.html is not indexable",
                "canonicals.unlinked|https://s/g|only reachable through canonical declarations",
                "canonicals.unlinked|https://s/target|only reachable through canonical declarations",
            }));
}

TEST(Structure, Hreflang) {
  Site s;
  auto& en = s.add("https://s/en");
  // The fragment of "fr#x" is ignored when its page is looked up. Page es is listed under two
  // codes but reported once, and the last URL was not crawled and yields nothing.
  en.hreflang_pairs = {{"en-GB", "https://s/en"}, {"de", "https://s/de"}, {"fr", "https://s/fr#x"},
                       {"es", "https://s/es"}, {"es-MX", "https://s/es"}, {"it", "https://s/it"},
                       {"xx", "https://nowhere/"}};
  auto& de = s.add("https://s/de");
  // Codes are compared trimmed and without regard to case, so this agrees with "en-GB".
  de.hreflang_pairs = {{" EN-gb ", "https://s/en"}};
  auto& fr = s.add("https://s/fr", kFlagCanonicalElsewhere | kFlagNoindex);
  // The return tag leads to the right page under the wrong language, which makes it inconsistent
  // rather than missing. The two flags on fr add a finding each.
  fr.hreflang_pairs = {{"de", "https://s/en"}};
  s.add("https://s/es");
  // A page that does not answer 200 is reported for that alone; its missing return tag is not
  // reported as well.
  s.add("https://s/it").status = 404;
  // Spares de from the unlinked findings. The page en is reported too, since other pages reach it
  // through hreflang alone.
  s.links = {testing::link("https://s/en", "https://s/de")};
  EXPECT_EQ(lines(s.run(), "hreflang."),
            (std::vector<std::string>{
                "hreflang.unlinked_urls|https://s/en|only reachable through hreflang",
                "hreflang.unlinked_urls|https://s/es|only reachable through hreflang",
                "hreflang.unlinked_urls|https://s/fr|only reachable through hreflang",
                "hreflang.unlinked_urls|https://s/it|only reachable through hreflang",
                "hreflang.inconsistent_return_links|https://s/en|https://s/fr",
                "hreflang.missing_return_links|https://s/en|https://s/es",
                "hreflang.noindex_return_links|https://s/en|https://s/fr",
                "hreflang.non_200_urls|https://s/en|https://s/it",
                "hreflang.non_canonical_return_links|https://s/en|https://s/fr",
            }));
}

// The English page is also the x-default one; the German page lists the
// x-default first. Its return tag still names the English page "en".
TEST(Structure, HreflangReturnTagsPreferALanguageToXDefault) {
  Site s;
  s.add("https://s/en").hreflang_pairs = {
      {"en", "https://s/en"}, {"x-default", "https://s/en"}, {"de", "https://s/de"}};
  // Judging by the first tag alone would read "x-default" here and call the return tag
  // inconsistent with "en".
  s.add("https://s/de").hreflang_pairs = {
      {"x-default", "https://s/en"}, {"en", "https://s/en"}, {"de", "https://s/de"}};
  // Page en does not list fr in return, which is the one finding expected.
  s.add("https://s/fr").hreflang_pairs = {{"x-default", "https://s/fr"}, {"fr", "https://s/fr"},
                                          {"en", "https://s/en"}};
  s.links = {testing::link("https://s/en", "https://s/de"), testing::link("https://s/en", "https://s/fr"),
             testing::link("https://s/de", "https://s/en")};
  // Only the French page lacks a return tag; nothing is inconsistent.
  EXPECT_EQ(lines(s.run(), "hreflang."),
            (std::vector<std::string>{"hreflang.missing_return_links|https://s/fr|https://s/en"}));
}

// One English page for the UK and Ireland: a return tag in either code agrees
// with it, whatever order a page lists them in; a code it does not give
// itself does not.
TEST(Structure, HreflangReturnTagsMatchAnyLanguageOfTheirPage) {
  Site s;
  s.add("https://s/uk").hreflang_pairs = {
      {"en-GB", "https://s/uk"}, {"en-IE", "https://s/uk"}, {"de", "https://s/de"}, {"fr", "https://s/fr"},
      {"es", "https://s/es"}};
  // Page uk gives itself en-GB first and this page names en-IE first, so comparing the first codes
  // alone would report a mismatch.
  s.add("https://s/de").hreflang_pairs = {{"en-IE", "https://s/uk"}, {"en-GB", "https://s/uk"}, {"de", "https://s/de"}};
  s.add("https://s/fr").hreflang_pairs = {{"x-default", "https://s/uk"}, {"en-ie", "https://s/uk"}};
  // Neither code is one uk gives itself: "en" does not stand in for "en-GB" or "en-IE".
  s.add("https://s/es").hreflang_pairs = {{"en-US", "https://s/uk"}, {"en", "https://s/uk"}};
  s.links = {testing::link("https://s/uk", "https://s/de"), testing::link("https://s/uk", "https://s/fr"),
             testing::link("https://s/uk", "https://s/es"), testing::link("https://s/de", "https://s/uk")};
  EXPECT_EQ(lines(s.run(), "hreflang."),
            (std::vector<std::string>{"hreflang.inconsistent_return_links|https://s/uk|https://s/es"}));
}

// A page that names itself in thousands of languages, listed in the reverse
// of the order they are first met: a return tag in any one of them agrees.
TEST(Structure, HreflangReturnTagsAmongThousandsOfLanguages) {
  Site s;
  // The two other pages come first, so l1500 and l0 are met before the countdown from l2999 to l0
  // that names page a.
  std::vector<std::pair<std::string, std::string>> pairs = {{"l1500", "https://s/b"}, {"l0", "https://s/c"}};
  for (int i = 2999; i >= 0; --i) pairs.emplace_back("l" + std::to_string(i), "https://s/a");
  s.add("https://s/a").hreflang_pairs = std::move(pairs);
  s.add("https://s/b").hreflang_pairs = {{"l2999", "https://s/a"}, {"l1500", "https://s/b"}};
  // The code "xx" is not among the 3,000 that a gives itself, so c is inconsistent, while the
  // l2999 of b agrees.
  s.add("https://s/c").hreflang_pairs = {{"xx", "https://s/a"}, {"l0", "https://s/c"}};
  s.links = {testing::link("https://s/a", "https://s/b"), testing::link("https://s/a", "https://s/c"),
             testing::link("https://s/b", "https://s/a")};
  EXPECT_EQ(lines(s.run(), "hreflang."),
            (std::vector<std::string>{"hreflang.inconsistent_return_links|https://s/a|https://s/c"}));
}

TEST(Structure, Amp) {
  Site s;
  s.add("https://s/a").amp_url = "https://s/a-amp";
  // The AMP page names other as its canonical instead of a, so the return link is missing and the
  // finding falls on the AMP page.
  s.add("https://s/a-amp", kFlagAmp).canonical = "https://s/other";
  s.add("https://s/b").amp_url = "https://s/b-amp";
  // This pair names each other and yields no finding.
  s.add("https://s/b-amp", kFlagAmp | kFlagCanonicalElsewhere).canonical = "https://s/b";
  // Page c sets no amp_url; its finding comes from the Amp link below, whose target answers 404.
  s.add("https://s/c");
  s.add("https://s/c-amp").status = 404;
  s.add("https://s/other");
  // The AMP page's canonical page links back to it: /a still names an AMP
  // page whose canonical link is not /a.
  s.links = {testing::link("https://s/c", "https://s/c-amp", core::LinkKind::Amp),
             testing::link("https://s/a", "https://s/a-amp", core::LinkKind::Amp),
             testing::link("https://s/other", "https://s/a-amp", core::LinkKind::Amp)};
  EXPECT_EQ(lines(s.run(), "amp."), (std::vector<std::string>{
                                        "amp.missing_non_amp_return_link|https://s/a-amp|https://s/a",
                                        "amp.non_200|https://s/c|https://s/c-amp",
                                    }));
  // So its texts speak of the AMP page's canonical link, not of an amphtml
  // link missing on the canonical page.
  const FilterDef* def = find_filter("amp.missing_non_amp_return_link");
  // Must stop the test on null, as the lines below read through the pointer.
  ASSERT_NE(def, nullptr);
  EXPECT_NE(std::string_view(def->description).find("canonical link points elsewhere"), std::string_view::npos);
  EXPECT_NE(std::string_view(def->fix).find("AMP page's canonical link"), std::string_view::npos);
  // The broken AMP URL is reported on the page that names it.
  const FilterDef* broken = find_filter("amp.non_200");
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(std::string_view(broken->description).starts_with("Pages whose amphtml links")) << broken->description;
}

// With no pages and no links the graph's stats are empty too, and each step of run has to cope
// with that.
TEST(Structure, EmptyCrawl) { EXPECT_TRUE(Site().run().empty()); }

}  // namespace
}  // namespace brinvalk::analysis::structure
