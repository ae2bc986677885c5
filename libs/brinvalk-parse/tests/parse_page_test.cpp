#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "log_capture.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

using testing::html_response;
using testing::parse_html;
using testing::plain_config;
using testing::targets;
using core::LinkKind;

TEST(ParsePage, EmptyRenderedHtmlWinsOverBody) {
  auto f = html_response("<p>body text</p>");
  f.rendered_html = "";
  auto p = parse_page(f, plain_config());
  EXPECT_EQ(p.html_len, 0u);
  EXPECT_EQ(p.text, "");
  EXPECT_EQ(p.word_count, 0u);
  EXPECT_EQ(p.unnamed_links, std::optional<std::uint64_t>(0));
}

TEST(ParsePage, CountsTheLetterWordsOfItsText) {
  auto p = parse_page(html_response("<p>Hello world, 42.</p><p>Again</p>"), plain_config());
  EXPECT_EQ(p.text, "Hello world, 42.\nAgain");
  EXPECT_EQ(p.word_count, 4u);
  EXPECT_EQ(p.letter_words.words, 3u);
  EXPECT_EQ(p.letter_words.syllables, 5u);
  EXPECT_EQ(p.letter_words.text_bytes, p.text.size());

  // Only pages whose reading ease is judged get them.
  auto de = parse_page(html_response("<html lang=\"de\"><p>Hallo Welt</p></html>"), plain_config());
  EXPECT_EQ(de.word_count, 2u);
  EXPECT_FALSE(de.letter_words.text_bytes);
  EXPECT_EQ(de.letter_words.syllables, 0u);
  auto en = parse_page(html_response("<html lang=\"en-GB\"><p>Hello</p></html>"), plain_config());
  EXPECT_EQ(en.letter_words.text_bytes, en.text.size());
}

TEST(ParsePage, SizeCut) {
  testing::LogCapture log;
  std::string exact(kMaxHtmlBytes, 'a');
  auto p = parse_html(exact);
  EXPECT_EQ(p.body_text_len, kMaxHtmlBytes);
  EXPECT_TRUE(log.lines().empty());

  // One byte more, with a two-byte character across the limit.
  std::string over(kMaxHtmlBytes - 1, 'a');
  over += "\xC3\xA9";
  p = parse_html(over);
  EXPECT_EQ(p.html_len, kMaxHtmlBytes + 1);
  EXPECT_EQ(p.body_text_len, kMaxHtmlBytes - 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning https://site.test/dir/page.html: 16777217 bytes of HTML, "
                                                   "truncating to 16777216"}));
}

