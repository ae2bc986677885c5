/*
 * Pins the small functions that turn crawl records into the text of export columns, file names and
 * sheet names. The page tests start from a record built by the fixture helpers, then change one
 * field at a time and ask again, so the order of the statements matters: later expectations rely
 * on what earlier lines left in the record. The other tests are tables of input and wanted output.
 * Many cases fix what happens on empty, malformed or repeated input, since that is where these
 * functions differ from one another.
 */
#include <gtest/gtest.h>

#include "brinvalk/export/bulk.hpp"
#include "brinvalk/export/names.hpp"
#include "brinvalk/export/tabs.hpp"
#include "brinvalk/export/util.hpp"
#include "crawl_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace fixture;

TEST(ExportUtil, StatusTexts) {
  // An unknown code gives no phrase at all here, whereas status_label gives an empty string for
  // it.
  EXPECT_EQ(util::reason_phrase(299), std::nullopt);
  EXPECT_EQ(util::reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(util::status_label(0), "No Response");
  EXPECT_EQ(util::status_label(299), "");
  // The class label falls back to "5xx" for codes outside the usual range, below it (42) as well
  // as above it (600).
  EXPECT_EQ(util::status_class_label(600), "5xx");
  EXPECT_EQ(util::status_class_label(42), "5xx");

  auto p = redirected("https://s.test/r", 301, "/x");
  EXPECT_EQ(util::first_response_status(p), 301);
  EXPECT_EQ(util::page_status_text(p), "Moved Permanently");

  auto odd = resource("https://s.test/o", 299, core::ResourceType::Html);
  // 299 has no standard phrase, so the text the server sent is what is left to show.
  odd.fetch.status_text = "Weird";
  EXPECT_EQ(util::page_status_text(odd), "Weird");
  // The same record climbs through the order of precedence. Status 0 alone reads "No Response"; an
  // error message replaces that; an error kind with an empty message falls back to the text of its
  // kind; and a robots.txt block wins although the timeout is still set.
  auto failed = resource("https://s.test/f", 0, core::ResourceType::Html);
  EXPECT_EQ(util::page_status_text(failed), "No Response");
  failed.fetch.error = {core::FetchErrorKind::Other, "socket exploded"};
  EXPECT_EQ(util::page_status_text(failed), "socket exploded");
  failed.fetch.error = {core::FetchErrorKind::Timeout, ""};
  EXPECT_EQ(util::page_status_text(failed), "Connection Timeout");
  failed.blocked_by_robots = true;
  EXPECT_EQ(util::page_status_text(failed), "Blocked by robots.txt");
}

TEST(ExportUtil, UrlsHeadersAndTargets) {
  // The first argument is the base, the second the reference. A full reference works even with an
  // unusable base, and its space is encoded as %20; a relative one has nothing to resolve against
  // and gives no value.
  EXPECT_EQ(util::absolute_url("not a url", "https://x.test/a b"), "https://x.test/a%20b");
  EXPECT_EQ(util::absolute_url("not a url", "/rel"), std::nullopt);
  EXPECT_EQ(util::absolute_url("https://x.test/d/p", "  "), std::nullopt);
  // Spaces around the reference are trimmed first. Then "../q" leaves the folder /d/ of the base
  // and ends at /q.
  EXPECT_EQ(util::absolute_url("https://x.test/d/p", " ../q "), "https://x.test/q");
  EXPECT_EQ(util::url_host("https://EXAMPLE.com/x"), "example.com");
  EXPECT_EQ(util::url_host("example.com/x"), std::nullopt);
  EXPECT_EQ(util::url_path("https://x.test/a/b?q#f"), "/a/b");
  // An unparsable URL has an empty path but no host value, so callers of url_host must handle the
  // absent case.
  EXPECT_EQ(util::url_path("::"), "");

  auto p = page("https://s.test/d/page");
  p.fetch.content_type = "Text/HTML; charset=UTF-8";
  EXPECT_EQ(util::content_type(p), "text/html");
  p.fetch.content_type.reset();
  EXPECT_EQ(util::content_type(p), "");

  auto r = resource("https://s.test/d/old", 302, core::ResourceType::Html);
  // Header names match without regard to case and the first match wins, so "/next" is the target
  // and "/ignored" is not, though header_values returns both. The relative target is resolved
  // against the page's own URL.
  r.fetch.headers = {{"Server", "x"}, {"LOCATION", "/next"}, {"location", "/ignored"}};
  ASSERT_EQ(util::redirect_hops(r).size(), 1u);
  EXPECT_EQ(util::redirect_target(r), "https://s.test/next");
  EXPECT_EQ(util::header_value(r, "location"), "/next");
  EXPECT_EQ(util::header_values(r.fetch.headers, "Location").size(), 2u);

  for (auto [content, target] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"5;URL='/a'", "https://s.test/a"},
           {"0; url = \"b\"", "https://s.test/d/b"},
           {"5", std::nullopt},
           {"5; url /a", std::nullopt},
           // As the parser stores it: the resolved target, or the page itself for a delay alone.
           {"https://s.test/x?url=/y", "https://s.test/x?url=/y"},
           {"https://s.test/d/page#top", std::nullopt}}) {
    p.data->meta_refresh = content;
    EXPECT_EQ(util::meta_refresh_target(p), target) << content;
  }
}

