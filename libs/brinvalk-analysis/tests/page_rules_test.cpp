/*
 * Exercises the per-page rules by building page data by hand, passing it to check_page and
 * comparing the ids and detail strings of the issues returned. Tests that vary parsed data alone
 * go through judge, while those that need fetch results, depth, performance figures or
 * indexability edit the page from html_page directly. The ids_with_prefix comparisons are exact
 * and ordered, so adding a rule to a family or changing the order in which issues are reported
 * changes the expected lists. In the details, "<no issue>" stands for a rule that did not fire and
 * "<absent>" for one that fired without a detail. Several tests change one object step by step, so
 * each check depends on the assignments before it.
 */
#include <gtest/gtest.h>

#include "brinvalk/analysis/content_date.hpp"
#include "brinvalk/parse/parse.hpp"
#include "support.hpp"

namespace brinvalk::analysis::rules {
namespace {

using testing::detail_of;
using testing::has_issue;
using testing::html_page;
using testing::ids_with_prefix;

// Judges a page given by its parsed data.
std::vector<Issue> judge(const core::PageData& data, const core::CrawlConfig& config = {}) {
  auto page = html_page();
  page.data = data;
  return check_page(page, config);
}

TEST(TitleRules, LengthWidthAndCount) {
  core::PageData d;
  // Blank titles count towards the number of titles but are passed over for length: three elements
  // are reported, yet the four characters measured are those of "Shop".
  d.titles = {"", "  ", "Shop"};
  auto issues = judge(d);
  EXPECT_EQ(ids_with_prefix(issues, "page_titles."),
            (std::vector<std::string>{"page_titles.below_chars", "page_titles.below_pixels", "page_titles.multiple"}));
  EXPECT_EQ(detail_of(issues, "page_titles.below_chars"), "4 characters");
  EXPECT_EQ(detail_of(issues, "page_titles.multiple"), "3 titles");

  // 65 characters is the longest title accepted by default and 66 the first that is too long.
  d.titles = {std::string(65, 'a')};
  EXPECT_FALSE(has_issue(judge(d), "page_titles.over_chars"));
  d.titles = {std::string(66, 'a')};
  EXPECT_EQ(detail_of(judge(d), "page_titles.over_chars"), "66 characters");
  // Sixty wide letters stay within the 65-character limit but measure 1133 px, so the width rule
  // has to fire independently of the length rule.
  d.titles = {std::string(60, 'W')};
  EXPECT_EQ(detail_of(judge(d), "page_titles.over_pixels"), "1133 px");

  // A title outside the head is reported from the parser's element list, so it appears beside the
  // missing title rather than being hidden by it.
  d.titles = {};
  d.elements_outside_head = {"title"};
  EXPECT_EQ(ids_with_prefix(judge(d), "page_titles."),
            (std::vector<std::string>{"page_titles.missing", "page_titles.outside_head"}));
}

TEST(TitleRules, SameAsFirstNonBlankH1) {
  core::PageData d;
  // The comparison collapses runs of spaces and trims the ends, so the double space here and the
  // padding in the H1 make no difference. The blank H1 before it is skipped.
  d.titles = {"Red  shoes"};
  d.h1 = {" ", " Red shoes "};
  EXPECT_TRUE(has_issue(judge(d), "page_titles.same_as_h1"));
  // Letter case does matter: "red shoes" is a different text from the title.
  d.h1 = {"red shoes"};
  EXPECT_FALSE(has_issue(judge(d), "page_titles.same_as_h1"));
  // A later H1 equal to the title is not enough, because the comparison stops at the first H1 with
  // text, here "Blue shoes".
  d.h1 = {"Blue shoes", "Red shoes"};
  EXPECT_FALSE(has_issue(judge(d), "page_titles.same_as_h1"));
}

TEST(DescriptionAndKeywordRules, Findings) {
  core::PageData d;
  // As with titles, the count includes the blank tag while the length comes from the one with
  // text: two descriptions, seven characters.
  d.meta_descriptions = {"", "Buy now"};
  // Two blank keyword tags give both findings: there is no keyword text, and there is more than
  // one tag.
  d.meta_keywords = {" ", ""};
  auto issues = judge(d);
  EXPECT_EQ(detail_of(issues, "meta_description.below_chars"), "7 characters");
  EXPECT_TRUE(has_issue(issues, "meta_description.below_pixels"));
  EXPECT_EQ(detail_of(issues, "meta_description.multiple"), "2 descriptions");
  EXPECT_TRUE(has_issue(issues, "meta_keywords.missing"));
  EXPECT_EQ(detail_of(issues, "meta_keywords.multiple"), "2 tags");

  // At 6.5 px for each x, 161 letters come to 1046.5 px, so this one text passes both the
  // character and the pixel limit.
  d.meta_descriptions = {std::string(161, 'x')};
  d.elements_outside_head = {"meta[name=description]"};
  issues = judge(d);
  EXPECT_EQ(detail_of(issues, "meta_description.over_chars"), "161 characters");
  EXPECT_EQ(detail_of(issues, "meta_description.over_pixels"), "1047 px");  // 1046.5 rounds up
  EXPECT_TRUE(has_issue(issues, "meta_description.outside_head"));
  EXPECT_TRUE(has_issue(judge({}), "meta_description.missing"));
}

TEST(HeadingRules, Findings) {
  // Expected ids list the H1 findings first and then the H2 findings. An H1 is multiple once two
  // of them have text, so a blank one beside "Welcome" raises nothing. The non_sequential finding
  // needs an H2 on a page with no H1 text: the row with a blank H1 has it, the row with no
  // headings at all does not.
  struct Case {
    std::vector<std::string> h1, h2;
    std::vector<std::string> ids;
  } cases[] = {
      {{"", "Welcome", "About"}, {"A"}, {"h1.multiple"}},
      {{"", "Welcome"}, {"A"}, {}},
      {{"Welcome", std::string(100, 'x'), std::string(100, 'y')}, {"A"}, {"h1.over_chars", "h1.multiple"}},
      {{" "}, {"A", "B"}, {"h1.missing", "h2.multiple", "h2.non_sequential"}},
      {{}, {}, {"h1.missing", "h2.missing"}},
      {{"T"}, {std::string(91, 'x')}, {"h2.over_chars"}},
  };
  for (const auto& c : cases) {
    core::PageData d;
    d.h1 = c.h1;
    d.h2 = c.h2;
    auto issues = judge(d);
    // The two families are collected by separate calls and joined, so the expected order of H1
    // before H2 does not depend on how check_page interleaves them.
    auto ids = ids_with_prefix(issues, "h1.");
    const auto h2 = ids_with_prefix(issues, "h2.");
    ids.insert(ids.end(), h2.begin(), h2.end());
    EXPECT_EQ(ids, c.ids);
  }
  core::PageData d;
  // Blank headings do not decide whether the multiple rule fires, but the number in its detail
  // includes them: two headings with text and one blank read as three.
  d.h1 = {"", "Welcome", "About"};
  d.h2 = {"a", "", "b"};
  auto issues = judge(d);
  EXPECT_EQ(detail_of(issues, "h1.multiple"), "3 H1s");
  EXPECT_EQ(detail_of(issues, "h2.multiple"), "3 H2s");
  // The long heading is the second one, so the length rule looks beyond the first H1. It fires
  // here without a detail, which is why "<absent>" is expected and not "<no issue>".
  d.h1 = {"Welcome", std::string(100, 'x')};
  EXPECT_EQ(detail_of(judge(d), "h1.over_chars"), "<absent>");
}

TEST(ContentRules, WordCounts) {
  core::PageData d;
  // The two limits nest: 74 words is both thin and low, 75 is no longer thin but still low, and
  // 150 is neither.
  d.word_count = 74;
  EXPECT_EQ(ids_with_prefix(judge(d), "content."),
            (std::vector<std::string>{"content.low_content", "content.thin_content"}));
  EXPECT_EQ(detail_of(judge(d), "content.thin_content"), "74 words");
  d.word_count = 75;
  EXPECT_EQ(ids_with_prefix(judge(d), "content."), (std::vector<std::string>{"content.low_content"}));
  d.word_count = 150;
  EXPECT_TRUE(ids_with_prefix(judge(d), "content.").empty());
}

TEST(ContentRules, SoftFourOhFourOnlyForStatus200) {
  auto page = html_page();
  page.data->titles = {"Page not found"};
  // Enough words to stay clear of the thin and low content limits, so the title alone has to give
  // the soft 404 away.
  page.data->word_count = 300;
  EXPECT_TRUE(has_issue(check_page(page, {}), "content.soft_404"));
  // 203 is also a success status, yet the rule does not apply to it.
  page.fetch.status = 203;
  EXPECT_FALSE(has_issue(check_page(page, {}), "content.soft_404"));
}

TEST(ContentRules, ReadabilityOfEnglishPages) {
  core::PageData d;
  d.word_count = 200;
  // Nine long words in a single sentence, which puts the Flesch score far down in the hardest
  // band. The word count of 200 is set separately and is not derived from this text.
  d.text = "Notwithstanding institutional considerations, interdisciplinary collaboration necessitates "
           "comprehensive organizational restructuring.";
  // The language is taken from the part before the hyphen or underscore, in any letter case.
  for (const char* english : {"en", "EN-gb", "en_US"}) {
    d.lang = english;
    EXPECT_TRUE(has_issue(judge(d), "content.readability_very_difficult")) << english;
  }
  // A page that declares no language is scored as if it were English.
  d.lang.reset();
  EXPECT_TRUE(has_issue(judge(d), "content.readability_very_difficult"));
  // A declared value that is not English switches the score off. That covers the lone "e", which
  // is just a prefix of "en", and a blank value, which is not treated like an undeclared one.
  for (const char* other : {"de", "fr-CA", "e", " "}) {
    d.lang = other;
    EXPECT_TRUE(ids_with_prefix(judge(d), "content.readability").empty()) << other;
  }

  // The parser's counts stand for the text they were counted in, and only it.
  d.lang.reset();
  d.text = "Short words are easy.";
  d.sentence_count = 1;
  EXPECT_TRUE(ids_with_prefix(judge(d), "content.readability").empty());
  // The figures 4 and 40 would make this easy sentence score as very difficult, so the finding
  // proves that the stored counts were used. They are accepted because text_bytes equals the
  // length of the text.
  d.letter_words = {4, 40, d.text.size()};
  EXPECT_TRUE(has_issue(judge(d), "content.readability_very_difficult"));
  // With the byte length off by one the counts belong to some other text. They are dropped, the
  // sentence itself is scored, and it is easy again.
  d.letter_words.text_bytes = d.text.size() - 1;
  EXPECT_TRUE(ids_with_prefix(judge(d), "content.readability").empty());

  auto page = html_page();
  page.data->word_count = 200;
  // A score already stored on the page is used as it stands. Exactly 30.0 falls in the difficult
  // band, not the very difficult one.
  page.readability = 30.0;
  EXPECT_EQ(detail_of(check_page(page, {}), "content.readability_difficult"), "Flesch 30.0");
  // The band is chosen from the unrounded score and one decimal is kept just for display. So 29.96
  // is very difficult although it prints as 30.0, the same text as the difficult page above.
  page.readability = 29.96;
  EXPECT_EQ(detail_of(check_page(page, {}), "content.readability_very_difficult"), "Flesch 30.0");
  page.readability = -12.34;
  EXPECT_EQ(detail_of(check_page(page, {}), "content.readability_very_difficult"), "Flesch -12.3");
  // A page without words gets no readability finding, even with a stored score.
  page.data->word_count = 0;
  EXPECT_TRUE(ids_with_prefix(check_page(page, {}), "content.readability").empty());
}

TEST(ContentRules, LargePage) {
  auto page = html_page();
  // 1048576 bytes is 1024 * 1024, and a page of exactly that size is accepted.
  page.fetch.body = std::string(1048576, ' ');
  EXPECT_FALSE(has_issue(check_page(page, {}), "content.large_page"));
  // Once size_bytes is set it takes precedence over the length of the body, which is still 1048576
  // here; the detail shows the larger figure.
  page.fetch.size_bytes = 1048577;
  EXPECT_EQ(detail_of(check_page(page, {}), "content.large_page"), "1048577 bytes");
}

TEST(ImageRules, AltAndSizeAttributes) {
  using testing::image;
  core::PageData d;
  // The first five images have no alt attribute, sp.png has a blank one, and the last two lie on
  // either side of the 125-character limit. Missing attribute and blank text are separate
  // findings, so sp.png is not among the five.
  d.images = {image("a.png"), image("b.png"), image("c.png"), image("d.png"), image("e.png"), image("sp.png", "  "),
              image("long.png", " " + std::string(126, 'x') + " "), image("ok.png", std::string(125, 'x'))};
  // Both width and height are needed. These two images have them, while ok.png gets a width alone
  // and so joins a.png to e.png: six in total, three named and "+3 more".
  d.images[5].width = d.images[5].height = "1";
  d.images[6].width = d.images[6].height = "1";
  d.images[7].width = "1";
  // The background image raises its own finding and is left out of the others; otherwise the
  // counts of images without alt or size would each be one higher.
  auto bg = image("bg.png");
  bg.is_background = true;
  d.images.push_back(bg);
  const auto issues = judge(d);
  EXPECT_TRUE(has_issue(issues, "images.background_images"));
  EXPECT_EQ(detail_of(issues, "images.missing_alt_text"), "sp.png");
  EXPECT_EQ(detail_of(issues, "images.missing_alt_attribute"), "a.png, b.png, c.png (+2 more)");
  EXPECT_EQ(detail_of(issues, "accessibility.image_missing_alt"), "a.png, b.png, c.png (+2 more)");
  EXPECT_EQ(detail_of(issues, "images.alt_over_chars"), "long.png");
  EXPECT_EQ(detail_of(issues, "images.missing_size_attributes"), "a.png, b.png, c.png (+3 more)");
}

TEST(CanonicalRules, Findings) {
  const std::string u = "https://example.com/page";
  core::PageData d;
  // Fragments are ignored when canonicals are compared. Both entries therefore name the page
  // itself: there are multiple canonicals, but they do not conflict.
  d.canonicals = {u + "#top", u};
  auto issues = judge(d);
  EXPECT_EQ(ids_with_prefix(issues, "canonicals."),
            (std::vector<std::string>{"canonicals.contains_canonical", "canonicals.self_referencing",
                                      "canonicals.multiple"}));
  EXPECT_EQ(detail_of(issues, "canonicals.multiple"), "2 canonicals");

  // One canonical pointing elsewhere outweighs the one pointing to the page: the page counts as
  // canonicalised to that target and no longer as self-referencing, and the conflict detail lists
  // both.
  d.canonicals = {u, u + "2"};
  issues = judge(d);
  EXPECT_EQ(detail_of(issues, "canonicals.canonicalised"), u + "2");
  EXPECT_EQ(detail_of(issues, "canonicals.multiple_conflicting"), u + ", " + u + "2");
  EXPECT_FALSE(has_issue(issues, "canonicals.self_referencing"));

  // Neither a blank value nor a bare fragment names a canonical, so the page has none. The
  // relative and outside_head findings come from their own fields and are raised all the same.
  d.canonicals = {" ", "#section"};
  d.canonical_relative = true;
  d.elements_outside_head = {"link[rel=canonical]"};
  EXPECT_EQ(ids_with_prefix(judge(d), "canonicals."),
            (std::vector<std::string>{"canonicals.missing", "canonicals.canonical_relative",
                                      "canonicals.outside_head"}));
}

TEST(DirectiveRules, Findings) {
  core::PageData d;
  // The text and the flag are set separately because they feed different things: the flag says
  // that the page is noindex, the text supplies the detail. noindex with follow is no
  // contradiction.
  d.directives.meta_robots = {"noindex, follow"};
  d.directives.noindex = true;
  auto issues = judge(d);
  EXPECT_EQ(detail_of(issues, "directives.noindex"), "noindex, follow");
  EXPECT_TRUE(has_issue(issues, "directives.follow"));
  EXPECT_FALSE(has_issue(issues, "directives.conflicting"));

  // Each conflict is written as the lower-cased directives of both sources, meta first. "INDEX"
  // against "googlebot: noindex" conflicts once the crawler name is removed, and "none"
  // contradicts "follow" because it includes nofollow. Directives that carry a value keep their
  // colon, even a date with colons of its own. "bing bot" contains a space and is not taken as a
  // crawler name, so its noindex does not count.
  struct Case {
    std::vector<std::string> meta, x_robots;
    std::string conflict;  // "<no issue>" when none
  } cases[] = {
      {{"index, noindex"}, {}, "index, noindex"},
      {{"INDEX"}, {"googlebot: noindex"}, "index, noindex"},
      {{"follow, none"}, {"max-snippet: 20", "unavailable_after: 25 Jun 2030 15:00:00 PST"},
       "follow, none, max-snippet: 20, unavailable_after: 25 jun 2030 15:00:00 pst"},
      {{"index,  ,follow"}, {"bing bot: noindex"}, "<no issue>"},
  };
  for (const auto& c : cases) {
    // The flags of this page stay at their defaults, so a conflict has to be found in the
    // directive texts themselves.
    core::PageData e;
    e.directives.meta_robots = c.meta;
    e.directives.x_robots = c.x_robots;
    EXPECT_EQ(detail_of(judge(e), "directives.conflicting"), c.conflict);
  }

  core::PageData all;
  // Initialised by position, so the values depend on the order in which the members are declared.
  // The first flag is noindex; being false, it yields directives.index, while the true flags yield
  // one finding each.
  all.directives = {{}, {"noarchive"}, false, true, true, true, true, true, "20", "large", "-1", "2030-01-01", true};
  issues = judge(all);
  EXPECT_EQ(ids_with_prefix(issues, "directives."),
            (std::vector<std::string>{"directives.index", "directives.nofollow", "directives.none",
                                      "directives.noarchive", "directives.nosnippet", "directives.noimageindex",
                                      "directives.max_snippet", "directives.max_image_preview",
                                      "directives.max_video_preview", "directives.unavailable_after",
                                      "directives.x_robots_tag", "directives.outside_head"}));
  EXPECT_EQ(detail_of(issues, "directives.max_video_preview"), "-1");
}

TEST(DirectiveRules, Refresh) {
  auto page = html_page();
  // A blank meta refresh is still present, so it supplies the detail even though a Refresh header
  // exists. It names no target and is therefore not a redirect.
  page.data->meta_refresh = " ";
  page.fetch.headers = {{"Refresh", "5"}};
  auto issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "directives.refresh"), " ");
  EXPECT_FALSE(has_issue(issues, "response_codes.redirection_meta_refresh"));
  // With the meta value gone, the header alone raises the refresh finding, but without a detail.
  page.data->meta_refresh.reset();
  EXPECT_EQ(detail_of(check_page(page, {}), "directives.refresh"), "<absent>");
  // The header is removed so that the findings below can come from the meta value alone.
  page.fetch.headers.clear();
  page.data->meta_refresh = "0; url=/new";
  issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "directives.refresh"), "0; url=/new");
  EXPECT_EQ(detail_of(issues, "response_codes.redirection_meta_refresh"), "0; url=/new");

  // A refresh without a URL stores the page's own URL: the page reloads and
  // redirects nowhere, though it still refreshes.
  for (const char* self : {"https://example.com/page", "https://example.com/page#top", "https://example.com/final"}) {
    // A target counts as the page itself when it equals the requested URL or the final URL, with
    // any fragment ignored. All three values are thus reloads, and none is a redirect.
    page.fetch.final_url = "https://example.com/final";
    page.data->meta_refresh = self;
    issues = check_page(page, {});
    EXPECT_EQ(detail_of(issues, "directives.refresh"), self);
    EXPECT_FALSE(has_issue(issues, "response_codes.redirection_meta_refresh")) << self;
  }
  page.data->meta_refresh = "https://example.com/other";
  EXPECT_EQ(detail_of(check_page(page, {}), "response_codes.redirection_meta_refresh"), "https://example.com/other");
}

