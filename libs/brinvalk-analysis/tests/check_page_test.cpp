/*
 * Runs check_page over hand-built page records and compares the issues it returns. Exclusion
 * patterns come first and silence a page entirely. Response code findings apply to external pages
 * too, while the slow response, security and content checks need an internal one. The tests set
 * one field at a time on a base page, often on both sides of a limit, so a changed threshold or a
 * changed order of decisions shows up as a missing or extra id.
 */
#include <gtest/gtest.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "support.hpp"

namespace brinvalk::analysis::rules {
namespace {

using testing::detail_of;
using testing::has_issue;
using testing::html_page;
using testing::ids_with_prefix;

TEST(ExclusionPatterns, RegexGlobAndInvalidForms) {
  const std::vector<std::string> regex = {"/wp-admin"};
  // A regex is searched for anywhere in the URL, so it also matches the start of a longer path
  // segment such as wp-admin-tips.
  EXPECT_TRUE(is_excluded("https://a.example/blog/wp-admin-tips", regex));
  EXPECT_FALSE(is_excluded("https://a.example/blog/", regex));

  const std::vector<std::string> glob = {"*/wp-admin/*"};
  EXPECT_TRUE(is_excluded("https://a.example/wp-admin/x", glob));  // the whole URL
  // A glob has to cover its whole subject: with no slash after wp-admin the pattern's second slash
  // finds nothing to match.
  EXPECT_FALSE(is_excluded("https://a.example/wp-admin", glob));
  // A glob that starts with a slash is held against the path and query, without the fragment. Each
  // question mark stands for exactly one character, so id=7 matches and id=77 does not.
  const std::vector<std::string> path_glob = {"/shop/*?id=?"};
  EXPECT_TRUE(is_excluded("https://a.example/shop/x?id=7#frag", path_glob));  // path and query only
  EXPECT_FALSE(is_excluded("https://a.example/shop/x?id=77", path_glob));

  // A pattern that does not compile matches nothing and does not disturb its neighbours.
  EXPECT_FALSE(is_excluded("https://a.example/[", {"["}));
  EXPECT_TRUE(is_excluded("https://a.example/x", {"[", "example"}));  // the others still apply
  // Blank patterns are dropped. An empty regex would otherwise match every URL and exclude the
  // whole site.
  EXPECT_FALSE(is_excluded("https://a.example/x", {" ", "\t", ""}));
  EXPECT_FALSE(is_excluded("https://a.example/x", {"x "}));  // the blank is part of the pattern
  EXPECT_TRUE(is_excluded("https://a.example/x y", {"x "}));
}

TEST(ExclusionPatterns, GlobDetection) {
  for (const char* glob : {"*/wp-admin/*", "/a?b", "*.pdf"}) EXPECT_TRUE(is_glob_pattern(glob)) << glob;
  // A star or question mark alone is not enough for a glob. Regex syntax such as an anchor, group,
  // class, alternation, escape or a quantified dot makes the pattern a regex, and so does having
  // no wildcard, as in /wp-admin. The lone dot in *.pdf does not.
  for (const char* re : {"/wp-admin", ".*admin", "a.+b", "x.?", "^/a*", "a*$", "(a)*", "[ab]*", "a{2}*", "a|b*",
                         "\\d*", "a+?"})
    EXPECT_FALSE(is_glob_pattern(re)) << re;
}

TEST(CheckPage, AnExcludedPageGetsNothing) {
  core::CrawlConfig config;
  config.issue_exclude_url_patterns = {"/private/"};
  auto page = html_page("https://a.example/private/x");
  // Without the exclusion this status would give a client error finding, so the empty result shows
  // that the exclusion wins over the response codes as well.
  page.fetch.status = 404;
  EXPECT_TRUE(check_page(page, config).empty());
}

TEST(CheckPage, ExternalPagesGetOnlyResponseCodes) {
  core::PageRecord page;
  page.url = "https://other.example/missing";
  page.fetch.status = 404;
  // Far above the slow response limit, yet not reported, because that check is for internal pages.
  page.fetch.response_ms = 99999;
  EXPECT_EQ(check_page(page, {}), (std::vector<Issue>{{"response_codes.client_error_4xx", page.url, "404"}}));
}

TEST(CheckPage, ResponseCodeFindings) {
  struct Case {
    std::uint16_t status;
    std::vector<std::string> ids;
  } cases[] = {
      {200, {"response_codes.success_2xx"}},
      {301, {"response_codes.redirection_3xx"}},
      {307, {"response_codes.redirection_3xx", "response_codes.redirect_temporary"}},
      {410, {"response_codes.client_error_4xx"}},
      {503, {"response_codes.server_error_5xx"}},
      {199, {}},
      {600, {}},
  };
  for (const auto& c : cases) {
    core::PageRecord page;
    page.url = "https://other.example/";
    page.fetch.status = c.status;
    EXPECT_EQ(ids_with_prefix(check_page(page, {}), "response_codes."), c.ids) << c.status;
  }
}

TEST(CheckPage, NoResponse) {
  core::PageRecord page;
  page.url = "https://down.example/";
  // Status 0 alone is no finding; it takes a recorded fetch error, whose kind and message form the
  // detail.
  EXPECT_EQ(detail_of(check_page(page, {}), "response_codes.no_response"), "<absent>");
  page.fetch.error = {{core::FetchErrorKind::Timeout, "operation timed out after 30000 ms"}};
  EXPECT_EQ(detail_of(check_page(page, {}), "response_codes.no_response"),
            "Timeout: operation timed out after 30000 ms");
  // Once there is a redirect chain its first hop supplies the status. A hop with status 0 falls in
  // no range, and the error still set on the page is not reported either.
  page.fetch.redirect_chain = {{"https://down.example/", 0, "/x"}};
  EXPECT_TRUE(check_page(page, {}).empty());
}

TEST(CheckPage, FirstRedirectHopDecidesTheStatus) {
  auto page = html_page("https://a.example/old");
  // The 301 of the first hop replaces the status of the page finally reached. Checks meant for 2xx
  // pages, such as the empty title and the missing CSP header, therefore stay silent, and the
  // detail names the final URL.
  page.fetch.redirect_chain = {{"https://a.example/old", 301, "/new"}};
  page.fetch.final_url = "https://a.example/new";
  page.fetch.content_type = "text/plain";  // would be a content-type finding on a 2xx page
  page.data->titles = {""};
  const auto issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "response_codes.redirection_3xx"), "https://a.example/new");
  EXPECT_FALSE(has_issue(issues, "response_codes.redirect_temporary"));
  EXPECT_FALSE(has_issue(issues, "security.bad_content_type"));
  EXPECT_FALSE(has_issue(issues, "page_titles.missing"));
  EXPECT_FALSE(has_issue(issues, "security.missing_csp"));
  EXPECT_TRUE(has_issue(issues, "security.https"));  // the internal page checks still run
}

