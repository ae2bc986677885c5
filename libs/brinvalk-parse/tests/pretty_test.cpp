/*
 * Checks that HTML markup is laid out as indented text and that raw source is cut into lines with
 * coloured spans. Both are driven through plain string inputs, and the expected results are exact,
 * so a change of one space or one byte offset fails. The layout cases go from small table entries
 * to size and depth limits and then a stored page. The span cases read offsets against each line's
 * stored text, not against the input. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "brinvalk/parse/pretty.hpp"

namespace brinvalk::parse::pretty {
namespace {

// Binary mode keeps line endings as stored, so the comparison is byte for byte. A file that cannot
// be opened reads as an empty string, with no error raised.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The script case shows how raw text is moved: blank lines at its ends go, inner ones stay, and
// the shared indent of 8 is replaced by that of the new depth. At depth 2 "var" lands at 4 spaces
// and "b();", which had 10, lands at 6. The closing tag matches whatever its case.
TEST(Pretty, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"<p>Hello <b>world</b></p>", "<p>\n  Hello\n  <b>world</b>\n</p>"},
      {"<title>Short</title>", "<title>Short</title>"},
      {"<p></p>", "<p>\n</p>"},
      {"<div><br><img src=x><BR><x/>t</div>", "<div>\n  <br>\n  <img src=x>\n  <BR>\n  <x/>\n  t\n</div>"},
      {"<script src=a.js></script>", "<script src=a.js>\n</script>"},
      {"<div><script>\n\n        var a = 1;\n\n        if (a) {\n          b();\n        }\n</SCRIPT></div>",
       "<div>\n  <script>\n    var a = 1;\n\n    if (a) {\n      b();\n    }\n  </SCRIPT>\n</div>"},
      {"<a title='x>y' href=\"/\">t</a>", "<a title='x>y' href=\"/\">t</a>"},
      {"<div><pre>  a\n    b</pre></div>", "<div>\n  <pre>  a\n    b</pre>\n</div>"},
      {"a < b <3 <p", "a < b <3\n<p"},
      {"<!-- a\n  b -->", "<!-- a\n  b -->"},
      {"<!--><p>x</p>", "<!-->\n<p>x</p>"},
      {"</p></p><p>x", "</p>\n</p>\n<p>\n  x"},
      {"<!DOCTYPE html><?xml x?>", "<!DOCTYPE html>\n<?xml x?>"},
      // A tag left open is text, and the tags after it are still tags,
      // also one after a second open tag whose search stopped at the first's.
      {"<a x=\"<b>y", "<a x=\"\n<b>\n  y"},
      {"<a x='<a y=\"<b>'", "<a x='\n<a y=\"\n<b>\n  '"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_print_html(c.in), c.out) << c.in;
}

TEST(Pretty, LimitsAndLongTags) {
  std::string big(2000001, 'x');
  big[0] = '<';
  EXPECT_EQ(pretty_print_html(big), big);
  // The tags take 3 + 4 bytes, so this input is exactly 2,000,000 bytes and is still laid out,
  // while the one a byte longer comes back unchanged.
  std::string exact = "<p>" + std::string(2000000 - 7, 'y') + "</p>";
  EXPECT_EQ(pretty_print_html(exact), "<p>\n  " + std::string(2000000 - 7, 'y') + "\n</p>");

  // Deeper than 40 levels: indentation stops at 80 spaces.
  std::string deep;
  for (int i = 0; i < 45; ++i) deep += "<div>";
  deep += "x";
  auto out = pretty_print_html(deep);
  EXPECT_EQ(out.substr(out.rfind('\n') + 1), std::string(80, ' ') + "x");

  // A title that fits at depth 0 but not 40 levels in.
  std::string title = "<title>" + std::string(20, 't') + "</title>";
  EXPECT_EQ(pretty_print_html(title), title);
  std::vector<std::string> lines;
  std::string nested;
  for (int i = 0; i < 40; ++i) nested += "<div>";
  out = pretty_print_html(nested + title);
  // Stepping back 80 from the tag takes in its whole indent. The text one level deeper is held at
  // the same 80 columns by the cap, and the closing tag is expected one step left of it, at 78.
  EXPECT_EQ(out.substr(out.find("<title>") - 80),
            std::string(80, ' ') + "<title>\n" + std::string(80, ' ') + std::string(20, 't') + "\n" +
                std::string(78, ' ') + "</title>");

  // A long tag is broken at its attributes; quoted values stay whole.
  std::string tag = "<img src=\"/a b.png\" alt = 'an alt text' data-x=" + std::string(60, 'v') + " hidden />";
  lines.clear();
  push_tag_line(lines, tag, 1);
  // Depth 1 puts the tag name at 2 spaces and its pieces at 4. Blanks outside quotes separate
  // pieces, so the spaced "=" gets its own line, and the final "/>" joins the last piece.
  EXPECT_EQ(lines, (std::vector<std::string>{"  <img", "    src=\"/a b.png\"", "    alt", "    =", "    'an alt text'",
                                             "    data-x=" + std::string(60, 'v'), "    hidden/>"}));
}

TEST(Pretty, GoldenPage) {
  std::string dir = BRINVALK_TEST_DATA "/pretty/";
  EXPECT_EQ(pretty_print_html(slurp(dir + "page.html")), slurp(dir + "page.pretty.html"));
}

TEST(SourceView, Spans) {
  using K = HighlightKind;
  auto lines = source_view_lines("    <a href=x>t</a>\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].indent, 4u);
  EXPECT_EQ(lines[0].text, "<a href=x>t</a>");
  // Spans are half-open byte ranges counted after the indent is removed: "href" is 3 to 7 and "x"
  // is 8 to 9. The "=" and the plain text between tags get no span.
  EXPECT_EQ(lines[0].spans, (std::vector<HighlightSpan>{{0, 2, K::Tag}, {3, 7, K::AttrName}, {8, 9, K::AttrValue},
                                                        {9, 10, K::Tag}, {11, 14, K::Tag}, {14, 15, K::Tag}}));
  EXPECT_EQ(lines[1], SourceLine{});

  EXPECT_EQ(source_view_lines("<a x='<a y=\"<b>'")[0].spans,
            (std::vector<HighlightSpan>{{12, 14, K::Tag}, {14, 15, K::Tag}}));
  lines = source_view_lines("<a t='>' u= \"v\">");
  // The quoted ">" at 6 does not end the tag, and a value's span includes its quotes. The piece
  // after the blank, 12 to 15, is marked as a name.
  EXPECT_EQ(lines[0].spans, (std::vector<HighlightSpan>{{0, 2, K::Tag}, {3, 4, K::AttrName}, {5, 8, K::AttrValue},
                                                        {9, 10, K::AttrName}, {12, 15, K::AttrName}, {15, 16, K::Tag}}));

  lines = source_view_lines("<!-- a\nb\nc -->x\n<script>if (a<b) '<p>'</script>\n\tx");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].spans, (std::vector<HighlightSpan>{{0, 6, K::Comment}}));
  EXPECT_EQ(lines[1].spans, (std::vector<HighlightSpan>{{0, 1, K::Comment}}));
  EXPECT_EQ(lines[2].spans, (std::vector<HighlightSpan>{{0, 5, K::Comment}}));
  // The script body fills 8 to 22 and gets no spans, though it holds "<b" and "<p>".
  EXPECT_EQ(lines[3].spans, (std::vector<HighlightSpan>{{0, 7, K::Tag}, {7, 8, K::Tag}, {22, 30, K::Tag}, {30, 31, K::Tag}}));
  // A leading tab is not counted as indent and stays in the text.
  EXPECT_EQ(lines[4].indent, 0u);
  EXPECT_EQ(lines[4].text, "\tx");

  // "<!-->" ends where it opens: the tag after it is a tag.
  EXPECT_EQ(source_view_lines("<!--><b>")[0].spans,
            (std::vector<HighlightSpan>{{0, 5, K::Comment}, {5, 7, K::Tag}, {7, 8, K::Tag}}));

  auto empty = source_view_lines("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], SourceLine{});
}

TEST(SourceView, LongRunsGetZeroWidthSpaces) {
  const std::string zwsp = "\xE2\x80\x8B";
  std::string run(150, 'a');
  auto lines = source_view_lines("<" + run + ">");
  // The tag span covers "<" and the name: 151 bytes plus two inserted spaces.
  EXPECT_EQ(lines[0].text, "<" + run.substr(0, 59) + zwsp + run.substr(59, 60) + zwsp + run.substr(119) + ">");
  // Offsets include the inserted bytes: 1 + 150 + 2 * 3 = 157, which is where the ">" span starts.
  EXPECT_EQ(lines[0].spans[0], (HighlightSpan{0, 151 + 6, HighlightKind::Tag}));
  EXPECT_EQ(lines[0].spans[1], (HighlightSpan{157, 158, HighlightKind::Tag}));
  // A run of exactly 60 gets no break, since one goes in only when more characters follow.
  EXPECT_EQ(source_view_lines(std::string(60, 'b'))[0].text, std::string(60, 'b'));
  EXPECT_EQ(source_view_lines(run)[0].text, run.substr(0, 60) + zwsp + run.substr(60, 60) + zwsp + run.substr(120));
}

}  // namespace
}  // namespace brinvalk::parse::pretty
