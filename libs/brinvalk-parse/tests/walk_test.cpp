#include <gtest/gtest.h>

#include <thread>

#include "brinvalk/parse/html.hpp"
#include "log_capture.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

using core::LinkKind;
using core::LinkPosition;
using core::LinkPathType;
using testing::parse_html;
using testing::plain_config;
using testing::targets;

// Generated manuals write their tables of contents with the page's own file
// name: those are jumps within the page as much as "#part" is.
TEST(Walk, InPageAnchorsByOwnUrl) {
  // The number is the expected toc_links. In the first row three spellings resolve to the page's
  // own URL and id "a" exists, giving 3. In the second, one link goes to another file, one names
  // an id that is not there and one has an empty fragment, giving 0. In the last, the base turns
  // page.html into /elsewhere/page.html, so "#a" alone counts.
  struct Case {
    const char* html;
    std::uint64_t toc;
  } cases[] = {
      {"<h2 id=a>a</h2><a href='page.html#a'>a</a><a href='/dir/page.html#a'>a</a>"
       "<a href='https://site.test/dir/page.html#a'>a</a>", 3},
      {"<h2 id=a>a</h2><a href='other.html#a'>o</a><a href='page.html#missing'>m</a><a href='page.html#'>e</a>", 0},
      // With a base elsewhere the file name names another page; "#a" stays on this one.
      {"<base href='/elsewhere/'><h2 id=a>a</h2><a href='page.html#a'>b</a><a href='#a'>h</a>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_html(c.html).toc_links, c.toc) << c.html;
}

// Trees handed back to the pool and then freed: later pages parse as before,
// on this thread and on another.
TEST(Walk, PagesParseTheSameAfterThePooledTreesGo) {
  // Has a title, a heading, a link and running text, so the fields compared below hold something
  // that could differ.
  const std::string page = "<title>t</title><h1>one</h1><a href='/a'>a</a><p>some words here</p>";
  const auto first = parse_html(page);
  for (int i = 0; i < 20; ++i) parse_html(page);
  html::release_pooled_trees();
  // No page is parsed between the two calls, so this one checks that a repeated release does no
  // harm.
  html::release_pooled_trees();
  const auto again = parse_html(page);
  EXPECT_EQ(again.titles, first.titles);
  EXPECT_EQ(again.word_count, first.word_count);
  EXPECT_EQ(targets(again, LinkKind::Hyperlink), targets(first, LinkKind::Hyperlink));
  // Joining in the same statement keeps the captured locals alive for as long as the thread uses
  // them.
  std::thread([&] { EXPECT_EQ(parse_html(page).h1, first.h1); }).join();
}

// The page's own URL is resolved at its first such link, after any number of
// other links: the link being added must stay whole while that grows the cache.
TEST(Walk, InPageAnchorByOwnUrlAfterManyLinks) {
  // The count of earlier links moves by one per round, so the own-URL link meets the cache at 81
  // different fill levels and some rounds should land on a growth step. The earlier targets differ
  // (/l0, /l1 and so on) so that they do not share a cache entry.
  for (int before = 0; before <= 80; ++before) {
    std::string html = "<h2 id=a>a</h2>";
    for (int i = 0; i < before; ++i) html += "<a href='/l" + std::to_string(i) + "'>l</a>";
    html += "<a href='page.html#a'>a</a>";
    const auto p = parse_html(html);
    EXPECT_EQ(p.toc_links, 1u) << before;
    ASSERT_FALSE(p.links.empty());
    // Unlike a bare "#a", a link that spells out the file name is recorded as well as counted,
    // with the fragment left off its target.
    EXPECT_EQ(p.links.back().to, "https://site.test/dir/page.html") << before;
  }
}

// Covers which anchors are recorded, which count as jumps within the page and which count as
// unnamed, all from one page so that the counts must keep them apart.
TEST(Walk, Anchors) {
  auto p = parse_html(
      "<h2 id=top>t</h2><a href='#top'>toc</a><a href='#'>hash</a><a>no href</a>"
      "<a href='/a' rel='UGC' target=_blank><img src='/i.png' alt=' Alt '></a>"
      "<a href='/empty'></a><a href='/labelled' aria-label='x'></a><a href='/a'>again</a>"
      "<svg><a href='/in-svg'>s</a><foreignObject><a href='/html-in-svg'>h</a></foreignObject></svg>"
      "<map><area href='/area' alt='map'><area href='/area2'></map>");
  // "#top" matches the heading's id; "#" names no part of the page and is not counted.
  EXPECT_EQ(p.toc_links, 1u);
  ASSERT_TRUE(p.unnamed_links.has_value());
  EXPECT_EQ(*p.unnamed_links, 2u);  // the empty anchor and the area without alt
  // Missing from the list are the anchor without href, the two fragment-only links and the SVG
  // anchor. The link inside foreignObject is HTML again and is kept. "/a" appears twice because
  // repeats stay as long as there is room.
  EXPECT_EQ(targets(p, LinkKind::Hyperlink),
            (std::vector<std::string>{"https://site.test/a", "https://site.test/empty", "https://site.test/labelled",
                                      "https://site.test/a", "https://site.test/html-in-svg", "https://site.test/area",
                                      "https://site.test/area2"}));
  const auto& a = p.links[0];
  // An image's alt goes into its own field, trimmed, and does not stand in for the anchor text.
  EXPECT_EQ(a.anchor, "");
  EXPECT_EQ(a.alt, "Alt");
  // "UGC" counts as nofollow whatever its case, while rel below keeps the spelling of the source.
  EXPECT_TRUE(a.nofollow);
  EXPECT_EQ(a.rel, "UGC");
  EXPECT_EQ(a.target, "_blank");
  EXPECT_EQ(a.from, "https://site.test/dir/page.html");
  EXPECT_EQ(a.path_type, LinkPathType::RootRelative);
  EXPECT_EQ(targets(p, LinkKind::Image), (std::vector<std::string>{"https://site.test/i.png"}));
  EXPECT_EQ(p.images.size(), 1u);

  auto empty = parse_html("<p>no links</p>");
  // Zero is expected as a present value: a page without links has a count of 0, not an absent one.
  EXPECT_EQ(empty.unnamed_links, std::optional<std::uint64_t>(0));
}

TEST(Walk, HiddenLinksNeedNoName) {
  // The number is the expected count of unnamed links. Hiding comes from the hidden attribute with
  // any value, or from an inline display:none or visibility:hidden, on the link or on an ancestor;
  // aria-hidden='false' does not hide. The last row checks that hiding ends with its element: /h
  // and /h2 sit in the hidden paragraph, /s and /t follow it, giving 2.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"<a class='u-url' href='/post.html' hidden></a>", 0},  // Jekyll's minima
      {"<div hidden><p><a href='/menu'><svg></svg></a></p></div>", 0},
      {"<a href='/x' HIDDEN=hidden></a><map hidden><area href='/y'></map>", 0},
      {"<div hidden='until-found'><a href='/found'></a></div>", 0},
      {"<a href='/styled' style='DISPLAY: none'></a><p style='visibility:hidden'><a href='/v'></a></p>", 0},
      {"<a href='/plain' style='display:block'></a>", 1},
      {"<a href='/shown' aria-hidden='false'></a>", 1},
      {"<div hidden></div><a href='/after'></a>", 1},
      {"<div><p hidden><a href='/h'></a><a href='/h2'></a></p><p><a href='/s'></a></p></div><a href='/t'></a>", 2},
  };
  for (const auto& [html, unnamed] : cases) {
    const auto p = parse_html(html);
    EXPECT_EQ(p.unnamed_links, std::optional<std::uint64_t>(unnamed)) << html;
    // Hidden links are still recorded; they are left out of the unnamed count alone.
    EXPECT_FALSE(p.links.empty()) << html;
  }
}

TEST(Walk, LineBreaksAndBlocksSeparateWordsOfHeadingsAndAnchors) {
  // Javadoc's class-use pages: the class name on its own line of the H1.
  auto p = parse_html(
      "<h1 class=title>Uses of Class<br>java.lang.String</h1><h2>Method<BR/>Summary</h2>"
      "<a href='/x'>Read<br>more</a><a href='/y'>Str<wbr>ing<b>s</b></a>"
      "<a href='/card'><h3>Red shoes</h3><p>Size 42</p><div>In stock</div></a>");
  // A br turns into one space, so the two lines neither run together nor leave a gap.
  EXPECT_EQ(p.h1, (std::vector<std::string>{"Uses of Class java.lang.String"}));
  EXPECT_EQ(p.h2, (std::vector<std::string>{"Method Summary"}));
  ASSERT_EQ(p.links.size(), 3u);
  EXPECT_EQ(p.links[0].anchor, "Read more");
  // wbr and inline elements add no space: "Str", "ing" and "s" join into one word. The block
  // elements of the next link do separate their texts.
  EXPECT_EQ(p.links[1].anchor, "Strings");
  EXPECT_EQ(p.links[2].anchor, "Red shoes Size 42 In stock");
}

TEST(Walk, AnchorsSetAsCode) {
  // Javadoc puts the link inside the code, Sphinx the code inside the link.
  auto p = parse_html(
      "<code><a href='/Reader#read()'>read</a>(CharBuffer)</code>"
      "<a href='/stmts#continue'><code class=xref><span class=pre>continue</span></code></a>"
      "<a href='/kbd'> <kbd>Ctrl</kbd> <kbd>C</kbd> </a>"
      "<a href='/half'>the <code>read</code> method</a><a href='/plain'>read</a>"
      "<a href='/tt'><tt>x</tt></a><var><a href='/var'>n</a></var><a href='/samp'><SAMP>out</SAMP></a>"
      "<a href='/deep'><span><code>a</code> <b><code>b</code></b></span></a>"
      "<a href='/after'><b><code>a</code></b><i>b</i></a>");
  // Gathered in document order, so one comparison covers all ten links and a failure prints the
  // whole pattern.
  std::vector<bool> code;
  for (const auto& l : p.links) code.push_back(l.anchor_names_item);
  // A link passes when all of its visible text is set as code, from inside or from around the
  // link. Spaces outside the elements do not spoil it (/kbd), nor do wrappers such as span and b
  // (/deep). Plain text beside the code does: "the ... method" in /half and the italic "b" in
  // /after.
  EXPECT_EQ(code, (std::vector<bool>{true, true, true, false, false, true, true, true, true, false}));
}

TEST(Walk, AnchorsNamingTheItemTheirFragmentNames) {
  // The flag is the expected anchor_names_item. The text must match the name in the fragment once
  // its prefix and parameters are set aside: "read(byte%5B%5D)" matches "read", case is ignored,
  // and "-3F" is read as "?", so "here-3F" matches "::here?". A bare "::", an empty name after
  // "t:" or a plain section id such as "more" gives false. For options the name has to begin at a
  // hyphen, so "moredetails" does not match "details".
  const std::pair<const char*, bool> cases[] = {
      {"<a href='../base/Text-Read.html#t:Read' title='Text.Read'>Read</a>", true},  // Haddock's types
      {"<a href='GHC-Data-UnionFind.html#v:Link'>Link</a>", true},
      {"<a href='struct.File.html#method.read'>read</a>", true},  // rustdoc's methods
      {"<a href='InputStream.html#read(byte%5B%5D)'>read</a>", true},  // javadoc's, by parameters
      {"<a href='Reader.html#read()'>READ</a>", true},
      {"<a href='CSV.html#method-c-read'>::read</a>", true},  // RDoc's class and instance methods
      {"<a href='DRb.html#method-c-here-3F'>::here?</a>", true},
      {"<a href='FileUtils.html#method-i-link'>link</a>", true},
      {"<a href='FileUtils.html#method-i-link'>::</a>", false},
      {"<a href='post.html#more'>more</a>", false},  // a section of the page
      {"<a href='post.html#more-12'>more</a>", false},
      {"<a href='Text-Read.html#t:Read'>more</a>", false},
      {"<a href='Text-Read.html#t:Read'>Read more</a>", false},
      {"<a href='x.html#t:'>t</a>", false},
      // Sphinx's index of program options.
      {"<a href='library/inspect.html#cmdoption-inspect-details'>--details</a>", true},
      {"<a href='library/zipapp.html#cmdoption-zipapp-info'>--info</a>", true},
      {"<a href='using/cmdline.html#cmdoption-X'>-X</a>", true},
      {"<a href='git.html#cmdoption-git-rebase-continue'>--continue</a>", true},
      {"<a href='library/inspect.html#cmdoption-inspect-details'>more details</a>", false},
      {"<a href='library/inspect.html#cmdoption-inspect-moredetails'>details</a>", false},
  };
  for (const auto& [html, names] : cases) {
    auto p = parse_html(html);
    // Stops the test before links[0] is read from a list that may be empty.
    ASSERT_EQ(p.links.size(), 1u) << html;
    EXPECT_EQ(p.links[0].anchor_names_item, names) << html;
  }
}

TEST(Walk, LinkLimitAndBase) {
  // Set up before the parse so that the truncation warning is caught.
  testing::LogCapture log;
  auto cfg = plain_config();
  cfg.max_links_per_page = 2;
  // Links to the page itself by fragment alone make no record and take no place.
  auto f = testing::html_response(
      "<a href='#top'>t</a><a href=' #x '>u</a><a href=x>1</a><base href='https://cdn.test/b/'><a href=y>2</a>"
      "<img src=z.png>");
  // Differs from the default address so that the log line below shows which URL the warning names.
  f.final_url = "https://site.test/final";
  auto p = parse_page(f, cfg);
  // x and y fill both places. The image's link is the third and is the one cut, yet the image
  // itself is still listed in images, which this limit does not touch.
  EXPECT_EQ(p.links.size(), 2u);
  EXPECT_EQ(p.links[0].to, "https://cdn.test/b/x");  // a later base still applies
  ASSERT_EQ(p.images.size(), 1u);
  EXPECT_EQ(p.images[0].src, "https://cdn.test/b/z.png");
  // One warning is expected for the page, and it gives the configured limit.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning https://site.test/final: link list truncated at max_links_per_page=2"}));

  // Counts the links left out, here the one to z.png.
  EXPECT_EQ(p.links_cut.count, 1u);
  // A repeat gives its place to a target not held yet.
  p = parse_page(testing::html_response("<a href=x>1</a><a href=x>again</a><a href=y>2</a><a href=x>3</a>"), cfg);
  ASSERT_EQ(p.links.size(), 2u);
  // The two places first go to x and its repeat; y then takes the repeat's place and the last x
  // finds none. Four links less two kept gives the count of 2 below.
  EXPECT_EQ(p.links[1].to, "https://site.test/dir/y");
  EXPECT_EQ(p.links_cut.count, 2u);

  p = parse_html("<base href='  '><base href='mailto:x@y'><a href=x>1</a>");
  // A blank base and one that cannot carry a relative path are both passed over, so the page's own
  // address stays the base.
  EXPECT_EQ(p.links[0].to, "https://site.test/dir/x");
  // Found in any case, after a comment that ends at once, deep in the body.
  for (const char* html : {"<a href=x>1</a><BaSe HREF=https://cdn.test/b/>", "<!--><base href=https://cdn.test/b/><a href=x>",
                           "<table><tr><td><a href=x>1</a></td></tr></table><p><base href=https://cdn.test/b/>"}) {
    // In the first and third snippets the link comes before the base, so the base has to be known
    // before any link is resolved.
    p = parse_html(html);
    ASSERT_EQ(p.links.size(), 1u) << html;
    EXPECT_EQ(p.links[0].to, "https://cdn.test/b/x") << html;
  }
}

TEST(Walk, Positions) {
  auto p = parse_html(
      "<header><a href=/1>h</a></header>"
      "<article><header><a href=/2>c</a></header></article>"
      "<section><footer><a href=/3>c</a></footer></section>"
      "<div role=navigation class=footer><a href=/4>n</a></div>"
      "<div role=presentation class='x Site-Footer'><a href=/5>f</a></div>"
      "<footer><div class=main-nav><a href=/6>n</a></div></footer>"
      "<div role='navigation menu'><a href=/7>c</a></div>"
      "<div id=Sidebar><a href=/8>a</a></div><div class=sidebar-widget><a href=/9>c</a></div>"
      "<a class=footer href=/10>c</a><nav><footer><a href=/11>n</a></footer></nav>");
  // Listed in the order of /1 to /11. A header or footer inside article or section is content. A
  // role outranks a class (/4), but a role that says nothing about position leaves the class to
  // decide (/5). The inner element wins over the outer (/6). Role, id and class tokens are matched
  // whole, so "navigation menu" and "sidebar-widget" match nothing, and the link's own class is
  // not looked at (/10).
  std::vector<LinkPosition> want = {LinkPosition::Header, LinkPosition::Content, LinkPosition::Content,
                                    LinkPosition::Nav,    LinkPosition::Footer,  LinkPosition::Nav,
                                    LinkPosition::Content, LinkPosition::Aside,  LinkPosition::Content,
                                    LinkPosition::Content, LinkPosition::Nav};
  // Checked first because the loop indexes both lists by the same counter.
  ASSERT_EQ(p.links.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.links[i].position, want[i]) << p.links[i].to;
}

TEST(Walk, Resources) {
  auto p = parse_html(
      "<script src=/s.js></script><script type='APPLICATION/LD+JSON' src=/x.js>{}</script>"
      "<iframe src=/f></iframe><video src=/v.mp4 poster=/p.jpg><source src=/v2.mp4></video>"
      "<picture><source srcset='/a.webp 1x, /b.webp 2x'><img src=/c.jpg></picture><object data=/o.swf></object>"
      "<input type=IMAGE src=/btn.png><input type=' image' src=/no.png>"
      "<form action=' /go ' method=' POST '></form><form></form>");
  // A script with a src is recorded as a script link even when its type is JSON-LD.
  EXPECT_EQ(targets(p, LinkKind::Js), (std::vector<std::string>{"https://site.test/s.js", "https://site.test/x.js"}));
  // The "{}" body is not taken as a JSON-LD block because that script has a src.
  EXPECT_TRUE(p.structured.json_ld.empty());
  EXPECT_EQ(targets(p, LinkKind::Iframe), (std::vector<std::string>{"https://site.test/f"}));
  EXPECT_EQ(targets(p, LinkKind::Media), (std::vector<std::string>{"https://site.test/v.mp4", "https://site.test/v2.mp4",
                                                                   "https://site.test/o.swf"}));
  // Poster images, srcset candidates and image buttons count as images, in document order. The
  // type is compared without regard to case but is not trimmed, so " image" yields nothing.
  EXPECT_EQ(targets(p, LinkKind::Image),
            (std::vector<std::string>{"https://site.test/p.jpg", "https://site.test/a.webp", "https://site.test/b.webp",
                                      "https://site.test/c.jpg", "https://site.test/btn.png"}));
  ASSERT_EQ(p.forms.size(), 2u);
  // The action is trimmed before it is resolved; the method is trimmed and lowercased.
  EXPECT_EQ(p.forms[0].action, "https://site.test/go");
  EXPECT_EQ(p.forms[0].method, "post");
  // A form without attributes still gets a record, with the default values left in place.
  EXPECT_EQ(p.forms[1], core::FormInfo{});
}

TEST(Walk, ImagesAndLazyImages) {
  auto p = parse_html(
      "<img src='' data-src=/lazy.png>"
      "<img data-lazy-src=/lazy2.png alt=' spaced ' width=' 10 ' title=T>"
      "<img srcset='/s1.png 1x, /s2.png (a,b) 2x, /s3.png,'>"
      "<div style=\"background:url( 'my pic.png' ) , URL(/b.png)\"></div>"
      "<div style='background:Url(/a.png) url(/mixed.png)'></div>"
      "<img src='data:image/png;base64," + std::string(140, 'A') + "'>");
  // The first img adds no record: its src is present but empty, and data-src is not read in its
  // place. The seven are the next two img elements, two backgrounds from each div and the data
  // URI.
  ASSERT_EQ(p.images.size(), 7u);
  EXPECT_EQ(p.images[0].src, "https://site.test/lazy2.png");
  // The alt text is kept as written, spaces included, while width is trimmed.
  EXPECT_EQ(p.images[0].alt, " spaced ");
  EXPECT_EQ(p.images[0].width, "10");
  EXPECT_EQ(p.images[0].title, "T");
  EXPECT_EQ(p.images[1].src, "");
  // The comma inside "(a,b)" does not end a candidate, and the trailing comma after /s3.png adds
  // no empty one.
  EXPECT_EQ(p.images[1].srcset, (std::vector<std::string>{"https://site.test/s1.png", "https://site.test/s2.png",
                                                          "https://site.test/s3.png"}));
  // Quotes and the spaces around the name are removed; the space within it is percent-encoded when
  // the URL is resolved.
  EXPECT_EQ(p.images[2].src, "https://site.test/dir/my%20pic.png");
  EXPECT_TRUE(p.images[2].is_background);
  EXPECT_EQ(p.images[3].src, "https://site.test/b.png");
  // "url(" is there, so the case-insensitive pattern takes both.
  EXPECT_EQ(p.images[4].src, "https://site.test/a.png");
  EXPECT_EQ(p.images[5].src, "https://site.test/mixed.png");
  // Data URIs are cut to 64 characters: the prefix takes 22, so 42 of the 140 letters remain.
  EXPECT_EQ(p.images[6].src, "data:image/png;base64," + std::string(64 - 22, 'A'));

  // An inline placeholder in src gives way to the lazy source it stands for;
  // one without a lazy source, or with an empty one, stays the image.
  auto placeholder = parse_html(
      "<img src=' DATA:image/gif;base64,R0lGOD= ' data-src=' /real.png ' alt=a>"
      "<img src='data:image/gif;base64,R0lGOD=' data-src='' data-lazy-src=/real2.png>"
      "<img src='data:image/gif;base64,R0lGOD=' data-src=' '>"
      "<img src=/plain.png data-src=/other.png>");
  ASSERT_EQ(placeholder.images.size(), 4u);
  // The data: prefix is recognised after trimming and in any case, and the lazy source is trimmed
  // too.
  EXPECT_EQ(placeholder.images[0].src, "https://site.test/real.png");
  EXPECT_EQ(placeholder.images[0].alt, "a");
  // An empty data-src is passed over and the next lazy attribute is tried.
  EXPECT_EQ(placeholder.images[1].src, "https://site.test/real2.png");
  EXPECT_EQ(placeholder.images[2].src, "data:image/gif;base64,R0lGOD=");
  // A real src is kept even when a lazy source is present.
  EXPECT_EQ(placeholder.images[3].src, "https://site.test/plain.png");
  // The data URI kept as images[2] makes no link, so there are three targets for four images.
  EXPECT_EQ(targets(placeholder, LinkKind::Image),
            (std::vector<std::string>{"https://site.test/real.png", "https://site.test/real2.png",
                                      "https://site.test/plain.png"}));

  auto q = parse_html("<div style='background:Url(/mixed.png)'></div><div style='background:uRl(/m.png)'></div>");
  // Mixed-case spellings yield nothing here because no plain "url(" stands beside them, unlike the
  // Url(/a.png) case above.
  EXPECT_TRUE(q.images.empty());

  // A reference to an element of the page, or a blank one, is no image.
  auto fragments = parse_html(
      "<div style='filter:url(#goo)'></div><div style='mask:url( \" #m\" ) , url(\" \"), url(/real.png)'></div>");
  ASSERT_EQ(fragments.images.size(), 1u);
  EXPECT_EQ(fragments.images[0].src, "https://site.test/real.png");
  EXPECT_EQ(targets(fragments, LinkKind::Image), (std::vector<std::string>{"https://site.test/real.png"}));

  auto commented = parse_html("<div style='/* background:url(/old.png) */ background:url(/new.png)'></div>");
  ASSERT_EQ(commented.images.size(), 1u);
  // A URL inside a CSS comment is skipped and the live one after it is taken.
  EXPECT_EQ(commented.images[0].src, "https://site.test/new.png");
}

TEST(Walk, MetaTags) {
  auto p = parse_html(
      "<html lang=' de '><head><meta http-equiv=Content-Type content='text/html; CHARSET=ISO-8859-1'>"
      "<meta charset=utf-8><meta name=' Description ' content='one'><meta name=description>"
      "<meta property='OG:Title' content='first'><meta property=og:title content=second>"
      "<meta name=twitter:card property=og:type content=c>"
      "<meta property=article:published_time content=''><meta property=article:published_time content=2024>"
      "<meta name=viewport content='width=device-width,  initial-scale=1'>"
      "<meta http-equiv=refresh content='5'></head>"
      "<body><meta charset=x><meta name=robots content='NoIndex, NoFollow'><meta name=author content=a>"
      "<title>late</title></body></html>");
  EXPECT_EQ(p.lang, "de");
  // The first declaration wins, here the one in http-equiv, and is lowercased.
  EXPECT_EQ(p.charset, "iso-8859-1");
  // A description without content is kept as an empty string, so the list still shows that there
  // were two.
  EXPECT_EQ(p.meta_descriptions, (std::vector<std::string>{"one", ""}));
  ASSERT_NE(p.og.find("og:title"), nullptr);
  // The first og:title wins over the second, and property names are matched in lower case.
  EXPECT_EQ(*p.og.find("og:title"), "first");
  // One element with both name and property feeds both maps: og:type here and twitter:card below.
  EXPECT_EQ(*p.og.find("og:type"), "c");
  EXPECT_EQ(*p.twitter.find("twitter:card"), "c");
  // An empty content does not count as the first value, so the later 2024 is taken.
  EXPECT_EQ(p.article_published, "2024");
  EXPECT_EQ(p.viewport, "width=device-width, initial-scale=1");
  // A refresh with a delay and no target reloads the page itself.
  EXPECT_EQ(p.meta_refresh, "https://site.test/dir/page.html");
  // Robots directives in the body still apply and are marked as found outside the head.
  EXPECT_TRUE(p.directives.noindex && p.directives.nofollow && p.directives.outside_head);
  EXPECT_EQ(p.directives.meta_robots, (std::vector<std::string>{"noindex, nofollow"}));
  // The author meta in the body is not listed; the charset, the robots meta and the title are.
  // That late title still counts in titles below.
  EXPECT_EQ(p.elements_outside_head, (std::vector<std::string>{"meta[charset]", "meta[name=robots]", "title"}));
  EXPECT_EQ(p.titles, (std::vector<std::string>{"late"}));
}

TEST(Walk, MetaRefresh) {
  struct Case {
    const char* content;
    const char* want;
  } cases[] = {
      {"0; url='/next'", "https://site.test/next"},
      {"0;URL = 'next.html'", "https://site.test/dir/next.html"},
      {"3, /bare", "https://site.test/bare"},
      {"7", "https://site.test/dir/page.html"},
      // As browsers read them: a target whose name begins with "url", and
      // white space after the delay.
      {"0; urlaub.html", "https://site.test/dir/urlaub.html"},
      {"0;URL", "https://site.test/dir/URL"},
      {"0 url=/spaced", "https://site.test/spaced"},
      {"5  /bare2", "https://site.test/bare2"},
      {"0 ; url=/both", "https://site.test/both"},
      {"0a; url=/odd", "https://site.test/odd"},
  };
  for (const auto& c : cases) {
    // The attribute uses double quotes because several rows contain single ones.
    auto p = parse_html(std::string("<meta http-equiv=refresh content=\"") + c.content + "\">");
    EXPECT_EQ(p.meta_refresh, c.want) << c.content;
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].kind, LinkKind::MetaRefresh);
    // For a refresh, rel carries the content value as written.
    EXPECT_EQ(p.links[0].rel, c.content);
  }
  auto f = testing::html_response("<meta http-equiv=refresh content='0;url=/meta'>");
  f.headers = {{"Refresh", "1; url=/header"}};
  auto p = parse_page(f, plain_config());
  // The document's refresh takes precedence over the header's, yet both are recorded as links, the
  // document's first.
  EXPECT_EQ(p.meta_refresh, "https://site.test/meta");
  EXPECT_EQ(targets(p, LinkKind::MetaRefresh),
            (std::vector<std::string>{"https://site.test/meta", "https://site.test/header"}));
  // Without a delay no browser refreshes: such a meta element neither
  // reloads the page nor hides the header.
  for (const char* content : {"", "  ", "url=/x", "soon; url=/x"}) {
    // None of these values starts with a number. Each is tried without a Refresh header, where no
    // link may appear, and then with one, which must take effect.
    auto blank = testing::html_response(std::string("<meta http-equiv=refresh content=\"") + content + "\">");
    EXPECT_TRUE(parse_page(blank, plain_config()).links.empty()) << content;
    blank.headers = {{"Refresh", "2; url=/header"}};
    auto q = parse_page(blank, plain_config());
    EXPECT_EQ(q.meta_refresh, "https://site.test/header") << content;
    EXPECT_EQ(targets(q, LinkKind::MetaRefresh), (std::vector<std::string>{"https://site.test/header"})) << content;
  }
}