TEST(HreflangRules, Findings) {
  using testing::hreflang;
  const std::string self = "https://example.com/page";
  core::PageData d;
  EXPECT_EQ(ids_with_prefix(judge(d), "hreflang."), (std::vector<std::string>{"hreflang.missing"}));

  // "en" and "EN" are one language with two targets, /a and /b, which makes it a multiple entry.
  // "eng" is rejected as a code. " X-Default " is recognised despite its case and spaces, so
  // missing_x_default does not appear.
  d.hreflang = {hreflang("en", "/a"), hreflang("EN", "/b"), hreflang("en", "/a#x"), hreflang("de", "/d"),
                hreflang("eng", "/e"), hreflang(" X-Default ", self + "#x")};
  auto issues = judge(d);
  EXPECT_EQ(ids_with_prefix(issues, "hreflang."),
            (std::vector<std::string>{"hreflang.contains_hreflang", "hreflang.incorrect_codes",
                                      "hreflang.multiple_entries"}));
  EXPECT_EQ(detail_of(issues, "hreflang.incorrect_codes"), "eng");
  EXPECT_EQ(detail_of(issues, "hreflang.multiple_entries"), "en");

  // The sole annotation names the final URL and not the requested one. It has no x-default, and
  // the canonical leads to a third address, so the annotations sit on a page that is not the
  // canonical one.
  auto redirected = html_page();
  redirected.fetch.final_url = "https://example.com/final";
  redirected.data->hreflang = {hreflang("en", "https://example.com/final")};
  redirected.data->canonicals = {"https://example.com/other"};
  redirected.data->elements_outside_head = {"link[rel=alternate]"};
  issues = check_page(redirected, {});
  EXPECT_EQ(ids_with_prefix(issues, "hreflang."),
            (std::vector<std::string>{"hreflang.contains_hreflang", "hreflang.missing_x_default",
                                      "hreflang.outside_head", "hreflang.not_using_canonical"}));
  // A local docs build's file: canonical is ignored by search engines, so the
  // annotations stand.
  redirected.data->canonicals = {"file:///usr/share/doc/page.html"};
  EXPECT_FALSE(has_issue(check_page(redirected, {}), "hreflang.not_using_canonical"));
  // Nor does one placed in the body: the page stays the canonical one.
  redirected.data->canonicals = {"https://example.com/other"};
  // Holds positions in the canonicals list: 0 marks the first and here sole canonical as placed
  // outside the head.
  redirected.data->canonicals_outside_head = {0};
  EXPECT_FALSE(has_issue(check_page(redirected, {}), "hreflang.not_using_canonical"));
}

