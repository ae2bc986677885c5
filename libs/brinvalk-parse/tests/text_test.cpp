#include <gtest/gtest.h>

#include "brinvalk/parse/css.hpp"
#include "brinvalk/parse/text.hpp"
#include "log_capture.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

using testing::parse_html;
using testing::plain_config;

TEST(VisibleText, LinesAndSpaces) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Hello <b>big</b> world</p><p>Next</p>", "Hello big world\nNext"},
      {"a<br>b", "a\nb"},
      {"a<span>b</span>", "ab"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "ab\nc"},
      {"<b>x</b> <i>y</i>", "x y"},
      {" <b>x</b>", "x"},
      {"<p>a&nbsp;&nbsp;b</p>", "a b"},
      {"<p>  lead  and\ttrail  </p>", "lead and trail"},
      {"<div><script>s</script><style>c</style><noscript>n</noscript><template>t</template>"
       "<svg><text>v</text></svg><select><option>o</option></select>kept</div>",
       "kept"},
      {"<p>x</p><textarea>typed</textarea><p>y</p>", "x\ntyped\ny"},
      // Fallbacks parsed as raw text: their tags would count as words.
      {"<p>x</p><noframes><body>No <a href=m.html>frames</a></body></noframes><noembed><b>e</b></noembed>", "x"},
      {"<frameset><frame src=a.html><noframes><BODY>No frames</BODY></noframes></frameset>", ""},
      {"<p hidden>gone</p><p style='DISPLAY : NONE !important'>gone</p><p style='visibility:collapse'>shown</p>"
       "<p style='x-display:none-ish'>gone</p>",
       "shown"},
      {"<body hidden><p>x</p></body>", ""},
      // A left-out element ends no line, even when empty; nothing after the body is taken.
      {"<p>a</p>x<div hidden></div><div hidden>z</div>y<br hidden>w", "a\nxyw"},
      {"<body hidden>a</body>b<!-- c -->", ""},
      {"<head><title>t</title></head><body>b</body><!-- c -->", "b"},
      // A title is never drawn, wherever it stands and however many there are.
      {"<title>one</title><p>x</p><title>Two words</title><div>y<title>three</title></div>", "x\ny"},
      // Input that ends inside a tag, as a cut source can.
      {"<p>x<", "x<"},
      {"<b>deep <<", "deep <<"},
      {"<p>x<di", "x"},
      {"<p>x</d", "x"},
      {"<body style='display:none'><p>x</p></body>", ""},
  };
  for (const auto& c : cases) {
    auto page = parse_html(c.html);
    EXPECT_EQ(page.text, c.text) << c.html;
  }
}

// NUL bytes in more than one run once left NULs and cut UTF-8 sequences in
// the texts, which the crawl file then failed to read back. A run of them
// reads as one U+FFFD.
TEST(VisibleText, NulBytesGiveValidText) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string html, text, title;
  } cases[] = {
      {"\0\0y\0\xC3\xA9"s, fffd + "y" + fffd + "\xC3\xA9", ""},
      {"<p>a</p>\0\0b\0c"s, "a\n" + fffd + "b" + fffd + "c", ""},
      {"<title>a\0\0b\0c</title><p>x\0\0y\0z\0</p>"s, "x" + fffd + "y" + fffd + "z" + fffd, "a" + fffd + "b" + fffd + "c"},
      {"<p>x</p>"s + std::string(1 << 20, '\0'), "x\n" + fffd, ""},
  };
  for (const auto& c : cases) {
    auto page = parse_html(c.html);
    EXPECT_EQ(page.text, c.text) << c.html.substr(0, 40);
    EXPECT_EQ(page.titles.empty() ? "" : page.titles[0], c.title) << c.html.substr(0, 40);
  }
}

