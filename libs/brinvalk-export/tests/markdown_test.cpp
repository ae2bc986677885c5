/*
 * Turns small HTML bodies into Markdown and compares the whole output, byte for byte, with
 * hand-written text. Most checks pass through one helper that wraps a fragment in a page, and
 * tables of input and output pairs cover element rules, tables and collapsed texts. Further tests
 * vary the options, namely main content, exclusion, escaping and a base URL, and call the tidy
 * pass and the page-level entry point directly. The last one feeds extreme nesting to show that
 * output stays bounded.
 */
#include <gtest/gtest.h>

#include "brinvalk/export/markdown.hpp"

using namespace brinvalk;
using namespace brinvalk::exports::markdown;

namespace {

// Wraps the fragment in a page, so a case lists just what stands inside the body. An empty
// fragment still goes through the parser and comes out as a single newline.
std::string md(std::string_view body, const MarkdownOptions& options = {}) {
  return html_to_markdown("<html><body>" + std::string(body) + "</body></html>", options);
}

MarkdownOptions main_content(std::vector<std::string> include = {}) {
  MarkdownOptions o;
  o.main_content = true;
  // The parse result is dereferenced unchecked, so callers must pass selectors that parse.
  for (const auto& s : include) o.include_selectors.push_back(*parse::html::Selector::parse(s));
  return o;
}

}  // namespace