TEST(LinkRules, CountsAndLimits) {
  core::CrawlConfig config;
  auto page = html_page("https://example.com/");
  page.depth = 6;
  // Fifty external links is the most accepted under the default configuration. The mailto link
  // added next counts as neither external nor internal, so the page still has no internal
  // outlinks.
  for (int i = 0; i < 50; ++i) page.data->links.push_back(testing::link("https://other.example/" + std::to_string(i)));
  page.data->links.push_back(testing::link("mailto:x@example.com"));
  auto issues = check_page(page, config);
  EXPECT_EQ(detail_of(issues, "links.high_crawl_depth"), "depth 6");
  EXPECT_FALSE(has_issue(issues, "links.high_external_outlinks"));
  EXPECT_TRUE(has_issue(issues, "links.no_internal_outlinks"));
  // Links to the page itself lead to no other page.
  auto self = html_page("https://example.com/a");
  // The requested and the final URL differ by a trailing slash, and a link to either one is a link
  // to the page itself.
  self.fetch.final_url = "https://example.com/a/";
  self.data->links = {testing::link("https://example.com/a"), testing::link("https://example.com/a/")};
  EXPECT_TRUE(has_issue(check_page(self, config), "links.no_internal_outlinks"));
  // The www host counts as internal to example.com, so this link ends the finding.
  self.data->links.push_back(testing::link("https://www.example.com/b"));
  EXPECT_FALSE(has_issue(check_page(self, config), "links.no_internal_outlinks"));
  // The 51st external link. The page now holds 52 links, but the mailto link is not part of the
  // reported number.
  page.data->links.push_back(testing::link("https://other.example/x"));
  EXPECT_EQ(detail_of(check_page(page, config), "links.high_external_outlinks"), "51 external outlinks");

  config.thresholds.high_outlinks = 40;  // the external limit stays 10
  // Shortening the list keeps its first entries, which are the external ones, so 11 links exceed
  // the limit of 10 and 10 links just meet it.
  page.data->links.resize(11);
  EXPECT_TRUE(has_issue(check_page(page, config), "links.high_external_outlinks"));
  page.data->links.resize(10);
  EXPECT_FALSE(has_issue(check_page(page, config), "links.high_external_outlinks"));

  config.thresholds.high_outlinks = 2;
  // The plain host, the www host and the explicit default port 443 are all internal, which gives
  // three links against a threshold of two.
  page.data->links = {testing::link("https://example.com/a"), testing::link("https://www.example.com/b"),
                      testing::link("https://example.com:443/c")};
  EXPECT_EQ(detail_of(check_page(page, config), "links.high_internal_outlinks"), "3 internal outlinks");

  // Links the per-page limit left out are told, whatever the threshold.
  config.thresholds.high_outlinks = 500;
  config.max_links_per_page = 3;
  // The total is the three links kept plus the nine cut, 12. That is far below the threshold of
  // 500, so it is the cut that raises the finding.
  page.data->links_cut.count = 9;
  EXPECT_EQ(detail_of(check_page(page, config), "links.high_internal_outlinks"),
            "12 links found, 9 left out by the limit of 3 links per page");
}

