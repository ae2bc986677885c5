/*
 * Checks the helpers that turn typed or pasted text into lists and back: separators, lines, URL
 * lists, sitemaps, name and value pairs, and breadcrumbs. The URL tests build on each other:
 * parse_url_list reads plain lines or, where the text has loc elements, only their decoded
 * contents, and url_list_text must write text that it reads back unchanged. Most cases are about
 * what is dropped, what is kept empty and what is counted as invalid. Some helpers return views or
 * pointers into their input, which then has to outlive the result.
 */
#include "ui/text_lists.hpp"

#include <gtest/gtest.h>

namespace brinvalk::desktop::ui {
namespace {

using Strings = std::vector<std::string>;

// split_list cuts at any character of the given set, trims each piece and drops the empty ones.
// "a;b\n\n c ;" gives five pieces, two of them blank, and so three entries. Letter case is kept,
// so "utm_source" and "Utm_Source" are two entries.
TEST(TextLists, SplittingRules) {
  // Separator sets of the forms.
  EXPECT_EQ(split_list("a;b\n\n c ;", kEntrySeparators), (Strings{"a", "b", "c"}));
  EXPECT_EQ(split_list("one; two;;\n three \n", kEntrySeparators), (Strings{"one", "two", "three"}));
  EXPECT_EQ(split_list("a.example, b.example;c.example\n", kOptionSeparators),
            (Strings{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(split_list(" ,; \n,", kOptionSeparators), Strings{});
  EXPECT_EQ(split_list("wait=300;;shot=a ; quit", ";"), (Strings{"wait=300", "shot=a", "quit"}));
  EXPECT_EQ(split_list("utm_source,Utm_Source", ","), (Strings{"utm_source", "Utm_Source"}));
  // Unicode white space, U+3000 and U+00A0 among it, is trimmed.
  EXPECT_EQ(split_list("\u3000a\u00A0;\u2003b\u202F", ";"), (Strings{"a", "b"}));

  // Empty pieces are kept.
  EXPECT_EQ(split_commas_keep_empty("a, ,b,"), (Strings{"a", "", "b", ""}));
  EXPECT_EQ(split_commas_keep_empty(",/var/log/a.log"), (Strings{"", "/var/log/a.log"}));
  EXPECT_EQ(split_commas_keep_empty(""), (Strings{""}));

  // nonblank_lines drops blank lines and the CR of a CRLF but leaves indentation and trailing
  // blanks alone; non_empty_lines trims each line as well.
  EXPECT_EQ(nonblank_lines("  first\r\n\r\nsecond  \n"), (Strings{"  first", "second  "}));
  EXPECT_EQ(nonblank_lines("a\r\n\n  \n  b\nc"), (Strings{"a", "  b", "c"}));  // release notes
  EXPECT_EQ(nonblank_lines(" \n\r\n\u3000\n"), Strings{});
  EXPECT_EQ(nonblank_lines(""), Strings{});
  EXPECT_EQ(non_empty_lines("a\n\n  b  \r\n"), (Strings{"a", "b"}));
  EXPECT_EQ(non_empty_lines("\n  https://a.example/  \r\n\n"), (Strings{"https://a.example/"}));
  EXPECT_EQ(non_empty_lines(" \r\n\t"), Strings{});
  // The result holds string views, which own no text. Here they point to literals, which live as
  // long as the program.
  EXPECT_EQ(text_lines("a\r\nb\r"), (std::vector<std::string_view>{"a", "b\r"}));  // only a CR before LF goes
  // A final line feed ends the last line and does not start an empty one.
  EXPECT_EQ(text_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(text_lines("").empty());
}

// Each line is cut at the first comma, semicolon or tab, then loses its surrounding quotes, and
// must begin with a lower-case http or https scheme. In the first case six lines give two URLs:
// the repeated one is dropped without being counted, the ftp line is the one invalid entry, and
// the comment and the blank line count as nothing. An indented comment is skipped too.
TEST(TextLists, PlainUrlLists) {
  struct Case {
    const char* text;
    Strings urls;
    std::uint64_t invalid;
  } cases[] = {
      {"https://a.example/\nhttps://a.example/\nftp://files.example/x\n# comment\n\nhttps://c.example/",
       {"https://a.example/", "https://c.example/"}, 1},
      {"https://a.example/p,200,OK\nhttps://b.example/\t Title", {"https://a.example/p", "https://b.example/"}, 0},
      {"\"https://a.example/q\";301;moved", {"https://a.example/q"}, 0},
      {"\"\"https://a.example/\"\"\r\n", {"https://a.example/"}, 0},
      {"\" https://a.example/\"", {}, 1},  // blanks inside the quotes stay
      {"HTTPS://A.EXAMPLE/\nHttp://b.example/", {}, 2},
      {"a.example\n  #https://x.example/", {}, 1},
      {"\u3000https://a.example/\u00A0", {"https://a.example/"}, 0},
      {"https://a.example/?a=1&amp;b=2", {"https://a.example/?a=1&amp"}, 0},  // cut at ';', nothing decoded
      {"", {}, 0},
  };
  for (const auto& c : cases) {
    const auto list = parse_url_list(c.text);
    EXPECT_EQ(list.urls, c.urls) << c.text;
    EXPECT_EQ(list.invalid, c.invalid) << c.text;
  }
  // line_entries itself drops nothing: the blank line comes back as an empty entry.
  EXPECT_EQ(line_entries("https://a.example/,x\n\n\"b\""), (Strings{"https://a.example/", "", "b"}));
}

TEST(TextLists, SitemapText) {
  const char* sitemap = R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url><loc>  https://a.example/one  </loc></url>
  <url><loc>https://a.example/two</loc><lastmod>2026-01-01</lastmod></url>
</urlset>
https://lost.example/)";
  // The address after the closing tag is in no loc element, so it is neither returned nor counted
  // as invalid.
  EXPECT_EQ(loc_entries(sitemap), (Strings{"https://a.example/one", "https://a.example/two"}));
  EXPECT_EQ(parse_url_list(sitemap), (UrlList{{"https://a.example/one", "https://a.example/two"}, 0}));

  // An element whose entities cannot be decoded counts as invalid: a bare "&", a name XML does not
  // predefine, a surrogate code point or a reference without digits. An empty element is skipped
  // without being counted. Duplicates are found after decoding.
  struct Case {
    const char* text;
    Strings urls;
    std::uint64_t invalid;
  } cases[] = {
      // Entities are decoded: the URL the sitemap names.
      {"<loc>https://x/?a=1&amp;b=2</loc>", {"https://x/?a=1&b=2"}, 0},
      {"<loc>https://x/?q=&lt;&gt;&quot;&apos;&#38;&#x41;&#233;</loc>", {"https://x/?q=<>\"'&A\u00e9"}, 0},
      {"<loc>https://x/?a=1&amp;b=2</loc><loc>https://x/?a=1&b=2</loc>", {"https://x/?a=1&b=2"}, 1},
      {"<loc>https://x/&nbsp;</loc><loc>https://x/&#xD800;</loc><loc>https://x/&#;</loc>", {}, 3},
      {"<loc>https://x/a</loc><loc></loc><loc>ftp://x/</loc><loc>https://x/a", {"https://x/a"}, 1},
      {"<LOC>https://x/a</LOC>", {}, 1},  // "<loc>" is compared as written: read as one line
  };
  for (const auto& c : cases) {
    const auto list = parse_url_list(c.text);
    EXPECT_EQ(list.urls, c.urls) << c.text;
    EXPECT_EQ(list.invalid, c.invalid) << c.text;
  }
  // An entity without its semicolon makes the whole decoding fail, which is told apart from an
  // empty result.
  EXPECT_EQ(decode_xml_entities("a &amp"), std::nullopt);
  EXPECT_EQ(decode_xml_entities("plain"), "plain");
}

// Plain lines are used while every URL survives being read back. One URL with a comma, semicolon,
// tab or quote switches the whole text to loc elements, because plain lines beside them would be
// ignored by the parser. Markup characters must be escaped there: a URL that really contains
// "&amp;" would otherwise come back with a bare "&".
TEST(TextLists, UrlListTextReadsBackAsTheSameUrls) {
  EXPECT_EQ(url_list_text({"https://a.example/1", "https://a.example/?a=1&b=2"}),
            "https://a.example/1\nhttps://a.example/?a=1&b=2");
  EXPECT_EQ(url_list_text({}), "");
  const Strings cut_ones[] = {
      {"https://a.example/p?ids=1,2", "https://a.example/q?a=1&b=<2>"},
      {"https://a.example/a;jsessionid=9"},
      {"https://a.example/t\tab", "https://a.example/\"quoted\""},
      {"https://a.example/<loc>x</loc>", "https://a.example/&amp;"},
  };
  for (const auto& urls : cut_ones) {
    const auto text = url_list_text(urls);
    EXPECT_TRUE(text.starts_with("<loc>")) << text;
    EXPECT_EQ(parse_url_list(text), (UrlList{urls, 0})) << text;
  }
}

TEST(TextLists, PairsAndBreadcrumbs) {
  using Pairs = std::vector<TextPair>;
  // The cut is at the first separator, so "A: b: c" keeps "b: c" as its value. Entries without the
  // separator are dropped, those with an empty value are kept.
  EXPECT_EQ(split_pairs({"X-Token: abc", "no colon", "A: b: c", "Empty:"}, ":"),
            (Pairs{{"X-Token", "abc"}, {"A", "b: c"}, {"Empty", ""}}));
  EXPECT_EQ(split_pairs({"a=>b=>c", "a = > b"}, "=>"), (Pairs{{"a", "b=>c"}}));
  EXPECT_EQ(pair_lines({{"Accept", ""}, {"X", "1"}}, ": "), (Strings{"Accept: ", "X: 1"}));
  EXPECT_EQ(pair_lines({{"^/old", "/new"}}, " => "), (Strings{"^/old => /new"}));

  // The first and the last crumb are left out: four crumbs give the middle two, a single one gives
  // nothing.
  EXPECT_EQ(breadcrumb_tail("a.example \u203a shop \u203a shoes \u203a red"),
            (std::vector<std::string_view>{"shop", "shoes"}));
  EXPECT_TRUE(breadcrumb_tail("a.example").empty());

  const Strings entries = {"", " https://a.example/ ", "\u3000", "b"};
  const auto kept = nonblank_entries(entries);
  ASSERT_EQ(kept.size(), 2u);
  // The result points at the elements of the vector passed in, untrimmed, so that vector must
  // neither go away nor be changed while the pointers are in use.
  EXPECT_EQ(kept[0], &entries[1]);
  EXPECT_EQ(kept[1], &entries[3]);
}

}  // namespace
}  // namespace brinvalk::desktop::ui