TEST(Markdown, ElementRules) {
  struct Case {
    const char* html;
    const char* markdown;
  };
  // Nested blocks are indented by the width of their item's marker: two columns for "- ", three
  // for "1. ", four for "10. ", which is why the ten-item list is spelled out. Fences and code
  // spans grow past the longest backtick run inside: three backticks in a pre give a fence of
  // four, and "``x" gets three, padded with spaces because it starts with a backtick.
  const Case cases[] = {
      {"", "\n"},
      {"  \n ", "\n"},
      {"<h2>Title <b>bold</b></h2><p>One</p><p>Two</p>", "## Title bold\n\nOne\n\nTwo\n"},
      {"<h3> </h3><p>x</p>", "x\n"},
      {"<p>a </p>\n\n\n<p>b</p>", "a\n\nb\n"},
      // pending space around emphasis; none when the text touches it
      {"<p>text <b>bold</b> and <i>it</i><b>x</b>y</p>", "text **bold** and *it***x**y\n"},
      {"<p>x <b> </b>y</p>", "x y\n"},
      {"<p>(<a href='/u'>link</a>)</p>", "([link](/u))\n"},
      {"<p><a>no href</a> <a href='#top'>anchor</a> <a href='/x'></a></p>", "no href anchor\n"},
      {"<p><a href=''>empty</a></p>", "[empty]()\n"},
      // targets a reader would not take as one in the plain form
      {"<p><a href='/a b'>s</a> <a href='/a(b'>p</a> <a href='/x_(y)'>ok</a> <img src='/i<m>.png' alt='i'></p>",
       "[s](</a b>) [p](</a(b>) [ok](/x_(y)) ![i](</i\\<m\\>.png>)\n"},
      {"<p><img alt='A'> <img src='i.png'> <img src='j.png' alt='J'></p>", "![](i.png) ![J](j.png)\n"},
      {"<p>line<br>next</p>", "line\nnext\n"},
      {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"<p><code>x = 1</code></p>", "`x = 1`\n"},
      // a backtick inside would end a one-backtick span early
      {"<p><code>a`b</code> <code>``x</code></p>", "``a`b`` ``` ``x ```\n"},
      {"<pre>\n  keep\n    indent *\n</pre>", "```\n  keep\n    indent *\n```\n"},
      {"<pre></pre>", "```\n\n```\n"},
      // code keeps its blank lines and trailing spaces
      {"<pre>def f():\n    pass\n\n\nx = 1  \n</pre><p>a</p>", "```\ndef f():\n    pass\n\n\nx = 1  \n```\n\na\n"},
      {"<pre>```js\nx\n```</pre>", "````\n```js\nx\n```\n````\n"},
      {"<blockquote><p>q1</p><p>q2</p></blockquote><p>after</p>", "> q1\n>\n> q2\n\nafter\n"},
      {"<p>before</p><ol><li>one</li><li>two</li></ol><p>after</p>", "before\n\n1. one\n2. two\n\nafter\n"},
      {"<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n  - b\n"},
      {"<ul><li>u<ol><li>n</li></ol></li></ul>", "- u\n  1. n\n"},
      // nested under a numbered item: indented to the item's text, or the
      // reader takes it for the next item of the outer list
      {"<ol><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li></ol>", "1. a\n   1. b\n      - c\n"},
      {"<ol><li>1</li><li>2</li><li>3</li><li>4</li><li>5</li><li>6</li><li>7</li><li>8</li><li>9</li>"
       "<li>10<ul><li>x</li></ul></li></ol>",
       "1. 1\n2. 2\n3. 3\n4. 4\n5. 5\n6. 6\n7. 7\n8. 8\n9. 9\n10. 10\n    - x\n"},
      {"<li>loose</li>", "- loose\n"},
      // blocks inside an item stay inside it: its first one follows the marker,
      // the others are indented to the item's text
      {"<ul><li><p>one</p><p>two</p></li><li>x<pre>a\n b</pre></li></ul>",
       "- one\n\n  two\n\n- x\n\n  ```\n  a\n   b\n  ```\n"},
      {"<ol><li>q<blockquote><p>said</p></blockquote></li></ol>", "1. q\n\n   > said\n"},
      {"<script>x()</script><style>p{}</style><noscript>n</noscript><template>t</template><svg><text>s</text></svg>ok",
       "ok\n"},
      {"<p>x</p><noframes><body>No <a href=m.html>frames</a></body></noframes><noembed>e</noembed>", "x\n"},
      {"<title>t</title><p>x</p><title>second title</title>", "x\n"},
      {"<nav>menu</nav><div>body</div><footer>foot</footer>", "menu\nbody\nfoot\n"},
      {"<section><p>deep <span>inline</span> text</p></section>", "deep inline text\n"},
      {"<dl><dt>term</dt><dd>meaning</dd><dt>t2</dt><dd><p>p2</p></dd></dl>", "term\nmeaning\nt2\n\np2\n"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed HTML
  // tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html;
}

TEST(Markdown, Tables) {
  struct Case {
    const char* html;
    const char* markdown;
  };
  // The first row that has cells becomes the header, whether they are td or th, and shorter rows
  // are padded to the widest: "x" under two columns gains an empty cell. A table whose rows hold
  // no cells prints nothing. In the nested case the outer row has four cells: o1, the text of the
  // cell holding the table, that table's own cell i1, and o2.
  const Case cases[] = {
      {"<p>t</p><table><tr><td>a</td><td>b|c</td></tr><tr><th>x</th></tr></table>",
       "t\n\n| a | b\\|c |\n| --- | --- |\n| x |  |\n"},
      {"<table><tr></tr><tr><td></td></tr></table>", "|  |\n| --- |\n"},
      {"<p>a</p><table><tr><td></td></tr></table><p>b</p>", "a\n\n|  |\n| --- |\n\nb\n"},
      {"<table><tr><th>h</th></tr></table>", "| h |\n| --- |\n"},
      {"<p>x</p><table><tr></tr></table>", "x\n"},
      // a nested table's rows follow the row holding it; that row gains its cells
      {"<table><tr><td>o1</td><td><table><tr><td>i1</td></tr></table></td><td>o2</td></tr></table>",
       "| o1 | i1 | i1 | o2 |\n| --- | --- | --- | --- |\n| i1 |  |  |  |\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html;
}

// Collapsed texts reduce nested markup to text and skip no element but
// script, style and noscript; the node writer applies its tests everywhere.
TEST(Markdown, CollapsedTextsAndExclusionsInsideBlocks) {
  // Escaping and exclusion are switched on together, so each case shows which of the two reaches a
  // given kind of block.
  MarkdownOptions o;
  o.escape = true;
  o.exclude_selectors.push_back(*parse::html::Selector::parse(".ad"));
  struct Case {
    const char* html;
    const char* markdown;
  };
  // Headings and table cells are collapsed texts: the ".ad" span survives in the cell but is
  // dropped from the list item, and the svg text "t" stays in the heading. A br there becomes a
  // space, giving "a bt". Preformatted text is not escaped, so x_y keeps its bare underscore.
  const Case cases[] = {
      {" <b>x</b>", "**x**\n"},
      {"<h2>a<br>b<script>s</script><svg><text>t</text></svg></h2>", "## a bt\n"},
      {"<h2>a<noframes><b>f</b></noframes><noembed>e</noembed><title>t</title></h2>", "## a\n"},
      {"<p><a href='/x'><img src='p.png' alt='a_pic'></a> <img src='q.png' alt='b*c'></p>",
       "[a\\_pic](/x) ![b\\*c](q.png)\n"},
      {"<ul><li>keep</li><li class='ad'>drop</li><li>x <span class='ad'>gone</span></li></ul>", "- keep\n- x\n"},
      {"<table><tr><td>a <span class='ad'>kept</span></td></tr></table>", "| a kept |\n| --- |\n"},
      {"<pre><b>x_y</b>\n  z</pre>", "```\nx_y\n  z\n```\n"},
      {"<blockquote><ul><li>a</li></ul><blockquote><p>b</p></blockquote></blockquote>", "> - a\n>\n> > b\n"},
      {"<ol><li>one</li></ol><ol><li>again</li></ol>", "1. one\n\n1. again\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(md(c.html, o), c.markdown) << c.html;
}

TEST(Markdown, MainContentPick) {
  // The nav inside main must survive and the one outside must go, which shows that boilerplate is
  // dropped by picking a subtree and not by removing every nav.
  const char* page = "<header>head</header><nav>menu</nav><main><nav>in main</nav><p>content</p></main>"
                     "<aside>side</aside><footer>foot</footer>";
  EXPECT_EQ(md(page, main_content()), "in main\n\ncontent\n");
  EXPECT_EQ(md(page), "head\nmenu\nin main\n\ncontent\n\nside\nfoot\n");

  const char* no_main = "<nav>menu</nav><div>body text</div><aside>side</aside><footer>foot</footer>";
  // Without a main element the body is used, less its nav, aside and footer.
  EXPECT_EQ(md(no_main, main_content()), "body text\n");
  // An include selector matching late in the page wins over an earlier main.
  EXPECT_EQ(md("<main>m</main><div class='c'>late</div>", main_content({".c"})), "late\n");
  // A selector matching only the body itself picks nothing.
  EXPECT_EQ(md("<nav>n</nav><p>b</p>", main_content({"body"})), "b\n");
  // A main role picks an element just as a main tag does, and in the next check main wins over an
  // article that comes earlier.
  EXPECT_EQ(md("<div role='main'>r</div><p>x</p>", main_content()), "r\n");
  EXPECT_EQ(md("<article>a</article><main>m</main>", main_content()), "m\n");
}

TEST(Markdown, ExcludeEscapeAndLinks) {
  // The same class is dropped from the paragraph but kept in the heading, whose text is collapsed
  // without looking at the exclusions.
  MarkdownOptions o;
  o.exclude_selectors.push_back(*parse::html::Selector::parse(".ad"));
  EXPECT_EQ(md("<p>keep <span class='ad'>drop</span></p><h2>Head <span class='ad'>kept</span></h2>", o),
            "keep\n\n## Head kept\n");

  // Underscore, asterisk, square brackets, backtick, angle brackets and backslash are escaped; the
  // other marks in the sample, such as "#" and "|", pass unchanged. Text within a code span is
  // escaped too, while a link target is not: /u_v stays as it is.
  MarkdownOptions e;
  e.escape = true;
  EXPECT_EQ(md("<p># a_b * [c] `d` &lt;e&gt; \\ +-!|()</p><p><code>x_y</code> <a href='/u_v'>l_k</a></p>", e),
            "# a\\_b \\* \\[c\\] \\`d\\` \\<e\\> \\\\ +-!|()\n\n`x\\_y` [l\\_k](/u_v)\n");

  // Resolving "../up" against /dir/page.html gives /up. Scheme and host are lowercased but the
  // path keeps its case, an empty href becomes the page's own address, and a target that does not
  // parse is written as it stood.
  MarkdownOptions b;
  b.base_url = *core::Url::parse("https://ex.test/dir/page.html");
  EXPECT_EQ(md("<p><a href='../up'>u</a> <a href='HTTPS://Ex.Test/A'>abs</a> <a href='http://[x'>bad</a>"
               " <a href=''>self</a></p>",
               b),
            "[u](https://ex.test/up) [abs](https://ex.test/A) [bad](http://[x) [self](https://ex.test/dir/page.html)\n");
  EXPECT_EQ(md("<p><a href='../up'>u</a></p>"), "[u](../up)\n");
}

TEST(Markdown, TidyPass) {
  // Trailing blanks and carriage returns go, runs of blank lines shrink to one, and the text ends
  // in one newline. Indentation is removed at the very start of the text but kept on later lines,
  // since it may carry list nesting.
  EXPECT_EQ(tidy_markdown(""), "\n");
  EXPECT_EQ(tidy_markdown("  a  \r\n\n\n\n  b\t\n"), "a\n\n  b\n");
  EXPECT_EQ(tidy_markdown("x  \ny"), "x\ny\n");
}

TEST(Markdown, PageHtmlWithSelectorTexts) {
  // Selectors arrive as text here, and the two that do not parse are passed over without failing
  // the call: "div.c" still picks the block and "i.x" still removes its child. The result is
  // escaped and its link resolved without further options.
  EXPECT_EQ(page_html_to_markdown("<body><nav>n</nav><div class='c'>a_b <a href='/x'>l</a><i class='x'>drop</i></div>"
                                  "</body>",
                                  "https://ex.test/p/", {"div.c", "[[bad"}, {"i.x", "::nope("}),
            "a\\_b [l](https://ex.test/x)\n");
}

TEST(Markdown, DeepNestingIsCutLikeThePageParserCutsIt) {
  // The tags are never closed, so each unit nests inside the one before and "deep" lands in the
  // innermost element.
  auto nested = [](std::string_view unit, int n) {
    std::string html;
    for (int i = 0; i < n; ++i) html += unit;
    return html + "deep";
  };
  // 900 units of three elements make 2,700 levels, which must still keep their text.
  EXPECT_NE(md(nested("<blockquote><ul><li>", 900)).find("deep"), std::string::npos);
  // Far deeper than any stack could recurse: cut, with output of bounded size.
  std::string out = md(nested("<div><blockquote><ul><li>", 50000));
  // 50,000 units of four elements make 200,000 levels; the text sits below the cut and disappears
  // with it.
  EXPECT_EQ(out.find("deep"), std::string::npos);
  // Quotes and lists lengthen the prefix of lines beneath them, so output could grow much faster
  // than depth if nesting were not cut.
  EXPECT_LT(out.size(), 8'000'000u);
}