TEST(LinkRules, AnchorsNofollowAndLocalhost) {
  using testing::link;
  auto page = html_page("https://example.com/");
  auto nofollow = link("https://example.com/n");
  nofollow.nofollow = true;
  // A method or keyword name set as code names its target.
  auto code_link = [](std::string to, std::string anchor) {
    // The flag marks an anchor as the name of an item in code, so a word such as "read" is not
    // judged as generic link text.
    auto l = link(std::move(to), core::LinkKind::Hyperlink, std::move(anchor));
    l.anchor_names_item = true;
    return l;
  };
  auto image_link = link("https://example.com/img", core::LinkKind::Hyperlink, "");
  // The link has no text, but the alt text of its image names it. It is therefore missing from
  // both the no-anchor and the empty-link findings.
  image_link.alt = "Logo";
  page.data->links = {nofollow,
                      link("https://example.com/empty", core::LinkKind::Hyperlink, " "),
                      image_link,
                      link("https://example.com/1", core::LinkKind::Hyperlink, " Read more \u00BB"),
                      link("https://example.com/2", core::LinkKind::Hyperlink, "CLICK HERE!"),
                      link("https://example.com/3", core::LinkKind::Hyperlink, "\u2192 details"),
                      link("https://example.com/4", core::LinkKind::Hyperlink, "Read more about pricing"),
                      code_link("https://example.com/Reader#read()", "read"),
                      // A generic word that is the name of the page it opens (Sphinx's command references).
                      link("https://example.com/cmds/read.html", core::LinkKind::Hyperlink, "read"),
                      // An API reference's item pages: the kind, a dot, the name.
                      link("https://example.com/std/io/trait.Read.html", core::LinkKind::Hyperlink, "Read"),
                      link("https://example.com/std/keyword.continue.html", core::LinkKind::Hyperlink, "continue"),
                      link("https://example.com/thread.html", core::LinkKind::Hyperlink, "read"),
                      link("https://example.com/download/", core::LinkKind::Hyperlink, "Download"),
                      link("https://example.com/download.php?id=3", core::LinkKind::Hyperlink, "download"),
                      link("https://example.com/cmds/read.html", core::LinkKind::Hyperlink, "here"),
                      link("https://other.example/more", core::LinkKind::Hyperlink, "more"),
                      link("http://127.0.0.1:8080/dev"),
                      link("http://localhost/img.png", core::LinkKind::Image)};
  // Letter case, arrows and punctuation do not keep an anchor from being recognised as generic,
  // but the detail quotes it as written, merely trimmed. Six anchors are reported in link order,
  // three of them by text. The localhost finding names the hyperlink and leaves out the image.
  auto issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "links.internal_nofollow_outlinks"), "https://example.com/n");
  EXPECT_EQ(detail_of(issues, "links.internal_outlinks_no_anchor"), "https://example.com/empty");
  EXPECT_EQ(detail_of(issues, "links.non_descriptive_anchor"),
            "Read more \u00BB, CLICK HERE!, \u2192 details (+3 more)");
  EXPECT_EQ(detail_of(issues, "links.outlinks_to_localhost"), "http://127.0.0.1:8080/dev");
  EXPECT_EQ(detail_of(issues, "accessibility.empty_link_text"), "1 link(s)");

  // When the parser's own count of unnamed links is set it replaces the count made from the link
  // list, so zero silences the finding although the blank link is still there.
  page.data->unnamed_links = 0;
  EXPECT_FALSE(has_issue(check_page(page, {}), "accessibility.empty_link_text"));

  // Links to localhost are expected on a site that itself runs there.
  auto local = html_page("http://localhost:3000/");
  local.data->links = {link("http://localhost:3000/a")};
  EXPECT_FALSE(has_issue(check_page(local, {}), "links.outlinks_to_localhost"));
}