TEST(ParsePage, NestingCut) {
  auto nested = [](std::string_view open, std::size_t n, std::string_view close) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += open;
    s += "deep";
    for (std::size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  {
    testing::LogCapture log;
    auto p = parse_html(nested("<div>", 3001, ""));
    EXPECT_EQ(p.text, "");  // cut before the 3001st div: the text is lost
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning https://site.test/dir/page.html: nesting deeper than 3000, HTML cut"}));
  }
  {
    testing::LogCapture log;
    std::string closed;
    for (int i = 0; i < 3001; ++i) closed += "<DIV class=x>x</div>";
    EXPECT_EQ(parse_html(closed).word_count, 3001u);
    // Few "<": never scanned, however deep.
    EXPECT_EQ(parse_html(nested("<div>", 2999, "")).text, "deep");
    EXPECT_TRUE(log.lines().empty());
  }
  // Unclosed formatting tags count too.
  EXPECT_EQ(parse_html(nested("<b>", 3001, "")).text, "");
  EXPECT_EQ(parse_html(nested("<b>", 3000, "") + std::string(10, '<')).text.substr(0, 4), "deep");

  // The scan itself: end tags never go below zero, names end at a word
  // boundary, self-closing tags open.
  EXPECT_EQ(nesting_cut(std::string(5000, '<')), std::string::npos);
  std::string s = "</div></div>";
  for (int i = 0; i < 3000; ++i) s += "<div/>";
  std::size_t at = s.size();
  s += "<div>";
  EXPECT_EQ(nesting_cut(s), at);
  std::string unnested;
  for (int i = 0; i < 4000; ++i) unnested += "<br><li><p><hr><img src=x><td><svg><path/><circle r=1 /></svg><dl><dd>x<dt>y</dl>";
  EXPECT_EQ(nesting_cut(unnested), std::string::npos);
}

// An end tag closes its element and those opened inside it, and nothing when
// its element is not open: stray end tags make no room for more nesting.
TEST(ParsePage, EndTagsCloseOnlyWhatIsOpen) {
  auto times = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  const std::string stray = times("<div>", 2900) + times("</span>", 2900);
  EXPECT_EQ(nesting_cut(stray + stray), stray.size() + 100 * std::string_view("<div>").size());
  // Closing an outer element closes what was left open inside it.
  EXPECT_EQ(nesting_cut(times("<table><tr><td><font>x</td></tr></table>", 4000)), std::string::npos);
  EXPECT_EQ(nesting_cut(times("<div><span><b>", 900) + times("</div>", 900) + times("<div>", 3000)),
            std::string::npos);
  EXPECT_EQ(nesting_cut(times("<DIV><B>", 1000) + times("</b>", 1000) + times("<div>", 2001)), std::string::npos);
}

// Below the depth limit, tags whose search of the open elements goes all the
// way (stray end tags, blocks that look for a paragraph to close, formatting
// start tags held against the formatting ones open) each walk the whole
// stack: under 2,900 open elements a few hundred thousand of them are cut
// off; at an everyday depth a page of millions stays whole.
TEST(ParsePage, WholeStackSearchesAreBounded) {
  auto times = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  std::string bold = "<body>";
  for (int i = 0; i < 2900; ++i) bold += "<b id=" + std::to_string(i) + ">";
  for (const auto& [deep, vain] : std::initializer_list<std::pair<std::string, std::string_view>>{
           {"<body>" + times("<abbr>", 2900), "</x>"}, {"<body>" + times("<abbr>", 2900), "</div>"},
           {"<body>" + times("<abbr>", 2900), "</hr>"}, {"<body>" + times("<abbr>", 2900), "</td>"},
           {"<body>" + times("<abbr>", 2900), "</p>"}, {"<body>" + times("<abbr>", 2900), "<hr>"},
           {"<body>" + times("<abbr>", 2900), "<li>"}, {"<body>" + times("<abbr>", 2900), "<div></div>"},
           {bold, "<a>x"}, {bold, "<i>x</i>"}}) {
    const std::string s = deep + times(vain, 200000);
    const std::size_t cut = nesting_cut(s);
    EXPECT_NE(cut, std::string::npos) << vain;
    if (cut != std::string::npos) {
      EXPECT_GT(cut, deep.size()) << vain;
      EXPECT_EQ(s[cut], '<') << vain;
    }
  }
  EXPECT_EQ(nesting_cut("<body>" + times("<div>", 50) + times("<p>x</p></b><br></td><hr><a href=/x>y</a>", 500000)),
            std::string::npos);
}

// Under a long base (a base element, or a page reached at a long URL) each
// short relative link resolves to the whole base: the URLs a page hands out
// grow by a bounded number of bytes, past which links are left out (with a
// warning) and images keep their source as written; absolute links still
// count.
TEST(ParsePage, LinksUnderALongBaseAreBounded) {
  const std::string long_path = "https://site.test/" + std::string(100000, 'b') + "/";
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "<a href=x" + std::to_string(i) + ">x</a>";
  for (int i = 0; i < 1000; ++i) body += "<img alt=a src=i" + std::to_string(i) + ".png>";
  body += "<form action=f></form><a href=https://other.test/abs>abs</a>";
  for (const bool base_element : {true, false}) {
    SCOPED_TRACE(base_element);
    testing::LogCapture log;
    const std::string head = base_element ? "<base href=" + long_path + ">" : "";
    const auto p = parse_page(testing::html_response("<html><head>" + head + "</head><body>" + body,
                                                     base_element ? "https://site.test/p.html" : long_path + "p.html"),
                              plain_config());
    std::uint64_t held = 0;
    for (const auto& l : p.links) held += l.to.size();
    for (const auto& im : p.images) held += im.src.size();
    for (const auto& f : p.forms) held += f.action.value_or("").size();
    EXPECT_LT(held, 80'000'000u);
    const auto hyperlinks = targets(p, LinkKind::Hyperlink);
    EXPECT_GT(hyperlinks.size(), 100u);
    EXPECT_LT(hyperlinks.size(), 1000u);
    ASSERT_FALSE(hyperlinks.empty());
    EXPECT_EQ(hyperlinks.back(), "https://other.test/abs");
    ASSERT_EQ(p.images.size(), 1000u);
    EXPECT_EQ(p.images.back().src, "i999.png");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(" links left out"), std::string::npos) << log.lines()[0];
  }
}