TEST(CheckPage, BlockedByRobots) {
  auto page = html_page("https://a.example/style.css");
  page.resource_type = core::ResourceType::Css;
  page.blocked_by_robots = true;
  page.fetch.status = 0;
  // Over the slow response limit as well, but the exact list below shows that a blocked page gets
  // no slow response finding.
  page.fetch.response_ms = 5000;
  auto issues = check_page(page, {});
  EXPECT_EQ(ids_with_prefix(issues, "response_codes."),
            (std::vector<std::string>{"response_codes.blocked_by_robots", "response_codes.blocked_resource"}));
  EXPECT_TRUE(has_issue(issues, "security.https"));
  // The extra blocked_resource finding depends on the resource type: a stylesheet gets it, a PDF
  // does not.
  page.resource_type = core::ResourceType::Pdf;
  EXPECT_EQ(ids_with_prefix(check_page(page, {}), "response_codes."),
            (std::vector<std::string>{"response_codes.blocked_by_robots"}));
}

TEST(CheckPage, SlowResponseOfInternalPages) {
  auto page = html_page();
  // The limit itself is still fine: 1800 ms passes and 1801 ms is the first value reported.
  page.fetch.response_ms = 1801;
  EXPECT_EQ(detail_of(check_page(page, {}), "response_codes.slow_response"), "1801 ms");
  page.fetch.response_ms = 1800;
  EXPECT_FALSE(has_issue(check_page(page, {}), "response_codes.slow_response"));
}

TEST(CheckPage, AnHtmlPageRefusedUnreadIsJudgedOnItsSizeAlone) {
  // The crawl does not parse a page whose announced length passed the limit.
  auto page = html_page();
  // No parsed data means that nothing is known about the content. Findings about missing elements
  // would be guesses, so only the two size findings may appear.
  page.data.reset();
  page.fetch.size_bytes = 20000000;
  page.fetch.error = {{core::FetchErrorKind::TooLarge, "content-length 20000000 exceeds limit 10000000"}};
  auto issues = check_page(page, {});
  EXPECT_EQ(detail_of(issues, "validation.html_over_15mb"), "20000000 bytes");
  EXPECT_EQ(detail_of(issues, "content.large_page"), "20000000 bytes");
  for (const char* guess : {"page_titles.missing", "h1.missing", "meta_description.missing", "content.low_content",
                            "validation.missing_head", "validation.missing_body", "canonicals.missing",
                            "links.no_internal_outlinks", "directives.index"})
    EXPECT_FALSE(has_issue(issues, guess)) << guess;

  page.fetch.error.reset();  // an HTML page left unparsed for another reason gets no size guess
  EXPECT_FALSE(has_issue(check_page(page, {}), "validation.html_over_15mb"));
}

