/*
 * Feeds short literal documents to the tag scanner, the CSS reference finder and the entity
 * decoder and compares what they report. The scanner and the finder answer with start and end
 * offsets into the text they were given, so the tests cut that text at the offsets and compare the
 * raw pieces. Entities therefore still stand undecoded in the expected link values; turning such a
 * piece into usable text is checked separately through link_text, which also needs the page's
 * encoding.
 */
#include <gtest/gtest.h>

#include "brinvalk/mirror/html.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror::html;

struct Found {
  std::string text;
  bool requisite;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.text << (f.requisite ? " (req)" : ""); }

// Reduces a scan to raw link text and the requisite flag, in the order the scanner reports them.
// value_end is exclusive, and the text is copied, so the result does not depend on doc afterwards.
std::vector<Found> links_of(std::string_view doc, const TagFilter& filter = {}) {
  std::vector<Found> out;
  for (const auto& l : scan_tags(doc, filter).links)
    out.push_back({std::string(doc.substr(l.value_start, l.value_end - l.value_start)), l.requisite});
  return out;
}

// Each row pairs a document with its expected links. An unquoted value keeps its trailing slash
// (a.png/), an unclosed comment hides the rest of the document, and an unclosed quoted value runs
// to the end of the text. In a style attribute, &quot; and &#39; act as the quotes around a url()
// and are left out of the span, while &amp;c is reported undecoded.
TEST(TagWalker, LinkTable) {
  struct Case {
    const char* doc;
    std::vector<Found> expected;
  };
  const Case cases[] = {
      {"<A HREF=x.html>", {{"x.html", false}}},
      {"<a href>x</a><a href=''><a href=\"#top\">", {{"#top", false}}},
      {"<use href='#icon'><use xlink:href=s.svg#i>", {{"s.svg#i", true}}},
      {"<img src=a.png/>", {{"a.png/", true}}},
      {"<a xlink:href=x><div data-src=y>", {}},
      {"<img src=a data-src=b data-lazy-src=c data-original=d srcset='e 1x, f 2x' data-srcset=g>",
       {{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", true}, {"f", true}, {"g", true}}},
      {"<img srcset='a.png, b.png'><img srcset=' , ,'>", {{"a.png", true}, {"b.png", true}}},
      {"<img srcset='a.png 100w,b.png 200w'>", {{"a.png", true}, {"b.png", true}}},
      {"<link rel=preconnect href=//cdn style='background:url(x)'>", {}},
      {"<link rel='Stylesheet' href=s.css><link rel=next href=n.html><link href=nr.html>",
       {{"s.css", true}, {"n.html", false}, {"nr.html", false}}},
      {"<link rel=preload href=p.js imagesrcset='i1 1x, i2 2x'>", {{"p.js", true}, {"i1", true}, {"i2", true}}},
      {"<form action=/go><area href=m><object data=o><video src=v poster=p><td background=bg>",
       {{"/go", false}, {"m", false}, {"o", true}, {"v", true}, {"p", true}, {"bg", true}}},
      {"<meta http-equiv=refresh content=\"5; URL = 'next.html'\">", {{"next.html", false}}},
      {"<meta http-equiv=Refresh content='0;url=a b '>", {{"a b ", false}}},
      {"<meta http-equiv=refresh content=5><meta http-equiv=refresh content='1;url='>", {}},
      {"<div style=\"background: URL( 'bg.png' )\">", {{"bg.png", true}}},
      {"<div style=\"background:url(&quot;st.png&quot;)\"><p style='a:url(&#39;a b.png&#39;);b:url(&amp;c)'>",
       {{"st.png", true}, {"a b.png", true}, {"&amp;c", true}}},
      {"<!-- <a href=hidden> --><a href=shown>", {{"shown", false}}},
      {"<a href=one><!-- never closed <a href=two>", {{"one", false}}},
      {"<script>document.write('<img src=no.png>')</SCRIPT><img src=yes.png>", {{"yes.png", true}}},
      {"<title><a href=no></title><textarea><img src=no></textarea><xmp><a href=no></xmp>", {}},
      {"<style>@import 'a.css'; p{background:url(b.png)}</style><a href=c>",
       {{"a.css", true}, {"b.png", true}, {"c", false}}},
      {"<script src=s.js integrity=sha crossorigin>", {{"s.js", true}}},
      {"<?xml x><!DOCTYPE html></a ><p>a < b <img src=i>", {{"i", true}}},
      {"<img\nsrc\n=\n\"multi line\"\n>", {{"multi line", true}}},
      {"<img src=\"cut off", {{"cut off", true}}},
      {"<a =x href=y>", {{"y", false}}},
  };
  // A failing row prints its document and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(links_of(c.doc), c.expected) << c.doc;
}

TEST(TagWalker, BaseCharsetAndRobots) {
  // The first base and the first charset count even when blank: the span of href='' is empty but
  // present, and ' ' gives "", so neither /b/ nor utf-8 replaces them.
  auto s = scan_tags("<base href=''><base href=/b/><meta charset=' '><meta charset=utf-8>"
                     "<meta name=ROBOTS content='index, NoFollow'>",
                     {});
  ASSERT_TRUE(s.base_href.has_value());
  EXPECT_EQ(s.base_href->first, s.base_href->second);
  EXPECT_EQ(s.charset, "");
  EXPECT_TRUE(s.nofollow);
  // "none" implies nofollow; noindex alone does not.
  EXPECT_TRUE(scan_tags("<meta name=robots content=' none '>", {}).nofollow);
  EXPECT_FALSE(scan_tags("<meta name=robots content=noindex>", {}).nofollow);
  EXPECT_EQ(scan_tags("<meta http-equiv=Content-Type content='text/html; Charset=\"Shift_JIS\"'>", {}).charset,
            "Shift_JIS");
  // After a UTF-16 byte order mark nothing is reported, although the bytes that follow would read
  // as ordinary tags.
  auto bom = scan_tags("\xFF\xFE<a href=x><meta charset=utf-8><meta name=robots content=nofollow>", {});
  EXPECT_TRUE(bom.links.empty());
  EXPECT_FALSE(bom.charset || bom.base_href || bom.nofollow);
  EXPECT_TRUE(scan_tags("", {}).links.empty());
}

TEST(TagWalker, FilterAndSpans) {
  // The first set names the tags whose links are wanted, the second those to leave out. base and
  // meta charset are still read when only img is wanted, since they govern how other links are
  // understood.
  TagFilter only_img{{"img"}, {}};
  const std::string doc = "<base href=/b/><meta charset=latin1><a href=a><img src=i><style>p{background:url(s)}</style>";
  auto s = scan_tags(doc, only_img);
  EXPECT_TRUE(s.base_href.has_value());
  EXPECT_EQ(s.charset, "latin1");
  EXPECT_EQ(links_of(doc, only_img), (std::vector<Found>{{"i", true}}));
  TagFilter no_style{{}, {"style"}};
  EXPECT_EQ(links_of(doc, no_style), (std::vector<Found>{{"a", false}, {"i", true}}));

  // The integrity and crossorigin spans cover the whole attribute, name and quotes included, so a
  // rewriter can cut them out in one piece.
  const std::string tagged = "<script integrity=\"x\" src=a.js crossorigin=anonymous></script><p style='x:url(y)'>";
  auto t = scan_tags(tagged, {});
  ASSERT_EQ(t.links.size(), 2u);
  ASSERT_TRUE(t.links[0].integrity && t.links[0].crossorigin);
  EXPECT_EQ(tagged.substr(t.links[0].integrity->first, t.links[0].integrity->second - t.links[0].integrity->first),
            "integrity=\"x\"");
  EXPECT_EQ(tagged.substr(t.links[0].crossorigin->first,
                          t.links[0].crossorigin->second - t.links[0].crossorigin->first),
            "crossorigin=anonymous");
  // The spans belong to the script's link and do not carry over to the next tag.
  EXPECT_FALSE(t.links[1].integrity.has_value());
  auto style = scan_tags("<style>a{b:url(&amp;)}</style>", {});
  ASSERT_EQ(style.links.size(), 1u);
  // Text inside a style element is not an attribute value, so its &amp; is literal CSS and must
  // not be decoded.
  EXPECT_FALSE(style.links[0].in_attribute);
}

TEST(CssFinder, References) {
  auto refs = [](std::string_view css) {
    std::vector<std::string> out;
    for (auto [s, e] : mirror::css::find_css_urls(css)) out.emplace_back(css.substr(s, e - s));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(refs("@import \"a.css\"; @import url(b.css) screen; p { background: URL( \"c d.png\" ) }"),
            (V{"a.css", "b.css", "c d.png"}));
  // url() inside a CSS string or comment is not a reference.
  EXPECT_EQ(refs("p{content:'url(x)'} /* url(y) */ q{}"), V{});
  // An empty @import is reported as one empty reference, whereas the empty url() in the next check
  // gives none.
  EXPECT_EQ(refs("@IMPORT ''; @media print{} 'not import'"), V{""});
  // my-url( is a different function name, and the escaped quote neither ends the string nor loses
  // its backslash in the span.
  EXPECT_EQ(refs("a{b:my-url(x) c:url()} @import\n'x\\'y'"), V{"x\\'y"});
  // A line break ends an unterminated string, so the scan recovers and still finds z.
  EXPECT_EQ(refs("a{b:url('unterminated\nc:url(z)"), (V{"unterminated", "z"}));
  EXPECT_EQ(refs("url(   "), V{});
}

// Whatever is not a complete, valid reference must come back byte for byte: unknown or wrongly
// cased names, missing digits, the surrogate 0xD800 and 0x110000, one past the last code point.
// The closing semicolon may stand at most 11 bytes after the ampersand, counted in bytes, not
// characters.
TEST(Entities, Decoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
      {"&#x41;&#65;&#X41;&#+65;", "AAAA"},
      {"&nbsp;", "\u00a0"},
      {"&AMP; &unknown; &; &#; &#x; &#-1; &#xD800; &#x110000;", "&AMP; &unknown; &; &#; &#x; &#-1; &#xD800; &#x110000;"},
      {"&#0000000065;", "&#0000000065;"},  // ";" 12 bytes after "&"
      {"&#000000065;", "A"},
      {"&#99999999999;", "&#99999999999;"},
      {"& é;éééé", "& é;éééé"},
      {"&éééééé;", "&éééééé;"},
      {"no refs", "no refs"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_entities(in), out) << in;
}

TEST(Entities, LinkText) {
  const std::string doc = "<a href=' a.html?x=1&amp;y=\xe9 '>";
  auto s = scan_tags(doc, {});
  ASSERT_EQ(s.links.size(), 1u);
  // Surrounding spaces go and &amp; becomes &. The byte E9 is é in windows-1252 but an incomplete
  // sequence in UTF-8, where it turns into the replacement character.
  EXPECT_EQ(link_text(doc, s.links[0], parse::Encoding::Windows1252), "a.html?x=1&y=é");
  EXPECT_EQ(link_text(doc, s.links[0], parse::Encoding::Utf8), "a.html?x=1&y=\uFFFD");
}

}  // namespace
