/*
 * Feeds small and large documents to the sitemap reader and checks the entries, or the error, that
 * come out. Plain and gzip bytes enter through `parse_sitemap_xml`, which fails if a document
 * breaks before its first complete entry and keeps the entries so far if it breaks later.
 * `SitemapRuns` is held against that function: opened on the same bytes and bound, then drained
 * with `next` until a run is empty. Other tests cover sitemap lines in robots.txt and the origin
 * of a URL.
 */
#include <gtest/gtest.h>

#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/testkit/http_server.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler::sitemap;

namespace {

std::vector<std::string> locs(const SitemapDoc& doc) {
  std::vector<std::string> out;
  for (const auto& e : doc.entries) out.push_back(e.loc);
  return out;
}

constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:image="http://www.google.com/schemas/sitemap-image/1.1">)";

}  // namespace

TEST(SitemapXml, UrlSetEntriesAndFields) {
  std::string xml = std::string(kHead) + R"(
  <!-- a comment with <url><loc>nope</loc></url> -->
  <url><loc>
     s.test/a
  </loc><lastmod>2024-01-02</lastmod><changefreq>daily</changefreq><priority>0.8</priority></url>
  <url><lastmod>2024-01-03</lastmod></url>
  <url><loc><![CDATA[s.test/?a=1&b=2]]></loc><priority>high</priority>
    <image:image><image:loc>s.test/img.png</image:loc></image:image></url>
  <url><loc>s.test/?a=1&amp;b=2&#x21;&#33;&bogus;&#0;</loc><priority></priority><loc/></url>
  <url><loc>s.test/raw?a=1&b=2</loc></url>
</urlset>)";
  // Of the six url elements above, the one inside the comment and the one without a loc give no
  // entry, and the image's loc is not taken for one. In the third entry the two character
  // references become "!!", the unknown entity and character 0 vanish, and the later empty loc
  // does not replace the value.
  auto doc = parse_sitemap_xml(xml);
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->kind, SitemapKind::UrlSet);
  EXPECT_EQ(locs(*doc), (std::vector<std::string>{"s.test/a", "s.test/?a=1&b=2", "s.test/?a=1&b=2!!",
                                                  "s.test/raw?a=1&b=2"}));
  const auto& first = doc->entries[0];
  EXPECT_EQ(first.lastmod, "2024-01-02");
  EXPECT_EQ(first.changefreq, "daily");
  EXPECT_EQ(first.priority, 0.8);
  // Neither the word "high" nor an empty element is a number, so the priority stays unset instead
  // of becoming 0.
  EXPECT_EQ(doc->entries[1].priority, std::nullopt);
  EXPECT_EQ(doc->entries[2].priority, std::nullopt);
}

TEST(SitemapXml, Errors) {
  struct Case {
    std::string xml;
    std::string error_prefix;  // empty: parses
    std::vector<std::string> locs;
  };
  // A root with a namespace prefix is refused like a foreign one. A break is an error only if no
  // url element was complete before it: the fourth and fifth cases keep "ok", the third and sixth
  // have nothing to keep. The entity declared in the DOCTYPE is not expanded, so "a&e;b" reads as
  // "ab". The last text is 32 bytes, a NUL and 36 more, 69 in all; the length is passed because a
  // plain C string would end at the NUL.
  const std::vector<Case> cases = {
      {R"(<sm:urlset xmlns:sm="x"><sm:url><sm:loc>s.test/a</sm:loc></sm:url></sm:urlset>)",
       "parse: not a sitemap (no <urlset>/<sitemapindex>)", {}},
      {R"(<rss><channel><item><link>s.test/a</link></item></channel></rss>)",
       "parse: not a sitemap (no <urlset>/<sitemapindex>)", {}},
      {R"(<urlset><url><loc>x</url></urlset>)", "parse: sitemap xml: ", {}},
      {R"(<urlset><url><loc>ok</loc></url><url><loc>x</url></urlset>)", "", {"ok"}},
      {R"(<urlset><url><loc>ok</loc></url><url><loc>cut)", "", {"ok"}},
      {R"(<urlset><url><loc>cut)", "parse: sitemap xml: ", {}},
      {R"(<!DOCTYPE urlset [<!ENTITY e "boom">]><urlset><url><loc>a&e;b</loc></url></urlset>)", "", {"ab"}},
      {"", "parse: not a sitemap (no <urlset>/<sitemapindex>)", {}},
      // A loc longer than any URL of use is left out; a NUL ends the document.
      {"<urlset><url><loc>" + std::string(kMaxFieldBytes + 1, 'a') + "</loc></url><url><loc>b</loc></url></urlset>",
       "", {"b"}},
      {std::string("<urlset><url><loc>ok</loc></url>\0<url><loc>after</loc></url></urlset>", 69), "", {"ok"}},
  };
  for (const auto& c : cases) {
    auto doc = parse_sitemap_xml(c.xml);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(doc) << c.xml << ": " << doc.error().display();
      EXPECT_EQ(locs(*doc), c.locs) << c.xml;
    } else {
      ASSERT_FALSE(doc) << c.xml;
      EXPECT_EQ(doc.error().kind, core::ErrorKind::Parse);
      EXPECT_TRUE(doc.error().display().starts_with(c.error_prefix)) << c.xml << ": " << doc.error().display();
    }
  }
}