TEST(CheckPage, SizeLimitsOfResources) {
  auto image = html_page("https://a.example/a.png");
  image.resource_type = core::ResourceType::Image;
  image.fetch.content_type = "image/png";
  image.data.reset();
  // 150 * 1024 bytes, the largest image size that passes; one byte more is reported.
  image.fetch.size_bytes = 153600;
  EXPECT_FALSE(has_issue(check_page(image, {}), "images.over_size"));
  image.fetch.size_bytes = 153601;
  EXPECT_EQ(detail_of(check_page(image, {}), "images.over_size"), "153601 bytes");

  auto pdf = html_page("https://a.example/a.pdf");
  pdf.resource_type = core::ResourceType::Pdf;
  pdf.fetch.content_type = "application/pdf";
  pdf.data.reset();
  // 15 * 1024 * 1024 bytes, again the last size that passes.
  pdf.fetch.size_bytes = 15728640;
  EXPECT_FALSE(has_issue(check_page(pdf, {}), "validation.resource_over_15mb"));
  pdf.fetch.size_bytes = 15728641;
  EXPECT_EQ(detail_of(check_page(pdf, {}), "validation.resource_over_15mb"), "15728641 bytes");
}

TEST(CheckPage, HttpAndHttpsPages) {
  // The scheme is compared without regard to case. A scheme other than http, like ftp below, is
  // not reported as an http URL.
  EXPECT_TRUE(has_issue(check_page(html_page("HTTPS://a.example/"), {}), "security.https"));
  EXPECT_TRUE(has_issue(check_page(html_page("HTTP://a.example/"), {}), "security.http_urls"));
  EXPECT_FALSE(has_issue(check_page(html_page("ftp://a.example/"), {}), "security.http_urls"));
}

TEST(CheckPage, EveryIdPushedIsInTheCatalogue) {
  // A page that trips most rules at once.
  auto page = html_page("http://a.example/Some_Path//x/x?utm_source=1&q=2");
  auto& d = *page.data;
  d.titles = {"", "  ", "Shop"};
  d.meta_descriptions = {"a", "b"};
  d.meta_keywords = {"", ""};
  d.h2 = {std::string(100, 'x')};
  d.text = "lorem ipsum page not found";
  d.images = {testing::image("a.png"), testing::image("b.png", " ")};
  d.canonicals = {"https://b.example/", "https://c.example/"};
  d.canonical_relative = true;
  d.directives.meta_robots = {"index, noindex"};
  d.directives.noindex = true;
  d.meta_refresh = "5; url=/x";
  d.hreflang = {testing::hreflang("en-UK", "https://a.example/en")};
  d.links = {testing::link("http://localhost/", core::LinkKind::Hyperlink, "")};
  d.structured.json_ld = {"{"};
  d.og = {{"og:title", ""}};
  d.twitter = {{"twitter:card", "huge"}};
  d.viewport = "initial-scale=1, maximum-scale=1";
  d.lang = "english";
  d.elements_outside_head = {"title", "link[rel=canonical]"};
  d.custom_js = {{"price", "error: x"}};
  page.axe_violations = {testing::violation("image-alt", "critical", {"wcag2a"})};
  // The perf block is optional and has to be created before its fields can be set.
  page.perf.emplace();
  page.perf->lcp_ms = 5000;
  page.perf->cls = 0.3;
  page.perf->tbt_ms = 700;
  page.perf->fcp_ms = 4000;
  page.fetch.cookies = {"sid=1"};
  page.fetch.body = "<html><head><title>Old</title></head></html>";
  page.fetch.rendered_html = "<html></html>";
  page.fetch.console_log = {"Uncaught TypeError"};
  const auto issues = check_page(page, {});
  // Keeps the loop below meaningful: if the page stopped tripping rules, the loop would pass with
  // little or nothing to check.
  EXPECT_GT(issues.size(), 60u);
  for (const auto& i : issues) {
    // An id missing from the catalogue would have no class, priority or tab to be shown under.
    EXPECT_NE(find_filter(i.issue_id), nullptr) << i.issue_id;
    EXPECT_EQ(i.url, page.url);
  }
}

}  // namespace
}  // namespace brinvalk::analysis::rules