TEST(AmpRules, Findings) {
  core::PageData d;
  // A page that points to an AMP version is not an AMP page itself, so none of the rules for AMP
  // pages apply.
  d.amp_html_url = "https://example.com/amp";
  EXPECT_EQ(ids_with_prefix(judge(d), "amp."), (std::vector<std::string>{"amp.has_amp_link"}));

  auto page = html_page();
  page.data->is_amp = true;
  // A blank canonical counts as missing, and since no reason for the page being non-indexable is
  // given, that is reported as well.
  page.data->canonicals = {" "};
  page.indexability = core::Indexability::NonIndexable;
  page.data->links = {testing::link("https://example.com/x", core::LinkKind::Amp)};
  EXPECT_EQ(ids_with_prefix(check_page(page, {}), "amp."),
            (std::vector<std::string>{"amp.pages", "amp.missing_canonical", "amp.non_indexable_amp",
                                      "amp.has_amp_link"}));

  // Paired with its regular page through the canonical, as AMP requires: not
  // indexable by design. Kept out of the index otherwise, it is a finding.
  struct Case {
    const char* reason;
    bool finding;
  };
  // The three pages are alike except for the reason, canonical included, so it is the reason text
  // that decides. Changing the wording of "Canonical points elsewhere" where it is set would bring
  // the finding back for properly paired AMP pages.
  for (const Case& c : {Case{"Canonical points elsewhere", false}, Case{"noindex", true}, Case{"4xx error", true}}) {
    auto amp = html_page();
    amp.data->is_amp = true;
    amp.data->canonicals = {"https://example.com/regular"};
    amp.indexability = core::Indexability::NonIndexable;
    amp.indexability_reason = c.reason;
    EXPECT_EQ(has_issue(check_page(amp, {}), "amp.non_indexable_amp"), c.finding) << c.reason;
  }
}