TEST(VisibleText, ContentSelectors) {
  const std::string html =
      "<body>intro<nav>menu <a href=/>home</a></nav><div>before</div><main><p>main text</p></main>"
      "<footer><main>inner</main>foot</footer>after</body>";
  auto cfg = plain_config();
  cfg.content_exclude_selectors = {"nav", "footer"};
  auto page = parse_html(html, cfg);
  EXPECT_EQ(page.text, "intro\nbefore\nmain text\nafter");
  // The body text ignores the selectors.
  EXPECT_EQ(page.body_text_len, std::string("intro\nmenu home\nbefore\nmain text\ninner\nfoot\nafter").size());

  cfg.content_include_selectors = {"main"};
  page = parse_html(html, cfg);
  EXPECT_EQ(page.text, "main text");  // the main inside the excluded footer adds nothing

  cfg.content_exclude_selectors.clear();
  cfg.content_include_selectors = {"article"};
  page = parse_html("<p>no article here</p>", cfg);
  EXPECT_EQ(page.text, "");
  EXPECT_EQ(page.body_text_len, 15u);
}

TEST(VisibleText, InvalidSelectorsAreLoggedAndLeftOut) {
  testing::LogCapture log;
  auto cfg = plain_config();
  cfg.content_include_selectors = {"main[", "main"};
  auto page = parse_html("<main>m</main><p>p</p>", cfg);
  EXPECT_EQ(page.text, "m");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("warning invalid content selector \"main[\": ", 0), 0u) << log.lines()[0];

  cfg.content_include_selectors = {"main["};  // every include invalid: the whole body counts
  EXPECT_EQ(parse_html("<main>m</main><p>p</p>", cfg).text, "m\np");

  // Logged after the walk's own warning, includes first.
  testing::LogCapture order;
  cfg.max_links_per_page = 1;
  cfg.content_exclude_selectors = {"p["};
  parse_html("<a href=/1>1</a><a href=/2>2</a>", cfg);
  const auto lines = order.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("link list truncated"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"main[\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"p[\""), std::string::npos) << lines[2];
}

// The body's length in code points, with characters of every width on
// both sides of each eight-byte boundary.
TEST(VisibleText, BodyLengthInCodePoints) {
  const struct {
    const char* text;
    std::uint64_t code_points;
  } cases[] = {
      {"abcdefg\xC3\xA9", 8},  // a two-byte character across the first boundary
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE", 4},  // three-byte characters only
      {"ab\xF0\x9F\x98\x80" "cd\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9x", 9},  // four-byte ones, then two-byte ones
      {"caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", 17},
      {"plain ascii text past sixteen bytes", 35},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_html(std::string("<p>") + c.text + "</p>").body_text_len, c.code_points) << c.text;
}

// With content selectors the body's length is counted beside the content,
// not read off a text of its own: it stays the length of the text a page
// without selectors gives.
TEST(VisibleText, BodyLengthBesideSelectors) {
  const char* pages[] = {
      "<nav> menu </nav> body <footer>foot </footer>",
      "  <p> lead</p><nav>x</nav>  <span> </span> <b>a</b> <i>b</i><br>c <footer> \xC3\xA9t\xC3\xA9 </footer>",
      "<footer><p>first</p></footer><div><p>one <nav>two</nav> three</p>\n\t<p></p> </div><nav></nav>",
      "<main> <p>m</p> </main> <nav><ul><li>1</li><li> 2 </li></ul></nav>tail<span hidden>h</span>  ",
      "<nav></nav>",
  };
  for (const char* html : pages) {
    const auto whole = parse_html(html);
    auto cfg = plain_config();
    cfg.content_exclude_selectors = {"nav", "footer"};
    const auto excluded = parse_html(html, cfg);
    cfg.content_include_selectors = {"main"};
    const auto included = parse_html(html, cfg);
    std::uint64_t expected = 0;
    for (unsigned char c : whole.text) expected += (c & 0xC0) != 0x80;
    EXPECT_EQ(excluded.body_text_len, expected) << html;
    EXPECT_EQ(included.body_text_len, expected) << html;
  }
}

