/*
 * Runs the search for missing internal links on small made-up sites and compares the proposed rows
 * and the findings. Site collects pages, links and redirects by URL, then run builds the snapshot,
 * link graph and stored texts that find_link_opportunities needs. A page with a keyword can be a
 * target, and a page whose text mentions that keyword can be a source. The later tests call the
 * text helpers directly, where byte offsets into the page's text decide what is quoted.
 */
#include "brinvalk/analysis/post/opportunities.hpp"

#include <algorithm>

#include "brinvalk/analysis/post/cannibal.hpp"
#include "post_fixture.hpp"

namespace brinvalk::analysis::opportunities {
namespace {

using namespace post;
using testing::lines;
using testing::summary;

// Candidate pages with their main keywords, texts, scores and links.
struct Site {
  // Without a score or inlinks a page still takes part; tests set them only where ranking matters.
  struct Page {
    std::string url, keyword, text;
    std::optional<double> score;
    std::uint32_t inlinks = 0;
  };
  std::vector<Page> pages;
  std::vector<std::pair<std::string, std::string>> links;      // hyperlinks
  std::vector<std::pair<std::string, std::string>> redirects;  // page, where it redirects

  // Returns the site itself so that calls can be chained. The inlink count stays 0 until a test
  // sets it on pages.back().
  Site& page(std::string url, std::string keyword = "", std::string text = "", std::optional<double> score = {}) {
    pages.push_back({std::move(url), std::move(keyword), std::move(text), score});
    return *this;
  }

  struct Result {
    std::vector<LinkOpportunity> rows;
    Findings findings;
  };
  // Links and redirects name pages by URL, so every URL used in links must be among the pages or
  // the redirect sources before the snapshot is built.
  Result run() {
    std::vector<PageSummary> summaries;
    for (const auto& p : pages) {
      auto s = summary(p.url);
      if (!p.keyword.empty()) {
        s.main_keyword = p.keyword;
        // The key is what makes two pages rivals: "red shoes" and "shoes red" are treated as the
        // same keyword.
        s.keyword_key = cannibal::keyword_key(p.keyword, std::nullopt);
      }
      summaries.push_back(s);
    }
    for (const auto& [from, to] : redirects) {
      auto s = summary(from, kFlagRedirect);
      // A redirecting page is neither source nor target; it is in the snapshot only so that links
      // to it can be followed to their destination.
      s.flags &= ~kFlagCandidate;
      s.redirect_target = to;
      summaries.push_back(s);
    }
    const auto snap = testing::snapshot_of(summaries);
    graph::LinkGraph g;
    // Stats run parallel to the snapshot's pages, one entry for each, and are filled by looking up
    // the URL rather than by the order in which the test added the pages.
    g.stats.resize(snap.pages.size());
    for (const auto& p : pages) {
      g.stats[testing::index_of(snap, p.url)].link_score = p.score;
      g.stats[testing::index_of(snap, p.url)].inlinks = p.inlinks;
    }
    for (const auto& [a, b] : links) g.hyperlink_edges.emplace_back(testing::index_of(snap, a), testing::index_of(snap, b));
    // Puts the edges in order of source index, then target index, whatever order the test listed
    // them in.
    std::sort(g.hyperlink_edges.begin(), g.hyperlink_edges.end());
    testing::TempCrawl crawl;
    for (const auto& p : pages) crawl.add(testing::page_record(p.url, p.text));
    Result r;
    auto rows = find_link_opportunities(snap, g, crawl.store(), r.findings);
    EXPECT_TRUE(rows) << rows.error().display();
    r.rows = std::move(*rows);
    return r;
  }
};

std::vector<std::string> rows_of(const std::vector<LinkOpportunity>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.source_url + "|" + r.target_url + "|" + r.keyword + "|" + r.anchor + "|" + r.context +
                  (r.via_redirect ? "|via redirect" : ""));
  return out;
}

// Rows come out by target URL, then source URL. Page 3 is proposed for "red shoes sale" only,
// since the longer keyword takes the words that "red shoes" would also match. Page 2 shows that a
// comma may stand inside a mention; pages 4 and 5 show that a full stop, slash, number, line break
// or longer word prevents one.
TEST(Opportunities, MatchesWholeWordsWithinOneSentence) {
  Site s;
  s.page("https://s/target", "red shoes", "all about red shoes")
      .page("https://s/sale", "red shoes sale", "the sale page")
      .page("https://s/1", "", "Buy Red Shoes today. Nothing else.")
      .page("https://s/2", "", "We like red, shoes and hats")
      .page("https://s/3", "", "Great red shoes sale now")
      .page("https://s/4", "", "red. Shoes / red 2 shoes / bored shoes / red shoesx")
      .page("https://s/5", "", "red\nshoes")
      .page("https://s/6", "", "one")
      .page("https://s/7", "", "");
  const auto r = s.run();
  EXPECT_EQ(rows_of(r.rows), (std::vector<std::string>{
                                 "https://s/3|https://s/sale|red shoes sale|red shoes sale|Great red shoes sale now",
                                 "https://s/1|https://s/target|red shoes|Red Shoes|Buy Red Shoes today.",
                                 "https://s/2|https://s/target|red shoes|red, shoes|We like red, shoes and hats",
                             }));
  EXPECT_EQ(lines(r.findings),
            (std::vector<std::string>{
                "links.internal_link_opportunities|https://s/sale|1 page(s) mention \"red shoes sale\" without linking",
                "links.internal_link_opportunities|https://s/target|2 page(s) mention \"red shoes\" without linking",
            }));
}

// A soft hyphen inside a word of the source text is invisible: the word
// still names the keyword, and the anchor keeps the page's own characters.
TEST(Opportunities, OverlongKeywordsAreNoTargets) {
  // The prefix takes the keyword 8 bytes past the limit, so it is no target although page 1
  // mentions it in full.
  const std::string endless = "endless " + std::string(OpportunityKeywords::kMaxKeywordBytes, 'x');
  Site s;
  s.page("https://s/endless", endless, "a page")
      .page("https://s/target", "red shoes", "all about red shoes")
      .page("https://s/1", "", "Buy red shoes and " + endless + " today");
  const auto rows = s.run().rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].target_url, "https://s/target");

  std::vector<PageSummary> pages;
  for (int i = 0; i < 3; ++i) {
    auto page = summary("https://s/" + std::to_string(i));
    page.main_keyword = std::to_string(i) + std::string(1 << 20, 't');
    pages.push_back(page);
  }
  pages[0].main_keyword = "red shoes";
  const auto keywords = OpportunityKeywords::of(testing::snapshot_of(pages));
  ASSERT_TRUE(keywords.matcher);
  // The matcher holds one state for each of the 9 bytes of "red shoes" plus the root, 10 in all;
  // the two megabyte-long keywords add none.
  EXPECT_EQ(keywords.matcher->state_count(), std::string("red shoes").size() + 1);
}