// Headings and links nested in their own kind (through a div, or a table
// cell) each hold the text of all those inside them: 1,400 levels over 4 MB
// of text took 5 GB. What their texts hold in all is bounded, with one
// warning; the outermost keeps its whole text. Links stay, and so do the
// headings' entries.
TEST(ParsePage, TextsOfNestedHeadingsAndLinksAreBounded) {
  const std::string text(1'000'000, 'x');
  const std::pair<std::string, std::size_t> cases[] = {
      {"<h1><div>", 1000}, {"<h2><div>", 1000}, {"<a href=/x><table><tr><td>", 700}};
  for (const auto& [level, depth] : cases) {
    SCOPED_TRACE(level);
    std::string body;
    for (std::size_t i = 0; i < depth; ++i) body += level;
    testing::LogCapture log;
    const auto p = parse_html(body + text);
    std::vector<std::string> texts = p.h1;
    texts.insert(texts.end(), p.h2.begin(), p.h2.end());
    for (const auto& l : p.links) texts.push_back(l.anchor);
    ASSERT_EQ(texts.size(), depth);
    EXPECT_EQ(texts.front(), text);
    std::uint64_t held = 0;
    for (const auto& t : texts) held += t.size();
    EXPECT_LE(held, 48u << 20);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("texts of headings and links cut"), std::string::npos) << log.lines()[0];
  }
}

// An image's alt is the alt of the link to each of its srcset candidates:
// 1 MB of alt over 5,000 candidates took 4.8 GB. The links' alt texts are
// bounded as the texts above; the image keeps its alt, the first link too.
TEST(ParsePage, AltTextsRepeatedOverLinksAreBounded) {
  const std::string alt(1'000'000, 'a');
  std::string candidates;
  for (int i = 0; i < 5000; ++i) candidates += "/i" + std::to_string(i) + ".png 1x,";
  testing::LogCapture log;
  const auto p = parse_html("<img src=/i.png alt='" + alt + "' srcset='" + candidates + "'>");
  ASSERT_EQ(p.links.size(), 5001u);
  ASSERT_EQ(p.images.size(), 1u);
  EXPECT_EQ(p.images[0].alt, alt);
  EXPECT_EQ(p.images[0].srcset.size(), 5000u);
  EXPECT_EQ(p.links[0].alt, alt);
  std::uint64_t held = 0;
  for (const auto& l : p.links) held += l.alt.value_or("").size();
  EXPECT_LE(held, 48u << 20);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("texts of headings and links cut"), std::string::npos) << log.lines()[0];
}

// An element unknown to HTML nests as a span does, so it counts: 100,000
// open ones made every later <div> walk them all (minutes for a page). In
// HTML "/>" ends nothing; in SVG and MathML it ends the element, until an
// HTML tag such as <p> ends that content.
TEST(ParsePage, UnknownElementsNest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<x>", "</x>"}, {"<my-widget class=a>", "</my-widget>"}, {"<O:P>", "</o:p>"},
      {"<abcdefghijklm>", "</ABCDEFGHIJKLM>"}, {"<x/>", "</x>"}, {"<svg><p></p><x/>", "</x>"}};
  for (const auto& [open, close] : cases) {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += open;
    const std::size_t at = s.size();
    s += open;
    EXPECT_EQ(nesting_cut(s + "deep"), at) << open;
    std::string closed;
    for (int i = 0; i < 4000; ++i) closed += std::string(open) + "x" + std::string(close);
    EXPECT_EQ(nesting_cut(closed), std::string::npos) << open;
  }
  std::string quadratic;
  for (int i = 0; i < 100000; ++i) quadratic += "<x>";
  for (int i = 0; i < 100000; ++i) quadratic += "<div></div>";
  auto p = parse_html(quadratic);  // cut at the 3001st <x>: quick
  EXPECT_EQ(p.html_len, quadratic.size());
  for (std::string_view unnested : {"a <3 b ", "<svg><path d='M0 0'/><use href=#i / ></svg>",
                                     "<svg><g><path d='M0 0'></svg>", "<math><mi>x</mi><mspace/></math>"}) {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += unnested;
    EXPECT_EQ(nesting_cut(s), std::string::npos) << unnested;
  }
  std::string icons = "<svg>";
  for (int i = 0; i < 4000; ++i) icons += "<path d='M0 0'/>";
  EXPECT_EQ(nesting_cut(icons + "</svg>" + icons), std::string::npos);
}