// Served HTML is read with scripts off, so what a noscript holds counts; a
// tracking pixel's <img> in a head noscript ends the head in that reading,
// while browsers and search engines, running scripts, keep reading the head.
TEST(Walk, NoscriptInHead) {
  auto p = parse_html(
      "<html><head><title>t</title><noscript><img src='/px.gif'></noscript>"
      "<meta name=description content=d><meta name=robots content=noindex><link rel=canonical href='/c'>"
      "<link rel=alternate hreflang=en href='/en'></head>"
      "<body><h1>x</h1><noscript><link rel=canonical href='/b'></noscript><title>late</title></body></html>");
  // Both canonicals are listed, the one from the body noscript included.
  EXPECT_EQ(p.canonicals, (std::vector<std::string>{"https://site.test/c", "https://site.test/b"}));
  // The entries are indexes into canonicals: 1 is /b. The canonical after the pixel's noscript
  // still counts as in the head.
  EXPECT_EQ(p.canonicals_outside_head, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(p.elements_outside_head, (std::vector<std::string>{"link[rel=canonical]", "title"}));
  // The robots meta also follows the pixel's noscript and must not be reported as misplaced.
  EXPECT_FALSE(p.directives.outside_head);
  // Although the noscript does not end the head for the other elements, its image is still
  // collected.
  EXPECT_EQ(targets(p, LinkKind::Image), (std::vector<std::string>{"https://site.test/px.gif"}));

  // A canonical inside a head noscript is a canonical in the head.
  auto q = parse_html("<head><noscript><link rel=canonical href='/n'></noscript></head><body>x</body>");
  EXPECT_EQ(q.canonicals, (std::vector<std::string>{"https://site.test/n"}));
  EXPECT_TRUE(q.canonicals_outside_head.empty());
  EXPECT_TRUE(q.elements_outside_head.empty());

  // What ends the head for every reader still does, after a noscript too;
  // so does a head noscript in a page without a body tag.
  for (const char* html : {"<head><noscript></noscript><div>x</div><link rel=canonical href='/c'></head><body></body>",
                           "<head><noscript><img src=/p></noscript></head>text<link rel=canonical href='/c'>"}) {
    auto r = parse_html(html);
    EXPECT_EQ(r.elements_outside_head, (std::vector<std::string>{"link[rel=canonical]"})) << html;
    EXPECT_EQ(r.canonicals_outside_head, (std::vector<std::uint64_t>{0})) << html;
  }
}

TEST(Walk, LinkElementsAndHeaders) {
  auto f = testing::html_response(
      "<head><link rel=canonical href='/c'><link rel=canonical href='/c'>"
      "<link rel=alternate hreflang=' de ' href='/de'><link rel=alternate hreflang=' ' media='(MAX-WIDTH: 640px)' href='/m'>"
      "<link rel=alternate href='/nothing'><link rel='shortcut icon' href='/f.ico'>"
      "<link rel=modulepreload as=style href='/mod.js'><link rel=preload as=font href='/f.woff'>"
      "<link rel=amphtml href='/amp'><link rel='prev' href='/p1'><link rel=next href='/p3'></head>"
      "<body><link rel=canonical href='HTTPS://site.test/c'><link rel=stylesheet href='/s.css'>"
      "<link rel=alternate href='/nothing2'><h1><img alt='  an   alt '></h1><h1></h1></body>");
  // The header name is given in two cases, and both values must be read.
  f.headers = {{"Link", "<https://site.test/c>; rel=\"canonical\", <https://site.test/h-de>; rel=alternate; hreflang=de"},
               {"link", "<https://site.test/amp2>; REL=\"AmpHtml\"; title=\"a, b\", <https://site.test/n>; rel=next"}};
  auto p = parse_page(f, plain_config());
  // Repeats within the document are kept: two in the head and one in the body, whose scheme is
  // lowercased. The header's canonical names a URL already held and adds no fourth.
  EXPECT_EQ(p.canonicals, (std::vector<std::string>{"https://site.test/c", "https://site.test/c", "https://site.test/c"}));
  EXPECT_EQ(p.canonicals_outside_head, (std::vector<std::uint64_t>{2}));  // the one in the body
  // The head's canonicals are written as "/c", so the flag is set even though the resolved URL is
  // absolute.
  EXPECT_TRUE(p.canonical_relative);
  // A blank hreflang makes no entry. That element is taken as the mobile version below because of
  // its media value.
  ASSERT_EQ(p.hreflang.size(), 2u);
  EXPECT_EQ(p.hreflang[0], (core::HreflangRef{"de", "https://site.test/de", core::HreflangSource::Html}));
  EXPECT_EQ(p.hreflang[1], (core::HreflangRef{"de", "https://site.test/h-de", core::HreflangSource::Header}));
  EXPECT_EQ(targets(p, LinkKind::MobileAlt), (std::vector<std::string>{"https://site.test/m"}));
  EXPECT_EQ(targets(p, LinkKind::Image), (std::vector<std::string>{"https://site.test/f.ico"}));
  // modulepreload is recorded as a script whatever its "as" attribute says.
  EXPECT_EQ(targets(p, LinkKind::Js), (std::vector<std::string>{"https://site.test/mod.js"}));
  EXPECT_EQ(targets(p, LinkKind::Css), (std::vector<std::string>{"https://site.test/s.css"}));
  // The document's AMP link is the one stored; the header's appears in the link list alone.
  EXPECT_EQ(p.amp_html_url, "https://site.test/amp");
  EXPECT_EQ(targets(p, LinkKind::Amp), (std::vector<std::string>{"https://site.test/amp", "https://site.test/amp2"}));
  // The header's next link follows a quoted title with a comma in it, so finding /n shows that
  // quoted commas do not split the header.
  EXPECT_EQ(targets(p, LinkKind::Next), (std::vector<std::string>{"https://site.test/p3", "https://site.test/n"}));
  // Of the link elements in the body, the canonical alone is reported; the stylesheet and the
  // plain alternate are not.
  EXPECT_EQ(p.elements_outside_head, (std::vector<std::string>{"link[rel=canonical]"}));
  for (const auto& l : p.links)
    if (l.kind == LinkKind::Amp && l.to.ends_with("amp2")) {
      EXPECT_EQ(l.rel, "AmpHtml");
      // A link from a header has no place in the page layout.
      EXPECT_EQ(l.position, LinkPosition::Unknown);
    }
  // With no text in the heading, the image's alt stands in with its spaces collapsed. An empty H1
  // still gives an entry.
  EXPECT_EQ(p.h1, (std::vector<std::string>{"an alt", ""}));
}

TEST(Walk, HeaderUrlsResolveAgainstTheResponseNotTheBaseElement) {
  auto f = testing::html_response(
      "<head><base href='https://cdn.test/b/'><link rel=next href=p2></head><body><a href=a>a</a></body>");
  // The base element points to another host, so a header URL resolved against the wrong one would
  // show cdn.test.
  f.final_url = "https://site.test/dir/final.html";
  f.headers = {{"Link", "<canon>; rel=canonical, </de>; rel=alternate; hreflang=de, <p2>; rel=next"},
               {"Refresh", "0; url=a"}};
  auto p = parse_page(f, plain_config());
  EXPECT_EQ(p.canonicals, (std::vector<std::string>{"https://site.test/dir/canon"}));
  ASSERT_EQ(p.hreflang.size(), 1u);
  EXPECT_EQ(p.hreflang[0].url, "https://site.test/de");
  // The same raw text in the document and in a header: each by its own base.
  EXPECT_EQ(targets(p, LinkKind::Next), (std::vector<std::string>{"https://cdn.test/b/p2", "https://site.test/dir/p2"}));
  EXPECT_EQ(targets(p, LinkKind::Hyperlink), (std::vector<std::string>{"https://cdn.test/b/a"}));
  EXPECT_EQ(p.meta_refresh, "https://site.test/dir/a");
}

TEST(Walk, LinkElementsOfAnotherScheme) {
  // As Sphinx writes them for docs built in a local folder: absolute, never
  // relative, and no link the crawler could follow.
  auto f = testing::html_response(
      "<head><link rel=canonical href='file:///build/html/a.html'><link rel=alternate hreflang=de href='file:///de'>"
      "<link rel=amphtml href='ftp://site.test/amp'><link rel=next href='file:///b.html'></head>");
  f.headers = {{"Link", "<file:///build/html/a.html>; rel=canonical"}};
  auto p = parse_page(f, plain_config());
  // The header repeats the same URL, so one entry is expected.
  EXPECT_EQ(p.canonicals, (std::vector<std::string>{"file:///build/html/a.html"}));
  // A file: URL has a scheme of its own and so is not relative, even though it cannot be crawled.
  EXPECT_FALSE(p.canonical_relative);
  EXPECT_TRUE(p.hreflang.empty());
  EXPECT_FALSE(p.amp_html_url);
  EXPECT_TRUE(p.links.empty());
}

TEST(Walk, StructuredData) {
  auto p = parse_html(
      "<div itemscope itemtype='https://schema.org/Product\nhttps://schema.org/Thing/'></div>"
      "<div itemtype='https://schema.org/Product'></div><div typeof='schema:Product'></div>"
      "<script type=application/ld+json>{\"@type\":\"Product\",\"offers\":{\"@type\":\"Offer\"},"
      "\"brand\":{\"@type\":\"Brand\"},\"@context\":{\"@type\":\"Hidden\"}}</script>"
      "<script type=application/ld+json>{</script>"
      "<script type=application/ld+json> <!-- //<![CDATA[ [{\"@type\":[\"A\",\"http://x.test/#B\",5]}] //]]> --> </script>"
      "<script type=application/ld+json>   </script>");
  const auto& s = p.structured;
  // One itemtype can hold several types split by white space, here a newline. The second Product
  // adds no repeat.
  EXPECT_EQ(s.microdata_types, (std::vector<std::string>{"https://schema.org/Product", "https://schema.org/Thing/"}));
  EXPECT_EQ(s.rdfa_types, (std::vector<std::string>{"schema:Product"}));
  // Short names from all sources, without repeats: the last part of a URL ("#B" gives B, "Thing/"
  // gives Thing) or what follows a prefix. Brand comes before Offer although the source has offers
  // first, which fits keys visited in alphabetical order. The type under @context is skipped, as
  // is the number 5.
  EXPECT_EQ(s.types, (std::vector<std::string>{"Product", "Thing", "Brand", "Offer", "A", "B"}));
  // Broken and blank blocks are stored too, so the block numbers in the errors, which start at 1,
  // match this list: block 2 is json_ld[1].
  ASSERT_EQ(s.json_ld.size(), 4u);
  EXPECT_EQ(s.json_ld[1], "{");
  EXPECT_EQ(s.json_ld[3], "");
  ASSERT_EQ(s.parse_errors.size(), 2u);
  EXPECT_EQ(s.parse_errors[0], "JSON-LD block 2: EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(s.parse_errors[1], "JSON-LD block 4: empty JSON-LD block");

  // 200 nested arrays go past the parser's depth limit, which must end in a reported error and not
  // in a stack overflow.
  std::string deep(200, '[');
  p = parse_html("<script type=application/ld+json>" + deep + "</script>");
  ASSERT_EQ(p.structured.parse_errors.size(), 1u);
  // A result of 0 means the message starts with this text; the column number after it is left
  // open.
  EXPECT_EQ(p.structured.parse_errors[0].rfind("JSON-LD block 1: recursion limit exceeded at line 1 column ", 0), 0u)
      << p.structured.parse_errors[0];
}

TEST(Walk, HtmlElementFacts) {
  auto p = parse_html("<html xml:lang=fr amp><ul><li>x</ul><ol></ol><table></table>");
  EXPECT_EQ(p.lang, "fr");
  EXPECT_TRUE(p.is_amp);
  EXPECT_EQ(p.lists, 2u);
  EXPECT_EQ(p.tables, 1u);
  // A lang of spaces alone counts as absent, not as an empty string.
  EXPECT_FALSE(parse_html("<html lang='  '>").lang.has_value());
}

TEST(Walk, TemplateContentIsNotThePages) {
  // Inert markup that scripts copy: an extra title, H1, image or link in it
  // would be a "multiple titles" or "multiple H1" finding no visitor sees.
  auto p = parse_html(
      "<html><head><title>Shop</title></head><body><h1>Shoes</h1>"
      "<template id=card><title>Card</title><h1>Card heading</h1><img src='/tpl.png'>"
      "<a href='/tpl-link'>x</a><template><h2>inner</h2></template><ul></ul></template>"
      "<h2>After</h2><a href='/real'>real</a><svg><title>icon</title></svg></body></html>");
  // The title inside the SVG belongs to the icon and is not a page title either.
  EXPECT_EQ(p.titles, (std::vector<std::string>{"Shop"}));
  EXPECT_TRUE(p.elements_outside_head.empty());
  EXPECT_EQ(p.h1, (std::vector<std::string>{"Shoes"}));
  EXPECT_EQ(p.h2, (std::vector<std::string>{"After"}));
  EXPECT_TRUE(p.images.empty());
  // The ul follows the nested template's end tag but is still inside the outer one, so the parser
  // must not resume counting when the inner template closes.
  EXPECT_EQ(p.lists, 0u);
  EXPECT_EQ(targets(p, LinkKind::Hyperlink), (std::vector<std::string>{"https://site.test/real"}));

  // Nor is a base element in it the page's base; the first one outside is.
  p = parse_html("<template><base href='https://cdn.test/t/'></template><base href='/b/'><a href=x>x</a>");
  EXPECT_EQ(targets(p, LinkKind::Hyperlink), (std::vector<std::string>{"https://site.test/b/x"}));
}

}  // namespace
}  // namespace brinvalk::parse
