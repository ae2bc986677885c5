#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "brinvalk/parse/custom.hpp"
#include "log_capture.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

using core::CustomExtractor;
using core::CustomSearch;
using core::ExtractorKind;

TEST(CustomSearch, PlainAndRegex) {
  testing::LogCapture log;
  auto cfg = testing::plain_config();
  cfg.custom_searches = {
      {"cart", "Add to Cart", false, true},
      {"no-cart", "Add to Cart", false, false},
      {"in-markup", "class=\"BUY\"", false, true},
      {"empty-lacks", "", false, false},
      {"empty-has", "", false, true},
      {"bad", "(", true, false},
      {"ci", "(?i)price", true, true},
      {"cs", "price", true, true},
      {"cart", "missing", false, true},  // same name: first place, last value
  };
  auto p = testing::parse_html("<button class=\"buy\">add to cart</button><p>PRICE</p>", cfg);
  std::vector<std::pair<std::string, bool>> want = {{"cart", false},       {"no-cart", false}, {"in-markup", true},
                                                    {"empty-lacks", true}, {"empty-has", false}, {"bad", false},
                                                    {"ci", true},          {"cs", false}};
  std::vector<std::pair<std::string, bool>> got(p.custom_search.begin(), p.custom_search.end());
  EXPECT_EQ(got, want);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("warning invalid regex \"(\": ", 0), 0u) << log.lines()[0];
}