// Tags inside comments, scripts and styles open no element: thousands of
// them (a minified script's comparisons) leave the page after them whole,
// while elements after them still count.
TEST(ParsePage, TagsInTextAreNotNested) {
  auto times = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  const std::string after = "<h1>After</h1><a href=/next>next</a>";
  for (const std::string& text : {"<script>" + times("for(i=0;i<a.length;i++)if(i<b)s+=i<u;", 2000) + "</script>",
                                  "<!-- " + times("<div><span>", 2000) + " -->",
                                  "<style>" + times("i<b ", 4000) + "</style>",
                                  "<noembed>" + times("<div>", 4000) + "</noembed>"}) {
    SCOPED_TRACE(text.substr(0, 20));
    testing::LogCapture log;
    const std::string html = "<html><head><title>t</title></head><body>" + text + after + "</body></html>";
    EXPECT_EQ(nesting_cut(html), std::string::npos);
    auto p = parse_html(html);
    EXPECT_EQ(p.h1, std::vector<std::string>{"After"});
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
    // Past the text, elements count as before.
    const std::string deep = text + times("<div>", 3000);
    EXPECT_EQ(nesting_cut(deep + "<div>deep"), deep.size());
  }
}

// Any element that nests builds the deep stack that makes tree building
// quadratic, not only containers: each of these is cut at the 3001st level.
TEST(ParsePage, EveryNestingElementIsCut) {
  for (std::string_view open : {"<dl><dd>", "<fieldset>", "<sub>", "<H3 class=x><li>", "<section><li>", "<figcaption>", "<details>", "<pre>", "<listing>"}) {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += open;
    const std::size_t at = s.size();
    s += open;
    s += "deep";
    EXPECT_EQ(nesting_cut(s), at) << open;
    EXPECT_EQ(nesting_cut(s.substr(0, at) + "deep"), std::string::npos) << open;
  }
}

// Some start tags close an open element of their own kind instead of
// nesting in it: thousands of unclosed links or headings stand side by side
// in the tree and are read whole. Where the tree does nest them, they still
// count.
TEST(ParsePage, StartTagsThatCloseTheirOwnKindDoNotNest) {
  auto times = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(piece) + std::to_string(i) + " ";
    return s;
  };
  {
    testing::LogCapture log;
    const auto p = parse_html("<body>" + times("<a href=/n>", 5000) + "<p>end");
    EXPECT_EQ(p.links.size(), 5000u);
    EXPECT_EQ(p.text.substr(p.text.size() - 4), "\nend");
    EXPECT_EQ(parse_html("<body>" + times("<h2>t<p>", 5000) + "<p>end").h2.size(), 5000u);
    EXPECT_TRUE(log.lines().empty());
  }
  for (std::string_view flat : {"<A NAME=x><b>t</b>", "<a><span>", "<nobr>", "<form>", "<h3 class=x>", "<h4><p>",
                                "<p><font face=x>", "<li><span>", "<p><i><b><u>", "<li><div><span>", "<dt><p><dd>"})
    EXPECT_EQ(nesting_cut("<body>" + times(flat, 5000) + "deep"), std::string::npos) << flat;
  // The tree nests these: a block or a formatting element between two links,
  // a list item between two headings, a form in a template.
  for (std::string_view deep : {"<a><div>", "<a><b class=x>", "<h3><li>", "<h3><li><b></b>", "<template><form>",
                                "<li><dd>", "<dd><dt><p><li>"})
    EXPECT_NE(nesting_cut("<body>" + times(deep, 3001) + "deep"), std::string::npos) << deep;
}

