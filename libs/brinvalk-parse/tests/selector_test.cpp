#include <gtest/gtest.h>

#include "brinvalk/parse/selector.hpp"

namespace brinvalk::parse::html {
namespace {

// Each element carries an id naming it, so a match list reads as ids.
constexpr std::string_view kPage = R"(<!DOCTYPE html><html lang="en"><head><title id=t>T</title></head>
<body id=b>
<nav id=n><ul id=ul><li id=l1 class="item first"><a id=a1 href="/x" rel="nofollow ugc">x</a></li>
<li id=l2 class="item"><a id=a2 href="https://e.test/y" data-k="v-w">y</a></li><li id=l3></li></ul></nav>
<main id=m><article id=ar><h1 id=h>Head</h1><p id=p1 class="Lead">one</p><p id=p2>two <span id=s>s</span></p>
<div id=d><p id=p3>three</p></div></article><aside id=as><p id=p4 lang="en-GB">four</p></aside></main>
<svg id=svg><a id=sa href="#q">q</a></svg>
<footer id=f><input id=i1 type=checkbox checked><input id=i2 disabled></footer></body></html>)";

std::string ids(const Document& doc, std::string_view sel) {
  auto s = Selector::parse(sel);
  if (!s) return "invalid: " + s.error();
  std::string out;
  for (Node n : s->select(doc)) {
    if (!out.empty()) out += ' ';
    out += n.attr("id").value_or("?");
  }
  return out;
}

TEST(Selector, MatchesTheFormsTheFeaturesUse) {
  auto doc = Document::parse(kPage);
  struct Case {
    const char* sel;
    const char* want;
  } cases[] = {
      {"p", "p1 p2 p3 p4"},
      {"P", "p1 p2 p3 p4"},
      {"#m", "m"},
      {".item", "l1 l2"},
      {".lead", ""},
      {".Lead", "p1"},
      {"li.item.first", "l1"},
      {"*", "" /* checked below */},
      {"nav a", "a1 a2"},
      {"ul > li > a", "a1 a2"},
      {"h1 + p", "p1"},
      {"h1 ~ p", "p1 p2"},
      {"article p, aside p", "p1 p2 p3 p4"},
      {"aside p, article p", "p1 p2 p3 p4"},
      {"[href]", "a1 a2 sa"},
      {"a[href='/x']", "a1"},
      {"a[href^=https]", "a2"},
      {"a[href$=\"/y\"]", "a2"},
      {"a[href*=\"e.test\"]", "a2"},
      {"a[rel~=ugc]", "a1"},
      {"a[data-k|=v]", "a2"},
      // An empty prefix, suffix or part matches nothing, with or without "i".
      {"a[href^='']", ""},
      {"a[href$=\"\"]", ""},
      {"a[href*='' i]", ""},
      {"p:not([lang^=\"\"])", "p1 p2 p3 p4"},
      {"p:not(.Lead)", "p2 p3 p4"},
      {"p:not(#p1, #p2)", "p3 p4"},
      {":is(aside, div) > p", "p3 p4"},
      {":where(nav) li", "l1 l2 l3"},
      {"li:first-child", "l1"},
      {"li:last-child", "l3"},
      {"li:nth-child(2)", "l2"},
      {"li:nth-child(2n+1)", "l1 l3"},
      {"li:nth-child( 2n + 1 )", "l1 l3"},
      {"li:nth-child(odd)", "l1 l3"},
      {"p:nth-of-type(2)", "p2"},
      {"p:nth-last-child(1)", "p3 p4"},
      {"li:empty", "l3"},
      {"p:only-child", "p3 p4"},
      {"input:checked", "i1"},
      {":root > body", "b"},
      {"article:has(span)", "ar"},
      {"div:has(> p)", "d"},
      {"h1+p", "p1"},
      {"h1~p", "p1 p2"},
      {"ul>li:not(.first)", "l2 l3"},
      {":is(nav,aside)>*", "ul p4"},
      {"article:has(>p)", "ar"},
      {"p::before", ""},
      {"a:hover", ""},
      {"main>article>h1", "h"},
      {"*|p", "p1 p2 p3 p4"},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.sel) == "*") continue;
    EXPECT_EQ(ids(doc, c.sel), c.want) << c.sel;
  }
  // Elements only, in document order, each once.
  auto all = Selector::parse("*")->select(doc);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().name(), "html");
  for (Node n : all) EXPECT_TRUE(n.is_element());
  EXPECT_EQ(ids(doc, "p, p, article p"), "p1 p2 p3 p4");
}