TEST(StructuredDataRules, Findings) {
  // Empty script elements, as the parser records them (text and error line):
  // no data, but not readable JSON either.
  for (const char* scripts : {R"(<script type="application/ld+json">  </script>)",
                              R"(<script type="application/ld+json"></script><script type="application/ld+json">
                                 </script>)"}) {
    // The page goes through the real parser, so the rule is tested against the errors that parsing
    // actually records.
    core::FetchResult f;
    f.url = "https://example.com/";
    f.status = 200;
    f.content_type = "text/html";
    f.body = std::string("<html><head>") + scripts + "</head><body></body></html>";
    const auto parsed = parse::parse_page(f, core::default_crawl_config());
    // Ends the test here if the parser recorded no error, since the comparison below would then
    // not be about an empty block.
    ASSERT_FALSE(parsed.structured.parse_errors.empty());
    EXPECT_EQ(ids_with_prefix(judge(parsed), "structured_data."),
              (std::vector<std::string>{"structured_data.missing", "structured_data.parse_errors"}))
        << scripts;
  }

  // A block the parser could not read is named once, by its number, not
  // again by the validator's own "invalid JSON" line.
  struct Broken {
    const char* scripts;
    const char* detail;
  };
  for (const Broken& b :
       {Broken{R"(<script type="application/ld+json">{</script>)", "JSON-LD block 1: "},
        Broken{R"(<script type="application/ld+json"></script>)", "JSON-LD block 1: empty JSON-LD block"},
        Broken{R"(<script type="application/ld+json">{"@context":"https://schema.org","@type":"Thing","name":"x"}</script>
                  <script type="application/ld+json">{"name": </script>)",
               "JSON-LD block 2: "}}) {
    core::FetchResult f;
    f.url = "https://example.com/";
    f.status = 200;
    f.content_type = "text/html";
    f.body = std::string("<html><head>") + b.scripts + "</head><body></body></html>";
    // In the last case block 1 is valid and block 2 is broken, so the expected number counts all
    // blocks and not just the failed ones.
    const auto issues = judge(parse::parse_page(f, core::default_crawl_config()));
    const std::string detail = detail_of(issues, "structured_data.parse_errors");
    // Just the start is compared, because the rest may be the JSON parser's own wording. Errors
    // are joined by a comma and a space, so finding none shows that the block was named once.
    EXPECT_TRUE(detail.starts_with(b.detail)) << detail;
    EXPECT_EQ(detail.find(", "), std::string::npos) << detail;
    EXPECT_EQ(detail.find("invalid JSON"), std::string::npos) << detail;
  }

  core::PageData d;

  d.structured.json_ld = {};
  // An error from microdata is enough for the page to count as containing structured data, unlike
  // the empty scripts above, which leave it missing.
  d.structured.parse_errors = {"microdata: bad itemprop"};
  EXPECT_EQ(ids_with_prefix(judge(d), "structured_data."),
            (std::vector<std::string>{"structured_data.contains", "structured_data.parse_errors"}));

  // The first block is broken but no parser error names it, so here the validator's "invalid JSON"
  // line is wanted and follows the microdata error.
  d.structured.json_ld = {"{", R"({"@context":"https://schema.org","@type":"Product","name":"Shoe","offers":{}})"};
  d.structured.microdata_types = {"https://schema.org/Gadget"};
  d.structured.rdfa_types = {"schema:Product"};
  const auto issues = judge(d);
  EXPECT_EQ(ids_with_prefix(issues, "structured_data."),
            (std::vector<std::string>{"structured_data.json_ld", "structured_data.microdata", "structured_data.rdfa",
                                      "structured_data.contains", "structured_data.parse_errors",
                                      "structured_data.validation_errors", "structured_data.validation_warnings"}));
  // The text after "invalid JSON: " comes from the JSON parser, so it is not compared.
  EXPECT_TRUE(detail_of(issues, "structured_data.parse_errors").starts_with("microdata: bad itemprop, invalid JSON: "));
  // An empty offers object counts as no offer, and is itself checked as an Offer.
  EXPECT_EQ(detail_of(issues, "structured_data.validation_errors"),
            "Product.offers: Google requires one of offers, review or aggregateRating for product rich results, "
            "Offer.price: required property is missing");
  EXPECT_EQ(detail_of(issues, "structured_data.validation_warnings"),
            "Product.image: recommended property is missing, Product.description: recommended property is missing, "
            "Product.sku: recommended property is missing (+5 more)");
}

// A page of some hundred thousand broken blocks, each named by the parser:
// every block's number is looked up among the errors at once, and the
// detail shows the first three with the count of the rest.
TEST(StructuredDataRules, ManyBrokenBlocks) {
  constexpr std::size_t kBlocks = 400'000;
  core::PageData d;
  // Each block is broken and would add an "invalid JSON" line of its own if its number were not
  // found among the errors. The total of 400000, three shown and 399997 counted, proves that none
  // was reported twice.
  d.structured.json_ld.assign(kBlocks, "{");
  d.structured.parse_errors.reserve(kBlocks);
  for (std::size_t i = 1; i <= kBlocks; ++i)
    d.structured.parse_errors.push_back("JSON-LD block " + std::to_string(i) + ": unexpected end");
  const auto issues = judge(d);
  EXPECT_EQ(detail_of(issues, "structured_data.parse_errors"),
            "JSON-LD block 1: unexpected end, JSON-LD block 2: unexpected end, JSON-LD block 3: unexpected end "
            "(+399997 more)");
}

TEST(SocialRules, Findings) {
  core::PageData d;
  // A blank og:title counts as missing. Because some Open Graph tag exists, the missing ones are
  // listed singly and no_open_graph is not raised.
  d.og = {{"og:title", " "}};
  EXPECT_EQ(ids_with_prefix(judge(d), "social."),
            (std::vector<std::string>{"social.og_missing_title", "social.og_missing_description",
                                      "social.og_missing_image", "social.og_missing_url", "social.no_twitter_card"}));
  // The card name is trimmed and compared without regard to case, but spaces do not stand in for
  // underscores. An empty name is invalid too, and its detail is the empty string, which differs
  // from "<no issue>".
  const std::pair<const char*, const char*> cards[] = {
      {" Summary_Large_Image ", "<no issue>"}, {"summary large image", "summary large image"}, {"", ""}};
  for (auto [card, detail] : cards) {
    d.twitter = {{"twitter:card", card}};
    EXPECT_EQ(detail_of(judge(d), "social.twitter_invalid_card"), detail) << card;
  }
  EXPECT_TRUE(has_issue(judge({}), "social.no_open_graph"));
}

TEST(MobileRules, Viewport) {
  // Names and values are read in any case, with spaces around the equals sign and with commas or
  // semicolons between them. A maximum scale of 1.0 or -.5 disables zoom and 2 does not; "yes" and
  // "-inf" are not taken as numbers and have no effect. A viewport without a device width is
  // invalid, and a blank one counts as missing.
  struct Case {
    std::optional<std::string> viewport;
    std::vector<std::string> ids;
  } cases[] = {
      {"Width=Device-Width, Initial-Scale=1", {}},
      {"width = device-width", {}},
      {"width=device-width, maximum-scale=1.0", {"accessibility.zoom_disabled"}},
      {"width=device-width, maximum-scale=2", {}},
      {"width=device-width, maximum-scale=yes", {}},
      {"width=device-width, maximum-scale=-inf", {}},
      {"width=device-width, maximum-scale=-.5", {"accessibility.zoom_disabled"}},
      {"width=device-width; user-scalable=NO", {"accessibility.zoom_disabled"}},
      {"initial-scale=1", {"mobile.invalid_viewport"}},
      {" ", {"mobile.missing_viewport"}},
      {std::nullopt, {"mobile.missing_viewport"}},
  };
  for (const auto& c : cases) {
    core::PageData d;
    d.viewport = c.viewport;
    // Language and title are filled in so that the accessibility findings collected below can come
    // from the viewport alone.
    d.lang = "en";
    d.titles = {"t"};
    auto issues = judge(d);
    auto ids = ids_with_prefix(issues, "mobile.");
    const auto a11y = ids_with_prefix(issues, "accessibility.");
    ids.insert(ids.end(), a11y.begin(), a11y.end());
    EXPECT_EQ(ids, c.ids) << c.viewport.value_or("<none>");
  }
  core::PageData d;
  d.viewport = "width=device-width, maximum-scale=1.0";
  EXPECT_EQ(detail_of(judge(d), "accessibility.zoom_disabled"), "width=device-width, maximum-scale=1.0");
  d.viewport.reset();
  // The alternate link is reported on its own account and does not make up for the missing
  // viewport.
  d.links = {testing::link("https://m.example.com/", core::LinkKind::MobileAlt)};
  EXPECT_EQ(ids_with_prefix(judge(d), "mobile."),
            (std::vector<std::string>{"mobile.missing_viewport", "mobile.alternate_link"}));
}

TEST(AccessibilityRules, LanguageTitleRefreshAndAudit) {
  core::PageData d;
  d.titles = {"t"};
  EXPECT_EQ(ids_with_prefix(judge(d), "accessibility."), (std::vector<std::string>{"accessibility.missing_lang"}));
  // An underscore is not valid in a lang attribute, though the readability rule still reads such a
  // value as English. The detail is trimmed but keeps its letter case.
  d.lang = " EN_us ";
  EXPECT_EQ(detail_of(judge(d), "accessibility.invalid_lang"), "EN_us");
  d.lang = "en";
  d.titles = {" "};
  EXPECT_EQ(ids_with_prefix(judge(d), "accessibility."),
            (std::vector<std::string>{"accessibility.missing_page_title"}));

  d.titles = {"t"};
  // What counts is a finite delay above zero, with or without a URL and with a semicolon or a
  // comma after it. "url=/next" has no delay to read, and "inf" is not accepted as one.
  for (auto [refresh, delayed] : std::initializer_list<std::pair<const char*, bool>>{
           {"0; url=/next", false}, {"5; url=/next", true}, {"2.5", true}, {"url=/next", false}, {"3,url=/x", true},
           {"inf; url=/next", false}}) {
    d.meta_refresh = refresh;
    EXPECT_EQ(has_issue(judge(d), "accessibility.meta_refresh_delay"), delayed) << refresh;
  }
  // As the parser keeps a refresh: the resolved target, with the written
  // text (delay and URL) as the rel of its refresh link.
  for (auto [written, delayed] : std::initializer_list<std::pair<const char*, bool>>{
           {"0; url=/next", false}, {"5; url=/next", true}, {"30", true}}) {
    d.meta_refresh = "https://s.test/next";
    // The resolved target no longer carries a delay, so the rule has to find it in the link of
    // this kind. Without the link, "5; url=/next" could not be told from an immediate redirect.
    core::Link refresh;
    refresh.kind = core::LinkKind::MetaRefresh;
    refresh.to = *d.meta_refresh;
    refresh.rel = written;
    d.links = {refresh};
    EXPECT_EQ(has_issue(judge(d), "accessibility.meta_refresh_delay"), delayed) << written;
  }
  d.links.clear();

  auto page = html_page();
  page.data->lang = "en";
  page.data->titles = {"t"};
  // Impact and tags are matched without regard to case: "Critical" and "WCAG2A" count. One
  // violation can appear under several findings, as color-contrast does under all violations,
  // serious and wcag2aa.
  page.axe_violations = {testing::violation("color-contrast", "serious", {"wcag2aa", "wcag21aa"}),
                               testing::violation("image-alt", "Critical", {"WCAG2A", "section508"}),
                               testing::violation("region", "moderate", {"best-practice"})};
  const auto issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "accessibility.axe_violations"), "color-contrast, image-alt, region");
  EXPECT_EQ(detail_of(issues, "accessibility.axe_critical"), "image-alt");
  EXPECT_EQ(detail_of(issues, "accessibility.axe_serious"), "color-contrast");
  EXPECT_EQ(detail_of(issues, "accessibility.axe_wcag2a"), "image-alt");
  EXPECT_EQ(detail_of(issues, "accessibility.axe_wcag2aa"), "color-contrast");
  EXPECT_EQ(detail_of(issues, "accessibility.axe_best_practice"), "region");
  EXPECT_FALSE(has_issue(issues, "accessibility.axe_minor"));
}