TEST(CustomExtraction, ByKind) {
  testing::LogCapture log;
  auto cfg = testing::plain_config();
  cfg.custom_extractors = {
      {"h2", ExtractorKind::CssPath, "h2", std::nullopt},
      {"hrefs", ExtractorKind::CssPath, "a", std::string("href")},
      {"texts", ExtractorKind::CssPath, "a", std::string("")},
      {"bad-css", ExtractorKind::CssPath, "a[", std::nullopt},
      {"sku", ExtractorKind::Regex, "sku: (\\w+)", std::nullopt},
      {"whole", ExtractorKind::Regex, "sku: \\w+", std::nullopt},
      {"title", ExtractorKind::XPath, "//title/text()", std::nullopt},
      {"count", ExtractorKind::XPath, "count(//a)", std::nullopt},
      {"xhrefs", ExtractorKind::XPath, "//a/@href", std::nullopt},
      {"xattr", ExtractorKind::XPath, "//a", std::string("href")},
      {"xbad", ExtractorKind::XPath, "//a[", std::nullopt},
      {"h2", ExtractorKind::Regex, "<h2>([^<]*)", std::nullopt},
  };
  auto p = testing::parse_html(
      "<title>  My   Title </title><h2>One</h2><h2></h2><h2>Two <b>bold</b></h2>"
      "<a href=' /x '>first  link</a><a>no href</a><p>sku: A1 sku: B2</p>",
      cfg);
  auto get = [&](const char* name) {
    auto* v = p.custom_extraction.find(name);
    return v ? *v : std::vector<std::string>{"<absent>"};
  };
  EXPECT_EQ(p.custom_extraction.size(), 11u);
  EXPECT_EQ(p.custom_extraction.front().first, "h2");
  EXPECT_EQ(get("h2"), (std::vector<std::string>{"One", "", "Two"}));  // the later rule's values
  EXPECT_EQ(get("hrefs"), (std::vector<std::string>{"/x"}));
  EXPECT_EQ(get("texts"), (std::vector<std::string>{"first link", "no href"}));
  EXPECT_EQ(get("bad-css"), std::vector<std::string>{});
  EXPECT_EQ(get("sku"), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(get("whole"), (std::vector<std::string>{"sku: A1", "sku: B2"}));
  EXPECT_EQ(get("title"), (std::vector<std::string>{"My Title"}));
  EXPECT_EQ(get("count"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(get("xhrefs"), (std::vector<std::string>{"/x"}));
  EXPECT_EQ(get("xattr"), (std::vector<std::string>{"/x"}));
  EXPECT_EQ(get("xbad"), std::vector<std::string>{});
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "warning invalid CSS selector \"a[\"");
  EXPECT_EQ(lines[1].rfind("warning xpath \"//a[\" failed: Error parsing expression: ", 0), 0u) << lines[1];
}

// A byte escape in a user's pattern never cuts a character in two: the
// values stay text that the page record can store.
TEST(CustomExtraction, RegexValuesStayWholeCharacters) {
  EXPECT_EQ(extract_by_regex("<p>caf\u00e9 \u20ac</p>", "caf\\C|\\C\\x82"), (std::vector<std::string>{"caf\u00e9"}));
  EXPECT_EQ(extract_by_regex("\u20ac", "\\C"), (std::vector<std::string>{"\u20ac"}));
}

// Successive matches as the URL rewrites find them: no empty value where a
// match ends and the next cannot start, anchors only where they stand.
TEST(CustomExtraction, RegexMatchesFollowEachOther) {
  const struct {
    const char *text, *expr;
    std::vector<std::string> want;
  } cases[] = {
      {"<li>red,green,,blue</li>", "(?:<li>|,)([^,<]*)", {"red", "green", "", "blue"}},
      {"a,b", "[^,]*", {"a", "b"}},
      {"ab", "x*", {"", "", ""}},
      {"aa", "^a", {"a"}},
      {"one\ntwo", "(?m)^(\\w+)$", {"one", "two"}},
      {"ab", "(a)|b", {"a", "b"}},
      {"\u00e9t\u00e9", "t?", {"", "t", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_by_regex(c.text, c.expr), c.want) << c.expr << " in " << c.text;
}

TEST(CustomExtraction, CssKeepsEmptyValues) {
  auto doc = html::Document::parse("<h2>a</h2><h2> </h2><h2>b</h2>");
  EXPECT_EQ(extract_by_css(doc, "h2", std::nullopt), (std::vector<std::string>{"a", "", "b"}));
}

TEST(CustomExtraction, CssAndXPathReadAnElementsTextAlike) {
  const std::string page =
      "<body><a href=/red><h3>Red shoes</h3><p>Size 42</p></a>"
      "<section><h3>s1</h3><p>in s1</p></section><p class=last>ext<b>1</b> line<br>two<!-- c --></p></body>";
  auto doc = html::Document::parse(page);
  const std::pair<const char*, const char*> cases[] = {
      {"a", "//a"}, {"section", "//section"}, {"p.last", "//p[@class='last']"}};
  const std::vector<std::string> want[] = {{"Red shoes Size 42"}, {"s1 in s1"}, {"ext1 line two"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(extract_by_css(doc, cases[i].first, std::nullopt), want[i]) << cases[i].first;
    EXPECT_EQ(extract_by_xpath(page, cases[i].second, std::nullopt), want[i]) << cases[i].second;
  }
}

// A template's content is not the page's: neither extractor finds it, nor is
// it part of an element's text (Chromium's answers on the same page).
TEST(CustomExtraction, TemplateContentIsNotThePages) {
  const std::string page =
      "<body><div id=d>a<template><p class=c>in <b>t</b></p></template>b</div><p class=c>out</p>"
      "<template><template><p class=c>deep</p></template></template></body>";
  auto doc = html::Document::parse(page);
  const struct {
    const char *css, *xpath;
    std::vector<std::string> want;
  } cases[] = {
      {"p.c", "//p[@class='c']", {"out"}},
      {"#d", "//div", {"ab"}},
      {"template", "//template", {"", ""}},
      {"b", "//b", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_by_css(doc, c.css, std::nullopt), c.want) << c.css;
    EXPECT_EQ(extract_by_xpath(page, c.xpath, std::nullopt), c.want) << c.xpath;
  }
  EXPECT_EQ(extract_by_xpath(page, "count(//p)", std::nullopt), std::vector<std::string>{"1"});
}

// An attribute is named as the page writes it, in CSS and XPath extractors
// alike: SVG's xlink:href is not its href (a browser's getAttribute answers).
TEST(CustomExtraction, AttributesAreNamedAsWritten) {
  const std::string page =
      "<html xml:lang=de><body><p xml:lang=fr>x</p><svg><a xlink:href='#x' href='/plain'>s</a>"
      "<use xlink:href='#u'/></svg></body></html>";
  auto doc = html::Document::parse(page);
  const struct {
    const char *css, *xpath, *attribute;
    std::vector<std::string> want;
  } cases[] = {
      {"svg a", "//svg/a", "href", {"/plain"}},
      {"svg a", "//svg/a", "xlink:href", {"#x"}},
      {"use", "//use", "xlink:href", {"#u"}},
      {"use", "//use", "href", {}},
      {"html, p", "//html | //p", "xml:lang", {"de", "fr"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_by_css(doc, c.css, std::string(c.attribute)), c.want) << c.css << " @" << c.attribute;
    EXPECT_EQ(extract_by_xpath(page, c.xpath, std::string(c.attribute)), c.want) << c.xpath << " @" << c.attribute;
  }
}

TEST(CustomExtraction, XPathSeesPagesNestedPastTwoHundredFiftySix) {
  std::string page = "<body>";
  for (int i = 0; i < 300; ++i) page += "<div>";
  page += "<h1>deep</h1>";
  for (int i = 0; i < 300; ++i) page += "</div>";
  page += "<p>after</p></body>";
  EXPECT_EQ(extract_by_xpath(page, "//h1", std::nullopt), std::vector<std::string>{"deep"});
  EXPECT_EQ(extract_by_xpath(page, "//p", std::nullopt), std::vector<std::string>{"after"});
}

// A page of up to 16 MiB reaches the rules whole: a script, an inline data
// block or a text longer than the XPath parser's default 10 MB bound for one
// text node does not end the page there.
TEST(CustomExtraction, XPathSeesPastTextsLongerThanTenMegabytes) {
  const std::string big(11 << 20, 'x');
  const std::string pages[] = {
      "<head><script>var a=\"" + big + "\";</script></head><body><p>after</p></body>",
      "<body><div>" + big + "</div><p>after</p></body>",
  };
  for (const auto& page : pages)
    EXPECT_EQ(extract_by_xpath(page, "//p", std::nullopt), std::vector<std::string>{"after"}) << page.substr(0, 20);
}

// Nesting stays bounded: past 4096 levels the rest of the page is dropped, so
// a page nested a hundred thousand deep cannot make every element's text a
// walk of the whole page.
TEST(CustomExtraction, XPathBoundsTheNesting) {
  std::string page = "<body>";
  for (int i = 0; i < 100000; ++i) page += "<sub>";
  page += "deep";
  auto count = extract_by_xpath(page, "count(//sub)", std::nullopt);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_GT(std::stoi(count[0]), 3000);
  EXPECT_LE(std::stoi(count[0]), 4097);
}

// Matched elements that nest each take the text of those inside them: a
// "div" extractor on 1,000 divs in one another over 1 MB of text would hold
// 1 GB. What one extractor's values hold is bounded, with a warning; the
// outermost element keeps its whole text and every element its entry.
TEST(CustomExtraction, TextsOfNestedElementsAreBounded) {
  const std::string text(1'000'000, 'x');
  std::string page = "<body>";
  for (int i = 0; i < 1000; ++i) page += "<div>";
  page += text;
  auto doc = html::Document::parse(page);
  for (const bool css : {true, false}) {
    SCOPED_TRACE(css);
    testing::LogCapture log;
    const auto values = css ? extract_by_css(doc, "div", std::nullopt) : extract_by_xpath(page, "//div", std::nullopt);
    ASSERT_EQ(values.size(), 1000u);
    EXPECT_EQ(values.front(), text);
    std::uint64_t held = 0;
    for (const auto& v : values) held += v.size();
    EXPECT_LE(held, 48u << 20);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("nest too deeply"), std::string::npos) << log.lines()[0];
  }
}

TEST(CustomExtraction, XPathFailuresOnlyWarn) {
  std::string page = "<body>";
  for (int i = 0; i < 20000; ++i) page += "<p>x</p>";
  page += "<a href=/>link</a></body>";
  struct Case {
    const char* expr;
    const char* error;
  };
  const Case cases[] = {
      {"//a[nosuch()]", "Error applying expression"},
      // quadratic in the page's elements: given up instead of holding the page for hours
      {"//*[count(//*) > 0]", "Error applying expression"},
      {"$undefined", "Error applying expression"},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(extract_by_xpath(page, c.expr, std::nullopt).empty()) << c.expr;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.expr;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.expr;
    const std::string want = std::string("warning xpath \"") + c.expr + "\" failed: " + c.error;
    EXPECT_EQ(lines[0].rfind(want, 0), 0u) << lines[0];
  }
  EXPECT_EQ(extract_by_xpath(page, "count(//p)", std::nullopt), std::vector<std::string>{"20000"});
}

// Checked where it is saved: what does not compile is told, with the
// message a crawl would log; what only fails on a page (an unknown function
// or variable) compiles.
TEST(CustomExtraction, XPathExpressionsAreCheckedWithoutAPage) {
  for (const char* fine : {"//title/text()", "count(//a)", "//a/@href", "//a[nosuch()]", "$undefined"})
    EXPECT_EQ(xpath_expression_error(fine), std::nullopt) << fine;
  for (const char* bad : {"//a[", "//", "//a[@]", ""}) {
    ::testing::internal::CaptureStderr();
    auto error = xpath_expression_error(bad);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << bad;
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->rfind("Error parsing expression: ", 0), 0u) << *error;
  }
}

// Saved configurations are checked with the engines the crawl runs.
TEST(CustomExtraction, RulesThatWouldFailOrCollideAreNamed) {
  using core::ExtractorKind;
  using Searches = std::vector<core::CustomSearch>;
  using Extractors = std::vector<core::CustomExtractor>;
  struct Case {
    Searches searches;
    Extractors extractors;
    std::optional<std::string> error_start;
  };
  const Case cases[] = {
      {{{"s", "(", false, true}}, {{"x", ExtractorKind::XPath, "//h1", std::nullopt}}, std::nullopt},
      {{{"s", "(", true, true}}, {}, "custom search 's': invalid regex '(': "},
      {{{"s", "a", false, true}, {"s", "b", true, false}}, {}, "two custom searches are named 's': "},
      {{}, {{"x", ExtractorKind::XPath, "//a[", std::nullopt}}, "custom extractor 'x': invalid XPath '//a[': Error parsing expression: "},
      {{}, {{"x", ExtractorKind::CssPath, "div[", std::nullopt}}, "custom extractor 'x': invalid CSS selector 'div[': "},
      {{}, {{"x", ExtractorKind::Regex, "(\\d+", std::nullopt}}, "custom extractor 'x': invalid regex '(\\d+': "},
      {{}, {{"x", ExtractorKind::CssPath, "h1", std::nullopt}, {"x", ExtractorKind::XPath, "//h2", std::nullopt}},
       "two custom extractors are named 'x': "},
      // A search and an extractor are columns of their own.
      {{{"x", "a", false, true}}, {{"x", ExtractorKind::CssPath, "h1", std::nullopt}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto error = custom_rules_error(c.searches, c.extractors);
    if (!c.error_start) {
      EXPECT_EQ(error, std::nullopt) << *error;
      continue;
    }
    ASSERT_TRUE(error) << *c.error_start;
    EXPECT_EQ(error->rfind(*c.error_start, 0), 0u) << *error;
  }
}

// A process locale with a decimal comma (Qt sets the locale from the
// environment) must not reach the numbers an XPath expression gives.
TEST(CustomExtraction, XPathNumbersIgnoreTheProcessLocale) {
  const std::string page = "<body><i>1.25</i><i>2</i><b>0.000001</b></body>";
  const std::pair<const char*, const char*> cases[] = {
      {"1 div 2", "0.5"},
      {"sum(//i)", "3.25"},
      {"-1 div 3", "-0.333333333333333"},
      {"number(//b) * 3", "3e-06"},
      {"concat('v', 1 div 4)", "v0.25"},
      {"string(1e10 + 0.5)", "1.00000000005e+10"},
      {"count(//i)", "2"},
  };
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) {
      ADD_FAILURE() << locale << " is not generated";
      continue;
    }
    for (const auto& [expr, want] : cases)
      EXPECT_EQ(extract_by_xpath(page, expr, std::nullopt), std::vector<std::string>{want}) << locale << ": " << expr;
  }
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace brinvalk::parse