TEST(SitemapXml, GzipIndexAndBrokenGzip) {
  std::string xml = R"(<?xml version="1.0"?><sitemapindex><sitemap><loc>s.test/s1.xml</loc>
    <lastmod>2024-05-01</lastmod></sitemap><sitemap><loc> s.test/s2.xml </loc></sitemap></sitemapindex>)";
  std::string gz = testkit::encode_body(xml, testkit::Encoding::Gzip);
  // No flag says that these bytes are gzip: the parser has to tell from the bytes themselves.
  auto doc = parse_sitemap_xml(gz);
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->kind, SitemapKind::SitemapIndex);
  EXPECT_EQ(locs(*doc), (std::vector<std::string>{"s.test/s1.xml", "s.test/s2.xml"}));

  // A gzip stream that stops halfway is an error for the whole document, unlike the cut at the cap
  // further down.
  std::string broken = gz.substr(0, gz.size() / 2);
  auto bad = parse_sitemap_xml(broken);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("parse: gzip: ")) << bad.error().display();

  // Past the inflation cap the entries before the cut are kept, and the
  // cut is named rather than the unclosed document it leaves.
  const std::string set = std::string(kHead) + "<url><loc>s.test/a</loc></url>" + std::string(4000, ' ') +
                          "<url><loc>s.test/b</loc></url></urlset>";
  // 2000 falls into the 4000 blanks between the two entries, so the first is complete and the
  // second is never reached.
  auto cut = parse_sitemap_xml(testkit::encode_body(set, testkit::Encoding::Gzip), 2000);
  ASSERT_TRUE(cut) << cut.error().display();
  EXPECT_EQ(locs(*cut), (std::vector<std::string>{"s.test/a"}));
  EXPECT_EQ(cut->broken, "inflated past 2000 bytes, cut there");
  auto whole = parse_sitemap_xml(testkit::encode_body(set, testkit::Encoding::Gzip));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->entries.size(), 2u);
  EXPECT_FALSE(whole->broken);

  // One or two bytes of magic are not gzip.
  EXPECT_EQ(maybe_gunzip("\x1F\x8B").value(), "\x1F\x8B");
  EXPECT_EQ(maybe_gunzip("").value(), "");
}

// Scheme and host come out in lower case, port 443 goes because it is the https default while 8080
// stays, and user info, path, query and fragment are dropped. Without a scheme and host there is
// no origin.
TEST(SitemapXml, OriginOf) {
  EXPECT_EQ(origin_of("HTTPS://WWW.Site.TEST:443/a/b?q=1#f"), "https://www.site.test");
  EXPECT_EQ(origin_of("http://site.test:8080/x"), "http://site.test:8080");
  EXPECT_EQ(origin_of("http://user:pw@site.test/x"), "http://site.test");
  EXPECT_EQ(origin_of("data:text/plain,x"), std::nullopt);
  EXPECT_EQ(origin_of("/relative"), std::nullopt);
}