TEST(ExportUtil, CanonicalElsewhereIsTheOneSearchEnginesHonour) {
  auto p = page("https://s.test/d/page");
  p.data->canonicals = {"https://s.test/other", "https://s.test/d/page"};
  EXPECT_EQ(util::canonical_elsewhere(p, p.url), "https://s.test/other");
  // The number is an index into `canonicals`. With entry 0 ignored, the page's reference to itself
  // is what remains, so nothing points elsewhere.
  p.data->canonicals_outside_head = {0};  // placed in the body: ignored
  EXPECT_EQ(util::canonical_elsewhere(p, p.url), std::nullopt);
  // The ignored index 0 is still set from above, so the sole canonical left is ignored too.
  p.data->canonicals = {"https://s.test/other"};
  EXPECT_EQ(util::canonical_elsewhere(p, p.url), std::nullopt);
}

TEST(ExportUtil, SetCookie) {
  // Attribute names match in any case and the last one given wins: "PATH=/x" overrides "Path=/".
  // Both leading dots of the domain are dropped. The two flags at the end of ParsedCookie are
  // Secure and then HttpOnly.
  auto c = util::parse_set_cookie("lang=en; Path=/; Secure; HttpOnly; SameSite=Lax; PATH=/x; Domain=..ex.test");
  EXPECT_EQ(c, (util::ParsedCookie{"lang", "en", "ex.test", "/x", "", "", "Lax", true, true}));
  EXPECT_EQ(util::parse_set_cookie("flag; Secure"), (util::ParsedCookie{"flag", "", "", "", "", "", "", true, false}));
  // The date holds a comma and spaces, and must come through whole because attributes are
  // separated by semicolons.
  EXPECT_EQ(util::parse_set_cookie(" id = 7 ; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT").expires,
            "Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_EQ(util::parse_set_cookie(""), util::ParsedCookie{});
}

TEST(ExportUtil, PageFileNames) {
  // A name is the cleaned URL without its scheme, a dash, eight hex digits and the extension. When
  // nothing is left after the scheme, "page" stands in.
  EXPECT_EQ(util::page_file_name("https://", "html").substr(0, 5), "page-");
  EXPECT_EQ(util::page_file_name("https://A/b c?d=1", "md").substr(0, 10), "A_b_c_d_1-");
  std::string long_a = "https://s.test/" + std::string(120, 'a');
  std::string long_b = long_a + "b";
  auto a = util::page_file_name(long_a, "txt");
  auto b = util::page_file_name(long_b, "txt");
  // The cleaned part is cut at 100 characters, then come the dash, 8 hex digits and ".txt", 113 in
  // all. Both URLs share their first 100 characters, so the hash alone keeps the two names apart;
  // it must therefore be taken from the full URL, not from the cut text.
  EXPECT_EQ(a.size(), 100 + 1 + 8 + 4);
  EXPECT_NE(a, b);
  // FNV-1a of the empty text is cbf29ce484222325: low half 84222325.
  EXPECT_EQ(util::page_file_name("", "png"), "page-84222325.png");
}

TEST(ExportUtil, ConsoleErrorsAndPageLinkFacts) {
  EXPECT_EQ(columns::count_console_errors({"  ERROR: x", "[error] y", "[warning] z", "[warning] Uncaught q",
                                           "Uncaught TypeError", "log: an error", "exceptional", "", "err",
                                           "[exception] TypeError: x (https://s.test/:1:2)"}),
            6u);
  std::vector<core::Link> links = {make_link("https://s.test/", "http://cdn.test/a.js", core::LinkKind::Js),
                                   make_link("https://s.test/", "http://cdn.test/a.css", core::LinkKind::Css),
                                   make_link("https://s.test/", "http://cdn.test/i.png", core::LinkKind::Image),
                                   make_link("https://s.test/", "http://other.test/"),
                                   make_link("https://s.test/", "http://other.test/c", core::LinkKind::Canonical),
                                   make_link("https://s.test/", "HTTP://cdn.test/b.js", core::LinkKind::Js),
                                   make_link("https://s.test/", "https://cdn.test/c.js", core::LinkKind::Js),
                                   make_link("https://s.test/", "https://s.test/2", core::LinkKind::Next),
                                   make_link("https://s.test/", "https://s.test/3", core::LinkKind::Next),
                                   make_link("https://s.test/", "https://m.s.test/", core::LinkKind::MobileAlt)};
  auto facts = util::page_link_facts(links);
  // Plain http in the target is not enough to count: six of the ten links have it, in either
  // letter case, but the total is 3.
  EXPECT_EQ(facts.insecure_resources, 3u);
  EXPECT_EQ(facts.next, "https://s.test/2");  // the first of its kind
  // No link of that kind is in the list, which leaves the field without a value.
  EXPECT_EQ(facts.prev, std::nullopt);
  EXPECT_EQ(facts.mobile_alt, "https://m.s.test/");
  EXPECT_EQ(util::page_link_facts({}).insecure_resources, 0u);
}

// Each case carries a pointer to the function under test, so one table compares the four cleaners.
// The first three replace a character they refuse with "_", while strip_xml_invalid_chars removes
// it and leaves no gap.
TEST(NameCleaning, CharacterRules) {
  struct Case {
    std::string (*op)(std::string_view);
    std::string in, out;
  };
  const Case cases[] = {
      {sanitize_file_name, "", ""},
      {sanitize_file_name, "a b/c?d_e-f.g", "a_b_c_d_e-f.g"},
      {sanitize_file_name, "Caf\u00e9 Men\u00fc 2", "Caf\u00e9_Men\u00fc_2"},
      {sanitize_file_name, "x\u00b2\u20ac", "x\u00b2_"},  // a number stays, a currency sign goes
      {sanitize_file_name, "\u00aa\u03b1\u0436\u4e2d\u30ab", "\u00aa\u03b1\u0436\u4e2d\u30ab"},
      {sanitize_file_name, "..", ".."},
      {sanitize_file_name, "\U0001F600\t", "__"},  // one "_" per character, whatever its length
      {sanitize_ascii_file_name, "", ""},
      {sanitize_ascii_file_name, "Caf\u00e9/Men\u00fc", "Caf__Men_"},
      {sanitize_ascii_file_name, "a_b", "a_b"},
      {sheet_name_chars, "", ""},
      {sheet_name_chars, "Q1/Q2: [notes]", "Q1_Q2_ _notes_"},
      {sheet_name_chars, "a\tb\u0085c*?\\", "a_b_c___"},
      {sheet_name_chars, "O'Brien \u00e9t\u00e9", "O'Brien \u00e9t\u00e9"},
      {strip_xml_invalid_chars, "", ""},
      {strip_xml_invalid_chars, "a\x01\t\uffff\u0085\x0b\r\n\ufffe", "a\t\u0085\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(c.in), c.out) << c.in;

  // Counts code points, not bytes: two characters of this text take three bytes, and a cut never
  // lands inside a UTF-8 sequence. A limit beyond the end returns the whole text.
  EXPECT_EQ(take_chars("h\u00e9llo", 2), "h\u00e9");
  EXPECT_EQ(take_chars("h\u00e9llo", 0), "");
  EXPECT_EQ(take_chars("h\u00e9llo", 9), "h\u00e9llo");
  EXPECT_EQ(take_chars("e\u0301x", 1), "e");  // a combining accent is a character of its own
  EXPECT_EQ(take_chars("", 3), "");
}

TEST(ExportUtil, SocialColumnsReadThePagesOwnTags) {
  // Image and video sub-properties often stand before og:url, og:type and
  // og:title; they describe the image or video, not the page.
  const std::vector<std::pair<std::string, std::string>> og = {
      {"og:image", "https://s.test/a.jpg"}, {"og:image:url", "https://s.test/a.jpg"},
      {"og:image:type", "image/jpeg"},      {"og:video:title", "Clip"},
      {"OG:Title", "Page title"},           {"og:url", "https://s.test/p"},
      {"og:type", "article"}};
  const std::vector<std::pair<std::string, std::string>> twitter = {{"twitter:image:alt", "Alt"},
                                                                     {"twitter:image", "https://s.test/t.jpg"}};
  // `name` is given without its "og:" or "twitter:" prefix and must match all of the rest, in any
  // letter case. So "type" finds "article" and not "image/jpeg", and "alt" finds nothing, because
  // it occurs only below twitter:image. `entries` is a pointer because a page may have no such
  // tags; null then gives an empty cell, just like an absent name.
  const struct {
    const std::vector<std::pair<std::string, std::string>>* entries;
    std::string_view name;
    exports::Cell want;
  } cases[] = {
      {&og, "url", std::string("https://s.test/p")}, {&og, "type", std::string("article")},
      {&og, "title", std::string("Page title")},      {&og, "image", std::string("https://s.test/a.jpg")},
      {&og, "description", std::monostate{}},         {&twitter, "image", std::string("https://s.test/t.jpg")},
      {&twitter, "alt", std::monostate{}},            {nullptr, "title", std::monostate{}},
  };
  for (const auto& c : cases) EXPECT_EQ(columns::meta_property_value(c.entries, c.name), c.want) << c.name;
}