TEST(Opportunities, SoftHyphenatedMention) {
  Site s;
  s.page("https://s/target", "fu\u00DFg\u00E4ngerweg", "alles zum Weg")
      .page("https://s/1", "", "Der Fu\u00DF\u00ADg\u00E4nger\u00ADweg ist breit.");
  // The context keeps the soft hyphens and capitals as well as the anchor, while the keyword
  // column shows the target's own spelling.
  EXPECT_EQ(rows_of(s.run().rows),
            std::vector<std::string>{"https://s/1|https://s/target|fu\u00DFg\u00E4ngerweg|"
                                     "Fu\u00DF\u00ADg\u00E4nger\u00ADweg|Der Fu\u00DF\u00ADg\u00E4nger\u00ADweg ist breit."});
}

TEST(Opportunities, ExistingLinksRedirectsAndRivals) {
  Site s;
  s.page("https://s/target", "red shoes")
      .page("https://s/twin", "shoes red", "red shoes twin")  // same keyword words: no proposal either way
      .page("https://s/linked", "", "red shoes, linked")
      .page("https://s/via", "", "red shoes again");
  // A direct link to the target rules a source out. A link that reaches it only through the
  // redirect does not: the row is still proposed, marked as via redirect, and counted in the
  // finding.
  s.links = {{"https://s/linked", "https://s/target"}, {"https://s/via", "https://s/old"}};
  s.redirects = {{"https://s/old", "https://s/target"}};
  const auto r = s.run();
  EXPECT_EQ(rows_of(r.rows),
            (std::vector<std::string>{"https://s/via|https://s/target|red shoes|red shoes|red shoes again|via redirect"}));
  EXPECT_EQ(lines(r.findings), (std::vector<std::string>{"links.internal_link_opportunities|https://s/target|1 page(s) "
                                                         "mention \"red shoes\" without linking"}));
}