TEST(PerformanceRules, Metrics) {
  auto page = html_page();
  // Starts each run with fresh metrics, so no value carries over from the run before. The page
  // keeps the metrics after the call, and the detail checks that follow a run read those same
  // values.
  auto run = [&](auto set) {
    page.perf.emplace();
    set(*page.perf);
    return ids_with_prefix(check_page(page, {}), "performance.");
  };
  EXPECT_TRUE(run([](auto& p) { p.lcp_ms = 2500; }).empty());
  EXPECT_EQ(run([](auto& p) { p.lcp_ms = 2501; }), (std::vector<std::string>{"performance.lcp_needs_improvement"}));
  // The limit is applied to milliseconds and the detail is rounded: 2501 ms is over the limit of
  // 2500 but prints as 2.5 s.
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.lcp_needs_improvement"), "LCP 2.5 s");
  run([](auto& p) {
    p.lcp_ms = 4001;
    // The element is optional; when it is known, its selector is added to the detail in brackets.
    p.lcp_element = "img.hero";
  });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.lcp_poor"), "LCP 4.0 s (img.hero)");
  EXPECT_TRUE(run([](auto& p) { p.cls = 0.1; }).empty());
  // 0.25 is the upper end of the middle band, so it needs improvement but is not yet poor.
  run([](auto& p) { p.cls = 0.25; });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.cls_needs_improvement"), "CLS 0.250");
  run([](auto& p) { p.tbt_ms = 601; });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.tbt_poor"), "TBT 601 ms");
  EXPECT_TRUE(run([](auto& p) { p.fcp_ms = 3000; }).empty());
  run([](auto& p) { p.fcp_ms = 3001; });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.fcp_slow"), "FCP 3.0 s");
  EXPECT_TRUE(run([](auto& p) { p.transfer_bytes = 3072000; }).empty());
  // The limit is 3000 * 1024 = 3072000 bytes. One byte more is over it, although the rounded
  // detail still reads 3000 KB.
  run([](auto& p) { p.transfer_bytes = 3072001; });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.page_weight_large"), "3000 KB");
  run([](auto& p) { p.request_count = 101; });
  EXPECT_EQ(detail_of(check_page(page, {}), "performance.too_many_requests"), "101 requests");
}