TEST(CollapseWhitespace, Table) {
  EXPECT_EQ(collapse_whitespace("  a \n\t b\xC2\xA0" "c\xE3\x80\x80"), "a b c");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
  // Words longer than eight bytes, with what ends them at every offset.
  EXPECT_EQ(collapse_whitespace("abcdefghijklmnop\vq"), "abcdefghijklmnop q");
  EXPECT_EQ(collapse_whitespace("abcdefghij\x01klmnop"), "abcdefghij\x01klmnop");  // a control character joins
  EXPECT_EQ(collapse_whitespace("abcdefg\xC2\xA0hijklmnopqrs\xE2\x80\x83t"), "abcdefg hijklmnopqrs t");
  EXPECT_EQ(collapse_whitespace("abcdefghi\xC3\xA9jklmnopq\xFFrstuvwxyz~ "), "abcdefghi\xC3\xA9jklmnopq\xFFrstuvwxyz~");
  for (std::size_t at = 0; at < 20; ++at) {
    std::string s(20, 'x');
    s[at] = ' ';
    const std::string want = at == 0 ? s.substr(1) : at == 19 ? s.substr(0, 19) : s;
    EXPECT_EQ(collapse_whitespace(s), want) << at;
  }
}

// An element's text as link anchors, titles and headings store it: words run
// on across inline elements and break at blocks, and every text node's white
// space, Unicode's included, counts wherever it stands.
TEST(CollapsedText, AsTheElementTextCollapsed) {
  struct Case {
    const char* inner;
    const char* text;
  } cases[] = {
      {"Str<b>ing</b>Buf", "StringBuf"},
      {" Uses of <code>Class</code><br>java.lang.String ", "Uses of Class java.lang.String"},
      {"a<p>b</p>c", "a b c"},
      {"<h3>Card</h3><p>Lead text</p>", "Card Lead text"},
      {"x\xC2\xA0<i>\xE3\x80\x80y</i>", "x y"},
      {"x<i> </i>y", "x y"},
      {"<span>  </span>", ""},
      {"a<template><p>inert</p></template>b", "ab"},
      {"a<!-- c -->b<script>s()</script>", "abs()"},
      {"\xC3\xA9t\xC3\xA9<br>\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto doc = html::Document::parse(std::string("<div id=t>") + c.inner + "</div>");
    html::Node el;
    html::for_each_node(doc.root(), [&](html::Node n) {
      if (!el && n.is_element() && n.attr("id") == "t") el = n;
    });
    ASSERT_TRUE(el) << c.inner;
    EXPECT_EQ(collapsed_text(el), c.text) << c.inner;
    EXPECT_EQ(collapsed_text(el), collapse_whitespace(html::element_text(el))) << c.inner;
  }
}

TEST(StyleSheetText, CommentsHoldNoReferences) {
  struct Case {
    const char* css;
    const char* out;
  } cases[] = {
      {"a{b:url(x.png)}", "a{b:url(x.png)}"},
      {"/*! theme ?icons=url(%22images%2Fi.png%22) */.a{b:url(c.png)}", " .a{b:url(c.png)}"},
      {"a{b:1}/* url(x.png) unclosed", "a{b:1} "},
      {"a{content:\"/* kept */\"}/**/b", "a{content:\"/* kept */\"} b"},
      {"a{content:'it\\'s /*'}", "a{content:'it\\'s /*'}"},
      {"a{b:url(http://s.test/*.png)} /* url(y.png) */", "a{b:url(http://s.test/*.png)}  "},
      {"a{b:URL( '/*.png' )}", "a{b:URL( '/*.png' )}"},
      {"x-url(/*c*/)", "x-url( )"},
  };
  for (const auto& c : cases) {
    std::string css = c.css;
    blank_css_comments(css);
    EXPECT_EQ(css, c.out) << c.css;
  }
}

}  // namespace
}  // namespace brinvalk::parse