TEST(RobotsSitemaps, LineValuesInFileOrder) {
  using V = std::vector<std::string>;
  struct Case {
    std::string robots;
    V values;
  };
  // The name matches in either case and with blanks around it, but it has to be the line's whole
  // field name: inside a value or as the end of "NoSitemap" it does not count. An empty value adds
  // nothing. The last case has white space outside ASCII, which is skipped and ends a value too.
  const std::vector<Case> cases = {
      {"Sitemap: s.test/a.xml\n  sitemap:s.test/b.xml\n# Sitemap: s.test/c.xml\n", {"s.test/a.xml", "s.test/b.xml"}},
      // The value runs to the next white space: a "#" is part of it, what
      // follows a blank is not.
      {"SITEMAP : http://s.test/x.xml#part more\r\n", {"http://s.test/x.xml#part"}},
      {"User-agent: *\nDisallow: /\nSitemap:\t/one.xml\nSitemap:\n", {"/one.xml"}},
      {"Allow: /sitemap: no\nNoSitemap: /n.xml\n", {}},
      // A file saved with a byte order mark still names its first-line sitemap.
      {"\xEF\xBB\xBFSitemap: /first.xml\r\nSitemap: /second.xml\r\n", {"/first.xml", "/second.xml"}},
      // Old Mac line ends: the Sitemap lines after the first still count.
      {"User-agent: *\rDisallow: /p\rSitemap: /cr1.xml\rSitemap: /cr2.xml\r", {"/cr1.xml", "/cr2.xml"}},
      {"\xC2\xA0Sitemap:\xE3\x80\x80/wide.xml\xC2\xA0tail", {"/wide.xml"}},
  };
  for (const auto& c : cases) EXPECT_EQ(robots_sitemap_urls(c.robots), c.values) << c.robots;

  // Read whole, past any cap on the rules a robots.txt is read for.
  std::string big = "User-agent: *\n";
  while (big.size() < 600 * 1024) big += "Disallow: /private/page-with-a-long-name\n";
  // The rules come to at least 614400 bytes (600 * 1024), with the only sitemap line after them.
  EXPECT_EQ(robots_sitemap_urls(big + "Sitemap: /late.xml\n"), V{"/late.xml"});
}

// Taken in runs, a sitemap gives what parse_sitemap_xml gives: small ones
// and those past the size read twice, plain and gzip, whole, broken after
// their first entries, cut at the inflation bound, or unreadable.
TEST(SitemapXml, RunsGiveWhatTheWholeReadGives) {
  std::string big = kHead;
  // Grows by size, not by count, to at least 1000 bytes over the large size. `big` stays unclosed
  // so that the broken case can add to it.
  for (int i = 0; big.size() < kLargeSitemapBytes + 1000; ++i)
    big += "<url><loc>s.test/p/" + std::to_string(i) + "</loc><lastmod>2026-01-02</lastmod><priority>0." +
           std::to_string(i % 10) + "</priority></url>\n";
  const std::string whole = big + "</urlset>";
  const std::string index = "<sitemapindex><sitemap><loc>s.test/a.xml</loc></sitemap></sitemapindex>";
  struct Case {
    std::string name, bytes;
    std::size_t max_inflated = kMaxInflatedBytes;
  };
  // In "large cut" the bound is 500 bytes over the large size and the document at least 1000 over,
  // so it is cut while the rest still counts as large. In "large unreadable" the break comes
  // before any complete entry; the blanks only bring it to size.
  const std::vector<Case> cases = {
      {"large", whole},
      {"large gzip", testkit::encode_body(whole, testkit::Encoding::Gzip)},
      {"large broken", big + "<url><loc>s.test/x</url></urlset>"},
      {"large cut", testkit::encode_body(whole, testkit::Encoding::Gzip), kLargeSitemapBytes + 500},
      {"large unreadable", std::string(kHead) + "<url><loc>s.test/x</url>" + std::string(kLargeSitemapBytes, ' ')},
      {"large not a sitemap", "<rss>" + std::string(kLargeSitemapBytes, ' ') + "</rss>"},
      {"small index", index},
      {"small broken", std::string(kHead) + "<url><loc>s.test/a</loc></url><url><loc>s.test/b</url>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse_sitemap_xml(c.bytes, c.max_inflated);
    auto runs = SitemapRuns::open(c.bytes, c.max_inflated);
    ASSERT_EQ(doc.has_value(), runs.has_value());
    if (!doc) {
      EXPECT_EQ(runs.error().display(), doc.error().display());
      continue;
    }
    EXPECT_EQ((*runs)->kind(), doc->kind);
    EXPECT_EQ((*runs)->entries(), doc->entries.size());
    EXPECT_EQ((*runs)->broken(), doc->broken);
    std::vector<SitemapEntry> taken;
    // An empty run is the end signal, so the loop relies on `next` returning one when all entries
    // are handed out. 5000 is the upper bound of a run, not its exact size.
    for (auto run = (*runs)->next(5000); !run.empty(); run = (*runs)->next(5000)) {
      EXPECT_LE(run.size(), 5000u);
      taken.insert(taken.end(), run.begin(), run.end());
    }
    EXPECT_TRUE(taken == doc->entries);
  }
}