TEST(Opportunities, FiftyStrongestSourcesOfSixty) {
  Site s;
  s.page("https://s/target", "red shoes");
  for (int i = 0; i < 60; ++i) {
    char url[32];
    // Integer division pairs the scores: src00 and src01 get 0, src10 and src11 get 5, src58 and
    // src59 get 29.
    std::snprintf(url, sizeof url, "https://s/src%02d", i);
    // Two sources share each score; the lower page index wins a tie.
    s.page(url, "", "see red shoes", (i / 2) * 1.0);
  }
  const auto r = s.run();
  ASSERT_EQ(r.rows.size(), 50u);
  // The ten weakest sources, src00 to src09, drop out. The kept rows are listed by URL, not by
  // score, so src10 comes first. The finding still counts all 60 mentions.
  EXPECT_EQ(r.rows.front().source_url, "https://s/src10");
  EXPECT_EQ(r.rows.back().source_url, "https://s/src59");
  EXPECT_EQ(lines(r.findings), (std::vector<std::string>{"links.internal_link_opportunities|https://s/target|60 "
                                                         "page(s) mention \"red shoes\" without linking"}));
}

TEST(Opportunities, FiveTargetsPerSourceFewestInlinksFirst) {
  Site s;
  std::string text = "we sell";
  for (int i = 0; i < 7; ++i) {
    const std::string kw = std::string("thing ") + char('a' + i);
    s.page("https://s/t" + std::to_string(i), kw);
    // Targets 0 and 1 have 9 inlinks, target 5 has 1 and the rest have 3. With room for five, the
    // two with 9 are left out; the rows then follow the target URL, so target 5 is not first.
    s.pages.back().inlinks = i < 2 ? 9 : (i == 5 ? 1 : 3);
    text += ", " + kw;
  }
  s.page("https://s/source", "", text);
  const auto r = s.run();
  std::vector<std::string> targets;
  for (const auto& row : r.rows) targets.push_back(row.target_url);
  EXPECT_EQ(targets, (std::vector<std::string>{"https://s/t2", "https://s/t3", "https://s/t4", "https://s/t5",
                                               "https://s/t6"}));
}

TEST(Opportunities, CommonKeywordsAreDropped) {
  // The site has 300 pages with the target. 15 mentions are exactly 5 percent and still give a
  // finding; 16 make the keyword too common.
  for (int mentions : {15, 16}) {
    Site s;
    s.page("https://s/target", "red shoes");
    for (int i = 0; i < 299; ++i)
      s.page("https://s/p" + std::to_string(i), "", i < mentions ? "red shoes" : "nothing here");
    EXPECT_EQ(s.run().findings.size(), mentions == 15 ? 1u : 0u) << mentions;
  }
}

TEST(Opportunities, Context) {
  const std::string long_before(250, 'b'), long_after(250, 'a');
  // The quote stops at the sentence's ends, keeps its closing mark and turns each run of white
  // space into one space.
  EXPECT_EQ(context_text("First. Then  red\tshoes here! Next", 13, 22), "Then red shoes here!");
  const std::string text = "x. " + long_before + " red shoes " + long_after + ".";
  const std::size_t at = text.find("red");
  const std::string c = context_text(text, at, at + 9);
  // 191 characters around the 9 of the match: 95 on each side, "…" included.
  EXPECT_EQ(c, "\u2026" + std::string(94, 'b') + " red shoes " + std::string(94, 'a') + "\u2026");
  const std::string anchor(210, 'w');
  // An anchor of 210 characters is never cut, though it leaves no room for its surroundings, which
  // shrink to the two ellipses.
  EXPECT_EQ(context_text("a " + anchor + " b", 2, 212), "\u2026" + anchor + "\u2026");
  EXPECT_EQ(anchor_text("x Red,\n  Shoes y", 2, 14), "Red, Shoes");
}

TEST(Opportunities, NormalisedText) {
  const auto n = normalise_text("Red, Shoes. Big 2 Deal\nNow  ok");
  // The \x01 marks a break no keyword can match across: here a full stop, a number and a line
  // break. The literal is split because a hex escape would otherwise swallow the "b" of "big" and
  // the "dea" of "deal".
  EXPECT_EQ(n.text, "red shoes\x01" "big\x01" "deal\x01" "now ok");
  ASSERT_EQ(n.words.size(), 6u);
  // Offsets point into the original text, end exclusive: "Shoes" fills bytes 5 to 9, after "Red,
  // ". This is how an anchor can quote the page's own spelling.
  EXPECT_EQ(n.words[1].text_start, 5u);
  EXPECT_EQ(n.words[1].text_end, 10u);
  EXPECT_TRUE(normalise_text("2024 3.5").words.empty());
}

}  // namespace
}  // namespace brinvalk::analysis::opportunities