// A formatting element closed by an element it stood in is built anew
// wherever text follows, until its own end tag: with attributes that tell
// each apart, the tree grows with the square of the page (4,000 of these,
// 100 KB, built 8 million elements in 3 GB). Alike ones (tree building
// keeps up to three), those of table cells, those closed by their own end
// tag and a link that the next link replaces stay whole.
TEST(ParsePage, FormattingBuiltAnewIsBounded) {
  auto times = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      for (char c : piece) s += c == 'N' ? std::to_string(i) : std::string(1, c);
    }
    return s;
  };
  for (std::string_view grows : {"<div><b class=cN>x</div>", "<section><strong title=tN>x</section>",
                                 "<ul><li><a href=/N><i id=N>x</ul>"})
    EXPECT_NE(nesting_cut("<body>" + times(grows, 3000)), std::string::npos) << grows;
  for (std::string_view whole : {"<div><font size=2>x</div><!--N-->", "<table><tr><td><font class=cN>x</td></tr></table>",
                                 "<div><b class=cN></b>x</div>", "<div><a href=/N>x</div>"})
    EXPECT_EQ(nesting_cut("<body>" + times(whole, 20000)), std::string::npos) << whole;
}

TEST(ParsePage, MillionNestedBoldIsCut) {
  std::string s;
  for (int i = 0; i < 1000000; ++i) s += "<b>";
  s += "x";
  auto p = parse_html(s);
  EXPECT_EQ(p.text, "");
  EXPECT_EQ(p.html_len, s.size());
}

// A rendered page's served HTML, read to tell which links scripts added, is
// cut where the served page alone would be.
TEST(ParsePage, ServedHtmlOfARenderedPageIsCutToo) {
  std::string served = "<html><body><a href=/top>top</a>";
  for (int i = 0; i < 100000; ++i) served += "<b>";
  served += "<a href=/deep>deep</a>";
  auto f = testing::html_response(served);
  f.rendered_html = "<html><body><a href=/top>top</a><a href=/deep>deep</a></body></html>";
  auto p = parse_page(f, plain_config());
  ASSERT_EQ(p.links.size(), 2u);
  EXPECT_FALSE(p.links[0].in_rendered_only);
  EXPECT_TRUE(p.links[1].in_rendered_only);  // past the cut, as parse_html(served) has no /deep
  EXPECT_EQ(parse_html(served).links.size(), 1u);
}

// A script's history.pushState moves the rendered document to another
// folder: the browser reads its links from there, the served page's and the
// response headers' from the fetched address.
TEST(ParsePage, RenderedLinksResolveWhereTheDocumentMoved) {
  auto f = testing::html_response("<a href=next.html>n</a>");
  f.headers = {{"link", "<h.html>; rel=next"}};
  f.rendered_html = "<a href=next.html>n</a><a href=/abs>a</a>";
  f.rendered_url = "https://site.test/other/deep/";
  const auto p = parse_page(f, plain_config());
  EXPECT_EQ(targets(p, LinkKind::Hyperlink),
            (std::vector<std::string>{"https://site.test/other/deep/next.html", "https://site.test/abs"}));
  EXPECT_EQ(targets(p, LinkKind::Next), std::vector<std::string>{"https://site.test/dir/h.html"});
  for (const auto& l : p.links) EXPECT_EQ(l.from, f.url);
  EXPECT_TRUE(p.links[0].in_rendered_only);  // the served link leads to /dir/next.html
  // Not rendered, the served HTML keeps its own address.
  f.rendered_html.reset();
  EXPECT_EQ(targets(parse_page(f, plain_config()), LinkKind::Hyperlink),
            std::vector<std::string>{"https://site.test/dir/next.html"});
}

// A browser that runs scripts reads a noscript's content as text, and the
// rendered HTML is what it read; the served HTML is read with scripts off.
TEST(ParsePage, NoscriptIsTextInRenderedHtmlOnly) {
  const std::string html =
      "<html><head><noscript><title>NS title</title></noscript><title>Real</title></head><body>"
      "<noscript><h1>NS heading</h1><p>enable scripts please</p><a href=/ns>ns</a><img src=/ns.png></noscript>"
      "<h1>Heading</h1><p>two words</p><a href=/real>real</a></body></html>";
  const auto served = parse_html(html);
  EXPECT_EQ(served.titles, (std::vector<std::string>{"NS title", "Real"}));
  EXPECT_EQ(served.h1, (std::vector<std::string>{"NS heading", "Heading"}));
  EXPECT_EQ(served.links.size(), 3u);  // both anchors and the image
  EXPECT_EQ(served.images.size(), 1u);

  auto f = html_response(html);
  f.rendered_html = html;
  const auto rendered = parse_page(f, plain_config());
  EXPECT_EQ(rendered.titles, (std::vector<std::string>{"Real"}));
  EXPECT_EQ(rendered.h1, (std::vector<std::string>{"Heading"}));
  ASSERT_EQ(rendered.links.size(), 1u);
  EXPECT_EQ(rendered.links[0].to, "https://site.test/real");
  EXPECT_FALSE(rendered.links[0].in_rendered_only);
  EXPECT_TRUE(rendered.images.empty());
  EXPECT_EQ(rendered.text, served.text);  // noscript text is never content
  EXPECT_EQ(rendered.word_count, 4u);
}