// Attribute values match exactly, but for the attributes HTML compares
// without case (rel, type, lang, ...); escaped values mean their characters.
// The wanted lists are Chromium's answers on the same page.
TEST(Selector, AttributeValuesMatchWithCaseAsBrowsersDo) {
  auto doc = Document::parse(R"(<body><div id=a title="Hello World" data-x="abc-def"></div>
<div id=b title="hello world" rel="NoFollow" data-q='a"b'></div><input id=c type="CHECKBOX">
<a id=d href="/Rel" lang="EN-us" data-q="a'b">d</a></body>)");
  struct Case {
    const char* sel;
    const char* want;
  } cases[] = {
      {"[title='hello world']", "b"},   {"[title=\"Hello World\"]", "a"}, {"[title^=hello]", "b"},
      {"[title$=World]", "a"},          {"[title~=world]", "b"},          {"[title*='o W']", "a"},
      {"[data-x='ABC-DEF']", ""},       {"[data-x|=abc]", "a"},           {"[href='/rel']", ""},
      {"[rel~=nofollow]", "b"},         {"[type=checkbox]", "c"},         {"[TYPE=Checkbox]", "c"},
      {"[lang|=en]", "d"},              {"[Title='Hello World']", "a"},   {"div:not([title='hello world'])", "a"},
      {"[title=Hello\\ World]", "a"},   {"[title='Hello\\20 World']", "a"},
      {"[data-q='a\"b']", "b"},         {"[data-q=\"a'b\"]", "d"},
      // the "i" flag: without case, whatever the attribute
      {"[title=\"hello world\" i]", "a b"}, {"[data-x='ABC-DEF' i]", "a"},  {"[href='/rel' I]", "d"},
      {"[title^=HELLO i]", "a b"},          {"div:not([title='HELLO WORLD' i])", ""},
      {"[lang|=EN i]", "d"},                {"[data-q='A\"B' i]", "b"},     {"[title=hello i ]", ""},
      {"div:not([title = 'hello world'])", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(doc, c.sel), c.want) << c.sel;
}

// Ids, classes and attribute names written with escapes, as browsers' "Copy
// selector" writes them (#\31 23) and as utility-class names need them
// (.md\:flex, .w-1\/2), name the characters they stand for. The wanted lists are Chromium's answers
// on the same page.
TEST(Selector, EscapedNamesMatchWhatTheyStandFor) {
  auto doc = Document::parse(R"(<!DOCTYPE html><html><body id=b><span id=123 class="x-y md:flex w-1/2 A" data-k=1>a</span>
<p id="a.b" class="c">p</p><i id=q class="Md:flex">i</i></body></html>)");
  struct Case {
    const char* sel;
    const char* want;
  } cases[] = {
      {"#\\31 23", "123"},          {"#\\31\\32\\33", "123"},        {".md\\:flex", "123"},
      {".w-1\\/2", "123"},          {".x\\-y", "123"},                {"#a\\.b", "a.b"},
      {"p:not(.md\\:flex)", "a.b"}, {"span.md\\:flex.x\\-y", "123"}, {"body > :not(#a\\.b)", "123 q"},
      {".MD\\:flex", ""},             {"[data\\-k]", "123"},            {"[data\\-k='1']", "123"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(doc, c.sel), c.want) << c.sel;
}

// Only form controls are enabled; :scope of a whole-page match is its root.
// The wanted lists are Chromium's answers on the same page.
TEST(Selector, EnabledAndScopeMatchAsBrowsersDo) {
  auto doc = Document::parse(R"(<html id=h><body id=b><form id=f><input id=i1><input id=i2 disabled>
<select id=s><option id=o>a</option></select><button id=bt>x</button><textarea id=t disabled></textarea>
</form><p id=p>x</p></body></html>)");
  EXPECT_EQ(ids(doc, ":enabled"), "i1 s o bt");
  EXPECT_EQ(ids(doc, "form :enabled"), "i1 s o bt");
  EXPECT_EQ(ids(doc, "input:enabled"), "i1");
  EXPECT_EQ(ids(doc, ":scope"), "h");
  EXPECT_EQ(ids(doc, ":scope > body"), "b");
}

// :link takes a and area elements with an href, not link elements (Chromium's
// answer on the same page).
TEST(Selector, LinkTakesAnchorsAndAreasWithAnHref) {
  auto doc = Document::parse(R"(<!DOCTYPE html><html><head><link id=k href="/s.css" rel=stylesheet></head>
<body><a id=a1 href="/x">x</a><a id=a2>y</a><map><area id=ar href="/y"></map></body></html>)");
  EXPECT_EQ(ids(doc, ":link"), "a1 ar");
  EXPECT_EQ(ids(doc, ":any-link"), "a1 ar");
  EXPECT_EQ(ids(doc, "a:not(:link)"), "a2");
}

// A plain type selector is matched on the element's tag, the rest by the
// engine: both must pick the same elements, in every namespace.
TEST(Selector, TypeSelectorsMatchAsTheEngineDoes) {
  auto doc = Document::parse(R"(<body><NAV id=n1><p id=p1>x</p></NAV><nav-x id=x1></nav-x>
<svg id=s1><nav id="n2"/><foreignObject id=f1><nav id=n3></nav></foreignObject><a id="a1"/></svg>
<math id=m1><nav id="n4"/></math><template id=t1><nav id=n5></nav></template><footer id=ft><p id=p2></p></footer>
<picture id=pc><source id=so></picture><custom-el id=c1></custom-el></body>)");
  const char* names[] = {"nav", "p", "a", "svg", "math", "template", "nav-x", "foreignobject", "footer",
                         "picture", "source", "custom-el", "unknown", "body", "html", "head", "h1"};
  for (const char* name : names) {
    const std::string engine = ":is(" + std::string(name) + ")";
    EXPECT_EQ(ids(doc, name), ids(doc, engine)) << name;
    auto plain = Selector::parse(name), general = Selector::parse(engine);
    ASSERT_TRUE(plain && general) << name;
    Matches m(doc, {*plain});
    auto want = general->match_set(doc);
    for_each_node(doc.root(), [&](Node n) {
      if (n.is_element()) {
        EXPECT_EQ(m.contains(n), want.count(n.id()) == 1) << name << " " << n.name();
      }
    });
  }
  EXPECT_EQ(ids(doc, "nav"), "n1 n2 n3 n4 n5");
}

TEST(Selector, RefusesMalformedText) {
  const char* bad[] = {
      "",       " ",          "[",         "a[",         "a[href",    "a[href=]",   "a[=x]",
      "div >",  "> p",        "p,",        ",p",         "p,,a",      "a:foo",      "a:contains(x)",
      "::x",    "p::before a", "#1a",      ".1a",        ".",         "#",          "a!",
      "a:is(",  ":not()",     "svg|a",     "a[x|y]",     "p:nth-child(x)", "p:nth-child(2n+)",
      "p:nth-child(2 n)", "@media", "a /* c */", "a[href='x", "p)",  "a b >",      "a ~ ~ b",
      // forms the engine cannot match
      "a[href=x s]", "a[href=x i i]", "p:not(article p)", "p:lang(en)", "p:dir(ltr)", ":not(:enabled)", ":valid", ":invalid",
      ":default", ":read-only", "input:read-write", ":in-range", ":out-of-range", ":indeterminate",
      ":is(nav a, footer a)", "a:is(footer *)", ":where(section > h2)", "p:is(.a + .b)", "p:not(.a ~ p)",
      "[xml\\:lang]", "p[data-a\\.b='1']", "a:not([xlink\\:href])",
  };
  for (const char* s : bad) {
    EXPECT_FALSE(Selector::parse(s).has_value()) << '"' << s << '"';
  }
}

}  // namespace
}  // namespace brinvalk::parse::html
