#include <gtest/gtest.h>

#include "brinvalk/parse/decode.hpp"
#include "support.hpp"

namespace brinvalk::analysis::rules {
namespace {

using testing::detail_of;
using testing::has_issue;
using testing::ids_with_prefix;

// A rendered page: `raw` is what the server sent, `data` what the parser
// made of the rendered HTML.
core::PageRecord rendered(std::string raw, std::string rendered_html = "<html></html>") {
  auto p = testing::html_page();
  p.fetch.body = std::move(raw);
  p.fetch.rendered_html = std::move(rendered_html);
  return p;
}

std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "word ";
  return s;
}

TEST(JavascriptRules, HashBangAndFragmentMeta) {
  for (const char* url : {"https://a.example/#!/shop", "https://a.example/shop?_escaped_fragment_=/x"})
    EXPECT_TRUE(has_issue(check_page(testing::html_page(url), {}), "javascript.old_ajax_crawling")) << url;
  EXPECT_FALSE(has_issue(check_page(testing::html_page("https://a.example/shop?_ESCAPED_FRAGMENT_="), {}),
                         "javascript.old_ajax_crawling"));
  auto p = testing::html_page();
  p.fetch.body = R"(<meta name="fragment" content="!">)";
  EXPECT_TRUE(has_issue(check_page(p, {}), "javascript.old_ajax_crawling"));
  for (const char* body : {"<meta name='fragment' content='!'>", R"(<meta NAME="FRAGMENT">)"}) {
    p.fetch.body = body;
    EXPECT_FALSE(has_issue(check_page(p, {}), "javascript.old_ajax_crawling")) << body;
  }
}

TEST(JavascriptRules, ConsoleErrorsAndRenderedLinks) {
  auto p = testing::html_page();
  p.fetch.console_log = {"  [ErRoR] one", "ERROR two", "warning: then an error", "x Uncaught y", "error four",
                         "error five"};
  EXPECT_EQ(detail_of(check_page(p, {}), "javascript.pages_with_js_errors"),
            "  [ErRoR] one, ERROR two, x Uncaught y (+2 more)");
  // An uncaught exception as the renderer writes it.
  p.fetch.console_log = {"[warning] w", "[exception] TypeError: Cannot read properties of null (https://a.example/:1:5)"};
  EXPECT_EQ(detail_of(check_page(p, {}), "javascript.pages_with_js_errors"),
            "[exception] TypeError: Cannot read properties of null (https://a.example/:1:5)");

  auto image = testing::link("https://a.example/i.png", core::LinkKind::Image);
  image.in_rendered_only = true;
  p.data->links = {image};
  EXPECT_FALSE(has_issue(check_page(p, {}), "javascript.contains_js_links"));
  auto anchor = testing::link("https://a.example/x");
  anchor.in_rendered_only = true;
  p.data->links.push_back(anchor);
  EXPECT_TRUE(has_issue(check_page(p, {}), "javascript.contains_js_links"));
}

TEST(JavascriptRules, ContentAddedByRendering) {
  struct Case {
    int raw, rendered;
    bool finding;
  } cases[] = {{100, 110, false}, {100, 111, true}, {0, 9, false}, {0, 10, true}};
  for (const auto& c : cases) {
    auto p = rendered("<p>" + words(c.raw) + "</p><script>var a = 'not words';</script>",
                      "<body>" + words(c.rendered) + "<!-- hidden words here --></body>");
    EXPECT_EQ(has_issue(check_page(p, {}), "javascript.contains_js_content"), c.finding) << c.raw << " " << c.rendered;
  }
  EXPECT_EQ(detail_of(check_page(rendered(words(100), words(111)), {}), "javascript.contains_js_content"),
            "100 raw words, 111 rendered words");
  // An unlabelled UTF-8 page in Japanese that the browser read as
  // windows-1252: its mojibake segments into more words, none of them new.
  std::string japanese;
  for (int i = 0; i < 30; ++i) japanese += "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002";
  auto unlabelled = rendered("<p>" + japanese + "</p><p>" + words(20) + "</p>");
  unlabelled.fetch.content_type = "text/html";
  unlabelled.fetch.rendered_html = parse::decode_bytes(parse::Encoding::Windows1252, unlabelled.fetch.body);
  EXPECT_FALSE(has_issue(check_page(unlabelled, {}), "javascript.contains_js_content"));
  *unlabelled.fetch.rendered_html += words(30);
  EXPECT_TRUE(has_issue(check_page(unlabelled, {}), "javascript.contains_js_content"));
}

TEST(JavascriptRules, InlinedFramesAreNoScriptContent) {
  const std::string frames = "<brinvalk-iframe data-src=/f><h1>Frame</h1><p>" + words(60) +
                             "<brinvalk-iframe data-src=/g><p>" + words(60) + "</p></brinvalk-iframe></p></brinvalk-iframe>";
  auto p = rendered("<p>" + words(8) + "</p><iframe src=/f></iframe>",
                    "<body><p>" + words(8) + "</p><iframe src=/f></iframe>" + frames + "</body>");
  p.data->h1 = {};  // a frame's headings are not the page's
  EXPECT_TRUE(ids_with_prefix(check_page(p, {}), "javascript.").empty());
  // What the page's own script added beside the frames still counts.
  p.fetch.rendered_html = "<body><h1>Own</h1><p>" + words(8) + "</p><iframe src=/f></iframe>" + frames + "<p>" +
                          words(30) + "</p></body>";
  p.data->h1 = {"Own"};
  const auto issues = check_page(p, {});
  EXPECT_EQ(detail_of(issues, "javascript.contains_js_content"), "8 raw words, 39 rendered words");
  EXPECT_EQ(detail_of(issues, "javascript.h1_only_in_rendered"), "Own");
  // A frame before the heading the page's script added.
  p.fetch.rendered_html = "<body>" + frames + "<h1>Own</h1></body>";
  p.data->h1 = {"Own"};
  EXPECT_EQ(detail_of(check_page(p, {}), "javascript.h1_only_in_rendered"), "Own");
}

TEST(JavascriptRules, RobotsRemovedByRendering) {
  auto p = rendered(R"(<META NAME="Robots" CONTENT=" NoIndex ,  Follow ">)");
  auto issues = check_page(p, {});
  EXPECT_TRUE(has_issue(issues, "javascript.noindex_only_in_original"));
  EXPECT_FALSE(has_issue(issues, "javascript.nofollow_only_in_original"));
  p.fetch.body = R"(<meta name=googlebot content=none>)";
  EXPECT_EQ(ids_with_prefix(check_page(p, {}), "javascript."),
            (std::vector<std::string>{"javascript.noindex_only_in_original", "javascript.nofollow_only_in_original"}));
  p.data->directives.noindex = p.data->directives.nofollow = true;
  EXPECT_TRUE(ids_with_prefix(check_page(p, {}), "javascript.").empty());
}

TEST(JavascriptRules, Canonical) {
  struct Case {
    std::string raw;
    std::string rendered;
    std::string id, detail;
    std::string rendered_html = "<html></html>";
  } cases[] = {
      {"", "https://a.example/c", "javascript.canonical_only_in_rendered", "https://a.example/c",
       R"(<link rel="canonical" href="https://a.example/c">)"},
      // Without a canonical element after rendering, the parsed one is the
      // Link header's, which the server sent.
      {"", "https://a.example/c", "", ""},
      {R"(<link rel="canonical" href="https://a.example/c#x">)", " https://a.example/c#y ", "", ""},
      {R"(<link rel="canonical" href="https://a.example/c">)", "https://a.example/c/", "javascript.canonical_mismatch",
       "https://a.example/c -> https://a.example/c/"},
      {R"(<link rel="canonical"><link rel="alternate canonical" href=" /first "><link rel=canonical href=/second>)",
       "/second", "javascript.canonical_mismatch", "/first -> /second"},
      // The parser resolves the rendered canonical; a relative served one
      // that names the same URL is no change.
      {R"(<link rel=canonical href="/c">)", "https://example.com/c", "", ""},
      {R"(<link rel=canonical href="c?x=1#top">)", "https://example.com/c?x=1", "", ""},
      {R"(<link rel=canonical href="/c?x=1&amp;y=2&#38;z=3">)", "https://example.com/c?x=1&y=2&z=3", "", ""},
      {R"(<link rel=canonical href="/c">)", "https://example.com/d", "javascript.canonical_mismatch",
       "/c -> https://example.com/d"},
      // Against the served base element's href, as the parser resolves it.
      {R"(<base href=""><base target=_top href="/sub/"><link rel=canonical href="page.html">)",
       "https://example.com/sub/page.html", "", ""},
      {R"(<base href="/sub/"><link rel=canonical href="page.html">)", "https://example.com/page.html",
       "javascript.canonical_mismatch", "page.html -> https://example.com/page.html"},
  };
  for (const auto& c : cases) {
    auto p = rendered(c.raw + "<p>x</p>", c.rendered_html);
    p.data->canonicals = {" ", c.rendered};
    const auto ids = ids_with_prefix(check_page(p, {}), "javascript.");
    if (c.id.empty()) {
      EXPECT_TRUE(ids.empty()) << c.raw;
    } else {
      EXPECT_EQ(ids, std::vector<std::string>{c.id}) << c.raw;
      EXPECT_EQ(detail_of(check_page(p, {}), c.id), c.detail);
    }
  }
  // The browser guesses the encoding of an unlabelled UTF-8 page: its
  // "/café" became "/cafÃ©" or "/cafĆ©", the served canonical all the same.
  auto unlabelled = rendered("<link rel=canonical href=\"/caf\xc3\xa9\"><p>x</p>");
  unlabelled.fetch.content_type = "text/html";
  for (const char* as_read : {"https://example.com/caf%C3%83%C2%A9", "https://example.com/caf%C4%86%C2%A9",
                              "https://example.com/caf%C3%A9"}) {
    unlabelled.data->canonicals = {as_read};
    EXPECT_FALSE(has_issue(check_page(unlabelled, {}), "javascript.canonical_mismatch")) << as_read;
  }
  unlabelled.data->canonicals = {"https://example.com/other"};
  EXPECT_TRUE(has_issue(check_page(unlabelled, {}), "javascript.canonical_mismatch"));
}

TEST(JavascriptRules, TitleDescriptionAndHeading) {
  auto p = rendered(R"(<title>Fish  &amp; Chips</title><title>Later</title><h1>Menu <b>today</b></h1>
      <meta name="description" content=""><meta content="Fresh &quot;fish&quot;" name=DESCRIPTION>)");
  p.data->titles = {"Fish & Chips"};
  p.data->h1 = {"Menu today"};
  p.data->meta_descriptions = {"Fresh \"fish\""};
  EXPECT_TRUE(ids_with_prefix(check_page(p, {}), "javascript.").empty());

  p.data->titles = {"fish & chips"};
  p.data->h1 = {"Menu"};
  p.data->meta_descriptions = {"Other"};
  const auto issues = check_page(p, {});
  EXPECT_EQ(detail_of(issues, "javascript.title_updated_by_js"), "Fish & Chips -> fish & chips");
  EXPECT_EQ(detail_of(issues, "javascript.h1_updated_by_js"), "Menu today -> Menu");
  EXPECT_EQ(detail_of(issues, "javascript.description_updated_by_js"), "Fresh \"fish\" -> Other");

  auto empty_first = rendered("<title> </title><title>Second</title><h1></h1><meta name=description content=' '>");
  empty_first.data->titles = {"Rendered"};
  empty_first.data->h1 = {" ", " Heading "};
  empty_first.data->meta_descriptions = {"Added"};
  const auto added = check_page(empty_first, {});
  // The served title is the first that has text, as the rendered one is.
  EXPECT_EQ(detail_of(added, "javascript.title_updated_by_js"), "Second -> Rendered");
  EXPECT_EQ(detail_of(added, "javascript.h1_only_in_rendered"), "Heading");
  EXPECT_EQ(detail_of(added, "javascript.description_only_in_rendered"), "Added");
  // The parser decoded every character reference of the rendered texts.
  auto referenced = rendered(R"(<title>Hello &#8211; Caf&eacute;</title><h1>It&#x2019;s &hellip;</h1>
      <meta name=description content="Caf&eacute; &#38; bar">)");
  referenced.data->titles = {"Hello \u2013 Caf\u00e9"};
  referenced.data->h1 = {"It\u2019s \u2026"};
  referenced.data->meta_descriptions = {"Caf\u00e9 & bar"};
  EXPECT_TRUE(ids_with_prefix(check_page(referenced, {}), "javascript.").empty());
  referenced.data->titles = {"Hello \u2013 Cafe!"};
  referenced.data->h1 = {"It\u2019s"};
  const auto changed = check_page(referenced, {});
  EXPECT_EQ(detail_of(changed, "javascript.title_updated_by_js"), "Hello &#8211; Caf&eacute; -> Hello \u2013 Cafe!");
  EXPECT_TRUE(has_issue(changed, "javascript.h1_updated_by_js"));
  // References the parser reads without their ";", and numeric ones as it
  // reads them, are no change either; an attribute keeps "&amp" before a
  // letter as written.
  struct Reference {
    const char *served, *rendered_title, *rendered_description;
  } references[] = {
      {"<title>Fish &amp Chips &copy 2024</title><meta name=description content='Fish &amp Chips &lt'>",
       "Fish & Chips \u00a9 2024", "Fish & Chips <"},
      {"<title>It&#146;s &#39 &#x2013x &#0; &#150</title><meta name=description content='&#8211'>",
       "It\u2019s ' \u2013x \ufffd \u2013", "\u2013"},
      {"<title>AT&T &ampersand</title><meta name=description content='a&ampb &amp=c'>", "AT&T &ersand",
       "a&ampb &amp=c"},
      // An escaped reference is its text, served and rendered.
      {"<title>A &lt;b&gt; &amp;amp; more</title><meta name=description content='Use &amp;copy; here'>",
       "A <b> &amp; more", "Use &copy; here"},
      {"<title>Say &amp;quot;hi&amp;quot; &amp;lt;b&amp;gt; &amp;#39;x&amp;#8211;</title>"
       "<meta name=description content='Don&amp;#39;t &amp;lt;'>",
       "Say &quot;hi&quot; &lt;b&gt; &#39;x&#8211;", "Don&#39;t &lt;"},
  };
  for (const auto& r : references) {
    auto page = rendered(r.served);
    page.data->titles = {r.rendered_title};
    page.data->meta_descriptions = {r.rendered_description};
    EXPECT_EQ(ids_with_prefix(check_page(page, {}), "javascript."), std::vector<std::string>{}) << r.served;
  }
  // A heading with only an image is named by its alt, served as rendered.
  auto logo = rendered("<h1><a href=/><img src=logo.png alt=' Acme &amp; Co '></a></h1>");
  logo.data->h1 = {"Acme & Co"};
  EXPECT_EQ(ids_with_prefix(check_page(logo, {}), "javascript."), std::vector<std::string>{});
  logo.data->h1 = {"Acme"};
  EXPECT_EQ(detail_of(check_page(logo, {}), "javascript.h1_updated_by_js"), "Acme & Co -> Acme");
  logo.fetch.body = "<h1><img src=logo.png></h1>";
  EXPECT_TRUE(has_issue(check_page(logo, {}), "javascript.h1_only_in_rendered"));
  // An empty H1 before the page's own (a logo drawn by CSS): the served
  // heading is the first that names something, as the rendered one is.
  auto css_logo = rendered("<title></title><title>Menu</title><h1 class=logo><a href=/></a></h1><h1>Menu today</h1>",
                           "<h1 class=logo><a href=/></a></h1><h1>Menu today</h1>");
  css_logo.data->titles = {"", "Menu"};
  css_logo.data->h1 = {"", "Menu today"};
  EXPECT_EQ(ids_with_prefix(check_page(css_logo, {}), "javascript."), std::vector<std::string>{});
  css_logo.data->h1 = {"", "Menu"};
  css_logo.fetch.rendered_html = "<h1 class=logo><a href=/></a></h1><h1>Menu</h1>";
  EXPECT_EQ(detail_of(check_page(css_logo, {}), "javascript.h1_updated_by_js"), "Menu today -> Menu");
  // A title holds text only: tags written in it are text as well.
  auto tagged = rendered("<title><span>Home</span> page</title>");
  tagged.data->titles = {"<span>Home</span> page"};
  EXPECT_FALSE(has_issue(check_page(tagged, {}), "javascript.title_updated_by_js"));
  tagged.data->titles = {"Home page"};
  EXPECT_TRUE(has_issue(check_page(tagged, {}), "javascript.title_updated_by_js"));
  auto unterminated = rendered("<title>Fish &amp Chips</title>");
  unterminated.data->titles = {"Fish & Chips!"};
  EXPECT_EQ(detail_of(check_page(unterminated, {}), "javascript.title_updated_by_js"),
            "Fish &amp Chips -> Fish & Chips!");
  // Inline markup inside the served heading is no change (a Sphinx page's
  // permalink); changed words still are.
  auto marked = rendered(R"(<h1>Binary Data<br>Services<a class="headerlink" href="#x">&#182;</a></h1>)");
  marked.data->h1 = {"Binary DataServices\u00b6"};
  EXPECT_FALSE(has_issue(check_page(marked, {}), "javascript.h1_updated_by_js"));
  marked.data->h1 = {"Binary Data Service\u00b6"};
  EXPECT_EQ(detail_of(check_page(marked, {}), "javascript.h1_updated_by_js"),
            "Binary Data Services &#182; -> Binary Data Service\u00b6");
  // A script inside the heading is text of the parsed element, and no part
  // of the served heading's text: only a change around it counts.
  auto scripted = rendered("<h1>Fish &amp;amp; <script>var x = 1;</script>Chips</h1>",
                           "<html><body><h1>Fish &amp;amp; <script>var x = 1;</script>Chips</h1></body></html>");
  scripted.data->h1 = {"Fish &amp; var x = 1;Chips"};
  EXPECT_FALSE(has_issue(check_page(scripted, {}), "javascript.h1_updated_by_js"));
  scripted.fetch.rendered_html = "<h1>Fish &amp;amp; <script>var x = 1;</script>and Chips</h1>";
  scripted.data->h1 = {"Fish &amp; var x = 1;and Chips"};
  EXPECT_EQ(detail_of(check_page(scripted, {}), "javascript.h1_updated_by_js"),
            "Fish &amp; Chips -> Fish &amp; var x = 1;and Chips");
  // A body in ISO-8859-1 is not read as what it says.
  auto latin1 = rendered("<title>Caf\xe9</title><h1>Men\xfc</h1>");
  latin1.data->titles = {"Caf\u00e9"};
  latin1.data->h1 = {"Men\u00fc"};
  EXPECT_TRUE(ids_with_prefix(check_page(latin1, {}), "javascript.").empty());
  // An unlabelled UTF-8 page: the browser guesses its encoding, so its texts
  // render as "CafÃ©" or "CafĆ©" with no script involved. A text that differs
  // in more than its letters outside ASCII was changed.
  auto unlabelled = rendered("<title>Caf\xc3\xa9</title><h1>Head<a href='#x'>\xc2\xb6</a></h1>"
                             "<meta name=description content='Men\xc3\xbc'>");
  unlabelled.fetch.content_type = "text/html";
  const struct {
    const char *title, *h1, *description;
  } readings[] = {
      {"Caf\u00c3\u00a9", "Head\u00c2\u00b6", "Men\u00c3\u00bc"},  // windows-1252
      {"Caf\u0106\u00a9", "Head\u0100\u00b6", "Men\u0106\u00bc"},  // windows-1257
      {"Caf\u00e9", "Head\u00b6", "Men\u00fc"},
  };
  for (const auto& r : readings) {
    unlabelled.data->titles = {r.title};
    unlabelled.data->h1 = {r.h1};
    unlabelled.data->meta_descriptions = {r.description};
    EXPECT_EQ(ids_with_prefix(check_page(unlabelled, {}), "javascript."), std::vector<std::string>{}) << r.title;
  }
  unlabelled.data->titles = {"Caf\u00c3\u00a9 & more"};
  EXPECT_EQ(detail_of(check_page(unlabelled, {}), "javascript.title_updated_by_js"),
            "Caf\u00e9 -> Caf\u00c3\u00a9 & more");
  // A declared encoding is read as declared, and only so.
  unlabelled.fetch.content_type = "text/html; charset=utf-8";
  unlabelled.data->titles = {"Caf\u00c3\u00a9"};
  EXPECT_TRUE(has_issue(check_page(unlabelled, {}), "javascript.title_updated_by_js"));
  // A served page in the legacy encoding it declares reads as the browser
  // read it: the same title and heading, and as many words.
  struct Legacy {
    const char* content_type;
    std::string body;
  } legacy[] = {
      {"text/html", "<meta charset=shift_jis><title>\x93\xfa\x96\x7b</title><h1>\x93\xfa\x96\x7b</h1>"},
      {"text/html; charset=gb2312", "<title>\xd6\xd0\xce\xc4</title><h1>\xd6\xd0\xce\xc4</h1>"},
      // Seven-bit, so valid UTF-8 as well.
      {"text/html; charset=iso-2022-jp", "<title>\x1b$BF|K\\\x1b(B</title><h1>\x1b$BF|K\\\x1b(B</h1>"},
  };
  for (const auto& l : legacy) {
    const bool japanese = std::string_view(l.content_type).find("gb2312") == std::string_view::npos;
    const std::string text = japanese ? "\u65e5\u672c" : "\u4e2d\u6587";
    auto page = rendered(l.body, "<title>" + text + "</title><h1>" + text + "</h1>" + words(8));
    page.fetch.content_type = l.content_type;
    page.data->titles = {text};
    page.data->h1 = {text};
    EXPECT_EQ(ids_with_prefix(check_page(page, {}), "javascript."), std::vector<std::string>{}) << l.content_type;
    page.data->titles = {"Changed"};
    EXPECT_EQ(detail_of(check_page(page, {}), "javascript.title_updated_by_js"), text + " -> Changed");
  }
  // Tags in comments and scripts are not the served page's: a commented-out
  // staging title, robots tag or canonical changes nothing.
  auto commented = rendered(
      "<!-- <title>Staging</title><meta name=robots content=noindex>"
      "<link rel=canonical href=https://staging.test/> --><title>Live</title>"
      "<link rel=canonical href=https://example.com/page><script>var t = '<h1>Templated</h1>';</script>"
      "<h1>Live</h1>",
      "<!-- <link rel=canonical href=https://staging.test/> --><title>Live</title><h1>Live</h1>");
  commented.data->titles = {"Live"};
  commented.data->h1 = {"Live"};
  commented.data->canonicals = {"https://example.com/page"};
  EXPECT_EQ(ids_with_prefix(check_page(commented, {}), "javascript."), std::vector<std::string>{});
  // What the rendered page lacks is no finding.
  auto removed = rendered("<title>Raw</title><h1>Raw</h1><meta name=description content=Raw>");
  EXPECT_TRUE(ids_with_prefix(check_page(removed, {}), "javascript.").empty());
}

TEST(JavascriptRules, ComparisonsNeedBothVersions) {
  auto p = testing::html_page();
  p.fetch.body = "<p>x</p>";
  p.data->titles = {"Rendered"};
  EXPECT_TRUE(ids_with_prefix(check_page(p, {}), "javascript.").empty());  // not rendered
  auto no_body = rendered("");
  no_body.data->titles = {"Rendered"};
  EXPECT_TRUE(ids_with_prefix(check_page(no_body, {}), "javascript.").empty());
  auto invalid = rendered("<title>caf\xE9</title>");
  invalid.data->titles = {"caf\xEF\xBF\xBD"};
  EXPECT_TRUE(ids_with_prefix(check_page(invalid, {}), "javascript.").empty());
}

}  // namespace
}  // namespace brinvalk::analysis::rules