// A browser reads an unlabelled page in an encoding of its guess: the
// served "/café" renders as "/cafÃ©" or "/cafĆ©", which no script added. A
// labelled page is read as labelled only.
TEST(ParsePage, ServedLinksOfAnUnlabelledPageInAnyReading) {
  auto f = testing::html_response("<a href=/caf\xc3\xa9>caf\xc3\xa9</a><a href=/plain>p</a>");
  f.rendered_html =
      "<a href=/caf\u00c3\u00a9>x</a><a href=/caf\u0106\u00a9>y</a><a href=/caf\u00e9>z</a><a href=/plain>p</a>"
      "<a href=/new>n</a>";
  struct Case {
    const char* content_type;
    std::vector<bool> rendered_only;
  } cases[] = {
      {"text/html", {false, false, false, false, true}},
      {"text/html; charset=utf-8", {true, true, false, false, true}},
  };
  for (const auto& c : cases) {
    f.content_type = c.content_type;
    const auto p = parse_page(f, plain_config());
    std::vector<bool> rendered_only;
    for (const auto& l : p.links) rendered_only.push_back(l.in_rendered_only);
    EXPECT_EQ(rendered_only, c.rendered_only) << c.content_type;
  }
}

// The links of a frame that the rendered snapshot inlined are the frame
// document's own: no script of this page added them. One after the frame
// is this page's again.
TEST(ParsePage, InlinedFrameLinksAreNotRenderedOnly) {
  auto f = testing::html_response("<p>page</p><iframe src=/f></iframe>");
  f.rendered_html =
      "<p>page</p><iframe src=/f></iframe><brinvalk-iframe data-src=/f><a href=https://site.test/in-frame>a</a>"
      "<brinvalk-iframe data-src=/g><img src=https://site.test/nested.png></brinvalk-iframe></brinvalk-iframe>"
      "<a href=/by-script>b</a>";
  const auto p = parse_page(f, plain_config());
  std::vector<std::pair<std::string, bool>> links;
  for (const auto& l : p.links) links.emplace_back(l.to, l.in_rendered_only);
  EXPECT_EQ(links, (std::vector<std::pair<std::string, bool>>{{"https://site.test/f", false},
                                                               {"https://site.test/in-frame", false},
                                                               {"https://site.test/nested.png", false},
                                                               {"https://site.test/by-script", true}}));
}

// Nor are its headings and words the page's: the served page, whose frame
// element the text skips, has none of them either.
TEST(ParsePage, InlinedFramesHoldNoneOfThePagesHeadingsOrWords) {
  auto f = testing::html_response("<p>page words</p><iframe src=/f></iframe><h2>Own</h2>");
  f.rendered_html =
      "<p>page words</p><iframe src=/f></iframe><brinvalk-iframe data-src=/f><h1>Frame</h1><h2>Sub</h2>"
      "<p>frame text</p><brinvalk-iframe data-src=/g><h1>Nested</h1></brinvalk-iframe></brinvalk-iframe><h2>Own</h2>";
  const auto p = parse_page(f, plain_config());
  EXPECT_TRUE(p.h1.empty());
  EXPECT_EQ(p.h2, std::vector<std::string>{"Own"});
  EXPECT_EQ(p.word_count, 3u);
  EXPECT_EQ(p.text.find("frame"), std::string::npos) << p.text;
}