TEST(PerformanceRules, NotMeasured) {
  auto page = html_page();
  core::CrawlConfig config;
  EXPECT_FALSE(has_issue(check_page(page, config), "performance.not_measured"));  // not rendered
  // Metrics can be expected once pages are rendered with JavaScript and measuring is on, as it is
  // by default. The page has none, so that is reported; with either condition absent, silence is
  // normal.
  config.render = core::RenderMode::JavaScript;
  EXPECT_TRUE(has_issue(check_page(page, config), "performance.not_measured"));
  config.measure_performance = false;
  EXPECT_FALSE(has_issue(check_page(page, config), "performance.not_measured"));
}

TEST(ValidationRules, HeadBodyAndSize) {
  core::PageData d;
  // A head and exactly one body form the baseline without findings, which the size check further
  // down sets up again for its own page.
  d.has_head = true;
  d.body_count = 1;
  EXPECT_TRUE(ids_with_prefix(judge(d), "validation.").empty());
  d.head_count = 3;
  d.body_count = 2;
  auto issues = judge(d);
  EXPECT_EQ(detail_of(issues, "validation.multiple_head"), "3 <head> elements");
  EXPECT_EQ(detail_of(issues, "validation.multiple_body"), "2 <body> elements");

  auto page = html_page();
  page.data->has_head = true;
  page.data->body_count = 1;
  // 15 * 1024 * 1024 bytes is still accepted; the finding starts one byte above.
  page.fetch.size_bytes = 15728640;
  EXPECT_FALSE(has_issue(check_page(page, {}), "validation.html_over_15mb"));
  page.fetch.size_bytes = 15728641;
  EXPECT_EQ(detail_of(check_page(page, {}), "validation.html_over_15mb"), "15728641 bytes");
}

TEST(CustomRules, SearchesExtractionsAndScripts) {
  core::CrawlConfig config;
  // D is configured but has no result on the page, while C has a result but is not configured. C
  // is still reported as a match, and D is not reported as failed: a failure needs a recorded
  // result of false.
  config.custom_searches = {{"A", "a", false, true}, {"B", "b", false, true}, {"D", "d", false, true}};
  auto page = html_page();
  page.data->custom_search = {{"A", false}, {"B", true}, {"C", true}};
  // One value with text is enough for an extraction to count as filled. Blank values alone, or no
  // values at all, make it empty.
  page.data->custom_extraction = {{"price", {" ", "12.99"}}, {"sku", {" "}}, {"ean", {}}};
  // A script result starting with "error:" is treated as having no value. The prefix is
  // case-sensitive, so "Error: x" is an ordinary value.
  page.data->custom_js = {{"x", "error: ReferenceError"}, {"y", "Error: x"}, {"z", " "}};
  const auto issues = check_page(page, config);
  EXPECT_EQ(ids_with_prefix(issues, "custom_"),
            (std::vector<std::string>{"custom_search.match", "custom_search.failed", "custom_extraction.has_value",
                                      "custom_js.has_value", "custom_js.empty", "custom_extraction.empty"}));
  EXPECT_EQ(detail_of(issues, "custom_search.match"), "B, C");
  EXPECT_EQ(detail_of(issues, "custom_search.failed"), "A");
  EXPECT_EQ(detail_of(issues, "custom_extraction.has_value"), "price");
  EXPECT_EQ(detail_of(issues, "custom_js.has_value"), "y");
  EXPECT_EQ(detail_of(issues, "custom_js.empty"), "x, z");
  EXPECT_EQ(detail_of(issues, "custom_extraction.empty"), "sku, ean");
}

TEST(ReadinessRules, Findings) {
  const core::DateTime now = *geo::parse_content_date("2024-06-01T12:00:00Z");
  // A fixed clock keeps the ages below the same on whatever day the test runs. The lambda refers
  // to now, which therefore has to outlive each call that uses the clock.
  const Clock clock = [&] { return now; };
  auto page = html_page();
  page.data->tables = 1;
  page.data->lists = 2;
  // One word short of the 300 from which the advice on page structure applies, so just the table
  // and list findings remain.
  page.data->word_count = 299;
  EXPECT_EQ(ids_with_prefix(check_page(page, {}, clock), "geo."),
            (std::vector<std::string>{"geo.has_tables", "geo.has_lists"}));
  page.data->word_count = 300;
  // The blank heading is not counted, which leaves two H2s, too few for a page of this length.
  page.data->h2 = {"a", " ", "b"};
  auto issues = check_page(page, {}, clock);
  EXPECT_EQ(detail_of(issues, "geo.no_toc"), "300 words, no in-page anchors");
  EXPECT_EQ(detail_of(issues, "geo.few_h2"), "2 H2 headings");

  page.data->article_modified = "2023-04-28T12:00:00Z";  // 400 days before now
  EXPECT_EQ(detail_of(check_page(page, {}, clock), "geo.stale_date"), "2023-04-28 (400 days old)");
  // The limit is a full year: 365 days is accepted, and the age has to exceed it to be stale.
  page.data->article_modified = "2023-06-02T12:00:00Z";  // 365 days
  EXPECT_FALSE(has_issue(check_page(page, {}, clock), "geo.stale_date"));

  // A non-indexable page gets no advice, neither on structure nor on its date of 2000, but the
  // findings that merely state what it contains are kept.
  page.indexability = core::Indexability::NonIndexable;
  page.data->article_modified = "2000-01-01";
  EXPECT_EQ(ids_with_prefix(check_page(page, {}, clock), "geo."),
            (std::vector<std::string>{"geo.has_tables", "geo.has_lists"}));
}

}  // namespace
}  // namespace brinvalk::analysis::rules