// A frame's structured data, title, meta and link elements describe the
// framed document: an embedded review widget's Product is not this page's,
// nor does the frame's noindex, canonical or base apply here. Its
// stylesheet and images are resources the page loads, as its links are.
TEST(ParsePage, InlinedFramesHoldNoneOfThePagesMetadata) {
  auto f = testing::html_response("<title>Host</title><p>page</p><iframe src=/f></iframe>");
  f.rendered_html =
      "<html><head><title>Host</title></head><body><p>page</p><iframe src=/f></iframe>"
      "<brinvalk-iframe data-src=/f><base href=https://other.test/><title>Frame</title>"
      "<meta name=robots content=noindex><meta name=description content=framed>"
      "<meta name=viewport content=user-scalable=no><meta http-equiv=refresh content=5>"
      "<link rel=canonical href=https://site.test/f><link rel=alternate hreflang=de href=https://site.test/de/f>"
      "<link rel=stylesheet href=https://site.test/f.css>"
      "<script type=application/ld+json>{\"@context\":\"https://schema.org\",\"@type\":\"Product\"}</script>"
      "<div itemscope itemtype=https://schema.org/Review><span typeof=Person>x</span></div>"
      "<a href=rel-link>a</a></brinvalk-iframe>"
      "<script type=application/ld+json>{\"@context\":\"https://schema.org\",\"@type\":\"Article\"}</script>"
      "</body></html>";
  const auto p = parse_page(f, plain_config());
  EXPECT_EQ(p.titles, std::vector<std::string>{"Host"});
  EXPECT_FALSE(p.directives.noindex);
  EXPECT_TRUE(p.meta_descriptions.empty());
  EXPECT_FALSE(p.viewport);
  EXPECT_FALSE(p.meta_refresh);
  EXPECT_TRUE(p.canonicals.empty());
  EXPECT_TRUE(p.hreflang.empty());
  EXPECT_TRUE(p.elements_outside_head.empty());
  EXPECT_EQ(p.structured.json_ld.size(), 1u);
  EXPECT_TRUE(p.structured.parse_errors.empty());
  EXPECT_EQ(p.structured.types, std::vector<std::string>{"Article"});
  EXPECT_TRUE(p.structured.microdata_types.empty());
  EXPECT_TRUE(p.structured.rdfa_types.empty());
  std::vector<std::string> links;
  for (const auto& l : p.links) links.push_back(l.to);
  EXPECT_EQ(links, (std::vector<std::string>{"https://site.test/f", "https://site.test/f.css",
                                             "https://site.test/dir/rel-link"}));
}

TEST(ParsePage, HeadAndBodyCensus) {
  struct Case {
    const char* html;
    std::uint64_t head, body;
  } cases[] = {
      {"<HEAD class=x></head><body><body>", 1, 2},
      {"<head/><header></header>", 1, 0},
      {"<!-- <head> --><script>'<head>'</script ><style><body></STYLE>", 0, 0},
      {"<script>never closed <head>", 1, 0},
      {"<p>no head at all</p>", 0, 0},
      // A frameset stands for the body; its fallback's body tag is raw text.
      {"<head></head><FRAMESET cols=2><frameset><frame></frameset>"
       "<noframes><BODY>x</BODY></noframes></FRAMESET>",
       1, 1},
      {"<body><noframes><body></noframes><noembed><body></noembed>", 0, 1},
      {"<framesetx><frameset-like>", 0, 0},
      // Each comment and raw-text element ends at the first end after it,
      // and one left open leaves the tags after it counted.
      {"<script></script><head><script></script><body><script>", 1, 1},
      {"<!-- a --><head><!-- b --><body><!--<!--<body>", 1, 2},
      {"<!--><head><!---><body><!----><body>", 1, 2},
      {"<!-- a --!><head><!--!><body>-->", 1, 0},
      {"<style><head><style></style><body><noembed><noembed>", 0, 1},
  };
  for (const auto& c : cases) {
    auto p = parse_html(c.html);
    EXPECT_EQ(p.head_count, c.head) << c.html;
    EXPECT_EQ(p.body_count, c.body) << c.html;
    EXPECT_EQ(p.has_head, c.head > 0) << c.html;
  }
  // Counted in the source as cut: the tags past the cut do not count.
  std::string cut = "<head>";
  for (int i = 0; i < 3001; ++i) cut += "<div>";
  auto p = parse_html(cut + "<head><body>");
  EXPECT_EQ(p.head_count, 1u);
  EXPECT_EQ(p.body_count, 0u);
  // A rendered page counts the tags the server wrote: the browser's
  // serialisation always holds one head and one body.
  const std::string browser = "<html><head></head><body><p>x</p></body></html>";
  struct Served {
    const char* body;
    std::uint64_t head, body_tags;
  } served[] = {{"<p>x</p>", 0, 0}, {"<head></head><head></head><body><body><p>x</p>", 2, 2}};
  for (const auto& c : served) {
    auto f = html_response(c.body);
    f.rendered_html = browser;
    const auto r = parse_page(f, plain_config());
    EXPECT_EQ(r.head_count, c.head) << c.body;
    EXPECT_EQ(r.has_head, c.head > 0) << c.body;
    EXPECT_EQ(r.body_count, c.body_tags) << c.body;
  }
}

TEST(ParsePage, CharsetOrder) {
  auto with = [](std::string body, std::optional<std::string> ct) {
    auto f = html_response(std::move(body));
    f.content_type = std::move(ct);
    return f;
  };
  auto cfg = plain_config();
  EXPECT_EQ(parse_page(with("<meta charset=Windows-1252>", "text/html; charset=utf-8"), cfg).charset, "windows-1252");
  EXPECT_EQ(parse_page(with("\xEF\xBB\xBFx", "text/html; charset=ISO-8859-1"), cfg).charset, "iso-8859-1");
  EXPECT_EQ(parse_page(with("\xEF\xBB\xBFx", "text/html"), cfg).charset, "utf-8");
  EXPECT_EQ(parse_page(with("\xFF\xFEx\0", std::nullopt), cfg).charset, "utf-16le");
  EXPECT_EQ(parse_page(with("plain", "text/html"), cfg).charset, std::nullopt);
  EXPECT_EQ(parse_page(with("x", "text/html; charset=no-such"), cfg).charset, "no-such");
  // A label in quotes within an http-equiv meta, as the body was decoded with it.
  EXPECT_EQ(parse_page(with("<meta http-equiv=Content-Type content=\"text/html; charset='KOI8-R'\">", "text/html"), cfg)
                .charset,
            "koi8-r");
  // A header without content_type is found by name.
  auto f = with("x", std::nullopt);
  f.headers = {{"CONTENT-TYPE", "text/html; charset=Shift_JIS"}};
  EXPECT_EQ(parse_page(f, cfg).charset, "shift_jis");
  f = with("<p>x</p>", "text/html");
  f.rendered_html = "<p>rendered</p>";
  auto p = parse_page(f, cfg);
  EXPECT_EQ(p.charset, std::nullopt);
  EXPECT_EQ(p.text, "rendered");
  EXPECT_EQ(p.html_len, 15u);
}

TEST(ParsePage, WindowsBodyDecodes) {
  auto f = html_response("<p>caf\xE9</p>");
  f.content_type = "text/html";
  EXPECT_EQ(parse_page(f, plain_config()).text, "caf\xC3\xA9");
}

}  // namespace
}  // namespace brinvalk::parse

namespace brinvalk::parse {
namespace {

// Inputs the fuzzer found troublesome parse to a record.
TEST(ParsePage, FuzzFindings) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(BRINVALK_TEST_DATA "/fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    auto p = testing::parse_html(body);
    EXPECT_EQ(p.html_len, body.size()) << e.path();
  }
}

}  // namespace
}  // namespace brinvalk::parse

namespace brinvalk::parse {
namespace {

// Workers parse pages at the same time; nothing may be shared between calls.
TEST(ParsePage, ConcurrentCallsAgree) {
  auto cfg = testing::plain_config();
  cfg.content_exclude_selectors = {"nav"};
  cfg.custom_extractors = {{"x", core::ExtractorKind::XPath, "//a/@href", std::nullopt},
                           {"c", core::ExtractorKind::CssPath, "main a", std::string("href")}};
  std::vector<std::string> pages;
  for (int i = 0; i < 16; ++i)
    pages.push_back("<html><body><nav><a href=/n" + std::to_string(i) + ">n</a></nav><main><p>Text " +
                    std::to_string(i) + " here.</p><a href=/m" + std::to_string(i) +
                    ">m</a></main><script type=application/ld+json>{\"@type\":\"T" + std::to_string(i) +
                    "\"}</script></body></html>");
  std::vector<core::PageData> want;
  for (const auto& p : pages) want.push_back(testing::parse_html(p, cfg));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < pages.size(); ++i)
          if (!(testing::parse_html(pages[i], cfg) == want[i])) ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace brinvalk::parse
