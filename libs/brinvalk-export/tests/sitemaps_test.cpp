/*
 * Checks the sitemap export, from single page rules up to files that an outside crawler reads.
 * Pages come from a generator or from a small stored crawl, go through export_sitemaps into a
 * temporary folder, and the returned paths are read back as text and searched for tags. That list
 * of paths holds the url files in order and, once the pages are split, the index at its end, so
 * the tests pick files by position. Other tests call the rule and format functions directly with
 * one hand-made record. The xmllint and wget2 programs must be on the PATH, or the tests that run
 * them fail.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/store/seams.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "crawl_fixture.hpp"
#include "unused_reads.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::exports;
namespace fs = std::filesystem;

// Counts matches that do not overlap, as each search resumes behind the last hit. The needle must
// not be empty: an empty one would be found at the same place for ever.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string gunzip(const std::string& bytes) {
  z_stream zs{};
  // 15 is the largest window and the added 16 makes zlib expect a gzip header and trailer, so a
  // bare zlib stream fails here.
  inflateInit2(&zs, 15 + 16);
  // The whole output must fit in one call, so the buffer is a guess at the ratio: 100 packed bytes
  // get room for 3024. A text that packs better than that does not reach Z_STREAM_END and fails
  // the expectation below.
  std::string out(bytes.size() * 20 + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused zero bytes, which would otherwise count as part of the text.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

bool well_formed(const fs::path& file) {
  // Only the exit status matters, so xmllint's messages are dropped. A missing xmllint also gives
  // a non-zero status and reads as malformed. The path stands in single quotes and so must not
  // contain one.
  std::string cmd = "xmllint --noout '" + file.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Pages made on the fly: a crawl of any size without a crawl file.
class GeneratedPages final : public test::UnusedReads {
 public:
  GeneratedPages(std::size_t count, std::function<core::PageRecord(std::size_t)> make)
      : count_(count), make_(std::move(make)) {}
  // Builds each record when it is visited and keeps none, so 120000 pages cost no memory up front.
  // A visitor returning false ends the walk, which still counts as success. Every new walk calls
  // make_ again from 0, so make_ should give the same record for the same index.
  core::Status for_each_page_record(const store::Visitor<core::PageRecord>& visit) override {
    for (std::size_t i = 0; i < count_; ++i)
      if (!visit(make_(i))) break;
    return {};
  }
  // The pages link nowhere.
  core::Status all_links(const store::Visitor<core::Link>&) override { return {}; }

 private:
  std::size_t count_;
  // Some tests pass a lambda that refers to their local variables; those must outlive this object.
  std::function<core::PageRecord(std::size_t)> make_;
};

// Takes dates out of play for tests about splitting, naming or selection, leaving the other
// options at their defaults.
core::SitemapOptions no_lastmod() {
  core::SitemapOptions o;
  o.lastmod = core::NoRule{};
  return o;
}

TEST(Sitemaps, SplitsAHundredAndTwentyThousandPages) {
  GeneratedPages pages(120000, [](std::size_t i) { return fixture::page("https://s.test/p/" + std::to_string(i)); });
  TempDir out;
  auto written = export_sitemaps(pages, no_lastmod(), out.path());
  ASSERT_TRUE(written) << written.error().display();
  // Three url files and the index.
  ASSERT_EQ(written->size(), 4u);
  EXPECT_EQ((*written)[0], out.file("sitemap-1.xml"));
  EXPECT_EQ((*written)[3], out.file("sitemap_index.xml"));
  // The default limit is 49999 urls a file: two full files take 99998 pages, and the remaining
  // 20002 go into the third.
  const std::size_t want[] = {49999, 49999, 20002};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(count_of(read_file((*written)[i]), "<url>"), want[i]);
    EXPECT_TRUE(well_formed((*written)[i]));
  }
  std::string index = read_file((*written)[3]);
  EXPECT_TRUE(well_formed((*written)[3]));
  EXPECT_EQ(count_of(index, "<sitemap>"), 3u);
  // With no base_url set, the index places its files at the root of the pages' own site.
  EXPECT_NE(index.find("<loc>https://s.test/sitemap-3.xml</loc>"), std::string::npos);
}

TEST(Sitemaps, GzipSplitAndSingleFile) {
  GeneratedPages pages(5, [](std::size_t i) { return fixture::page("https://s.test:8443/p?a=1&b=" + std::to_string(i)); });
  TempDir out;
  auto options = no_lastmod();
  options.gzip = true;
  // Five pages at two a file make files of 2, 2 and 1, plus the index.
  options.max_urls_per_file = 2;
  // The run of slashes at the end must shrink to one before the file name is joined on.
  options.base_url = "https://cdn.test/maps///";
  auto written = export_sitemaps(pages, options, out.path());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 4u);
  EXPECT_EQ((*written)[0].filename(), "sitemap-1.xml.gz");
  std::string first = gunzip(read_file((*written)[0]));
  EXPECT_NE(first.find("<loc>https://s.test:8443/p?a=1&amp;b=0</loc>"), std::string::npos) << first;
  // Read without gunzip: the gzip option packs the url files, while the index stays plain XML.
  std::string index = read_file((*written)[3]);
  EXPECT_NE(index.find("<loc>https://cdn.test/maps/sitemap-1.xml.gz</loc>"), std::string::npos) << index;

  // The index's locations are URLs like the pages': ASCII, host in punycode.
  options.base_url = "https://k\u00e4rte.test/\u00fc ber/";
  TempDir idn;
  written = export_sitemaps(pages, options, idn.path());
  ASSERT_TRUE(written);
  index = read_file(written->back());
  // The two parts of the base are encoded differently: the host's ä turns into punycode, while in
  // the path ü becomes its UTF-8 bytes %C3%BC and the blank %20.
  EXPECT_NE(index.find("<loc>https://xn--krte-loa.test/%C3%BC%20ber/sitemap-1.xml.gz</loc>"), std::string::npos)
      << index;

  // All five pages now fit in one file, so there is no index and the name carries no number.
  options.max_urls_per_file = 49999;
  options.base_url.reset();
  TempDir single;
  written = export_sitemaps(pages, options, single.path());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 1u);
  EXPECT_EQ((*written)[0].filename(), "sitemap.xml.gz");
  EXPECT_EQ(count_of(gunzip(read_file((*written)[0])), "<url>"), 5u);
}

TEST(Sitemaps, RefusesBadStemsPatternsAndLimits) {
  GeneratedPages pages(1, [](std::size_t) { return fixture::page("https://s.test/"); });
  TempDir out;
  // The stem becomes part of a file name, so both kinds of slash and the parent folder are refused
  // before they can lead out of the output folder.
  for (const char* stem : {"../evil", "a/b", "a\\b", ".."}) {
    auto options = no_lastmod();
    options.file_stem = stem;
    auto r = export_sitemaps(pages, options, out.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("config: invalid sitemap file name '") + stem + "'");
  }
  auto options = no_lastmod();
  options.include_patterns = {"ok", "(unclosed"};
  auto r = export_sitemaps(pages, options, out.path());
  ASSERT_FALSE(r);
  // rfind from position 0 is a starts-with test. It pins which of the two patterns is blamed and
  // leaves the reason after the colon open.
  EXPECT_EQ(r.error().display().rfind("config: invalid sitemap pattern '(unclosed': ", 0), 0u);
  // Each case starts from fresh options, or the previous bad setting could be the one reported.
  options = no_lastmod();
  options.max_urls_per_file = 0;
  EXPECT_EQ(export_sitemaps(pages, options, out.path()).error().display(), "config: max_urls_per_file must be > 0");
  options = no_lastmod();
  // Unlike a zero url limit, this is reported through the entry that does not fit, not through the
  // option's name.
  options.max_bytes_per_file = 0;
  EXPECT_NE(export_sitemaps(pages, options, out.path()).error().display().find("a single sitemap entry ("),
            std::string::npos);
  // Holds for all the refusals above: none leaves a file behind, not even an empty one.
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_FALSE(sitemap_pattern_error("a.*b"));
  // Look-ahead is valid in some regex dialects but not in this one, so it is reported as an error.
  EXPECT_TRUE(sitemap_pattern_error("(?=x)"));
}

TEST(Sitemaps, PageRules) {
  SitemapPatterns none;
  core::SitemapOptions o;
  // Refers to o rather than copying it, so each change to o below applies to the calls after it.
  // That is why include_noindex is set back before the canonical cases.
  auto listed = [&](const core::PageRecord& p) { return sitemap_includes_page(p, o, none); };
  auto p = fixture::page("https://s.test/a");
  EXPECT_TRUE(listed(p));
  auto robots = p;
  robots.data->directives.noindex = true;
  EXPECT_FALSE(listed(robots));
  // A parsed page's directives decide, its headers having been read into them
  // with their agent scopes.
  robots.data->directives.noindex = false;
  robots.fetch.headers = {{"X-Robots-Tag", "bingbot: noindex"}};
  EXPECT_TRUE(listed(robots));
  // Without parsed data the headers themselves are read.
  robots.data.reset();
  // Directive names match in any case and within a comma-separated list.
  robots.fetch.headers = {{"X-Robots-Tag", "NOINDEX, nofollow"}};
  EXPECT_FALSE(listed(robots));
  // A directive must match as a whole word, not as a prefix.
  robots.fetch.headers = {{"X-Robots-Tag", "noindexed"}};
  EXPECT_TRUE(listed(robots));
  // ... with the agent scopes the crawl read them with (a PDF that only
  // another crawler may not index stayed indexable in the crawl).
  robots.fetch.headers = {{"X-Robots-Tag", "bingbot: noindex"}};
  EXPECT_TRUE(listed(robots));
  // "none" implies noindex, and a googlebot scope counts here where the bingbot one did not.
  robots.fetch.headers = {{"X-Robots-Tag", "googlebot: none"}};
  EXPECT_FALSE(listed(robots));
  // The crawl's own robots user agent was told noindex: its reason says so.
  robots.fetch.headers = {{"X-Robots-Tag", "brinvalk: noindex"}};
  robots.indexability = core::Indexability::NonIndexable;
  robots.indexability_reason = "noindex";
  EXPECT_FALSE(listed(robots));
  o.include_noindex = true;
  EXPECT_TRUE(listed(robots));
  o.include_noindex = false;
  auto canon = p;
  // The fragment is ignored in the comparison, so this canonical still names the page itself.
  canon.data->canonicals = {"https://s.test/a#top"};
  EXPECT_TRUE(listed(canon));
  canon.data->canonicals = {"/b"};
  EXPECT_FALSE(listed(canon));
  // Sphinx docs built locally name their file: copy; the page stays indexable.
  canon.data->canonicals = {"file:///usr/share/doc/a.html"};
  EXPECT_TRUE(listed(canon));
  auto paged = p;
  // A Prev link marks a later page of a series. The first page has only a Next link and stays
  // listed.
  paged.data->links = {fixture::make_link(p.url, "https://s.test/0", core::LinkKind::Prev)};
  EXPECT_FALSE(listed(paged));
  paged.data->links[0].kind = core::LinkKind::Next;
  EXPECT_TRUE(listed(paged));
  EXPECT_FALSE(listed(fixture::page("HTTPS://s.test/a")));
  // The prefix is 15 characters long, so the URL has 2049 in all, which is too long to list.
  EXPECT_FALSE(listed(fixture::page("https://s.test/" + std::string(2049 - 15, 'x'))));
  auto moved = fixture::redirected("https://s.test/old", 301, "/new");
  EXPECT_FALSE(listed(moved));
  o.include_non_200 = true;
  EXPECT_TRUE(listed(moved));
}

// A crawled page is stored without its own links: its link rows decide
// whether it is paginated.
TEST(Sitemaps, PaginatedPagesOfAStoredCrawl) {
  fixture::Crawl crawl;
  crawl.add(fixture::page("https://s.test/1")).add(fixture::page("https://s.test/2"));
  crawl.add(std::vector<core::Link>{fixture::make_link("https://s.test/1", "https://s.test/2", core::LinkKind::Next),
                                    fixture::make_link("https://s.test/2", "https://s.test/1", core::LinkKind::Prev)});
  auto& reader = crawl.read();
  auto listed = [&](bool include_paginated) {
    // Each call exports to its own folder, so no file of an earlier run can be read by mistake.
    auto options = no_lastmod();
    options.include_paginated = include_paginated;
    TempDir out;
    auto written = export_sitemaps(reader, options, out.path());
    EXPECT_TRUE(written) << written.error().display();
    // An export may fail or write no file; the empty text then gives counts of zero instead of
    // reading a missing element.
    std::string text = written && !written->empty() ? read_file(written->front()) : "";
    return std::pair(count_of(text, "<url>"), count_of(text, "<loc>https://s.test/2</loc>"));
  };
  // Only page 2 has a Prev link, so it alone drops out.
  EXPECT_EQ(listed(false), std::pair(std::size_t{1}, std::size_t{0}));
  EXPECT_EQ(listed(true), std::pair(std::size_t{2}, std::size_t{1}));
}

TEST(Sitemaps, ImagesLastmodAndRules) {
  auto page = fixture::page("https://s.test/a", 7);
  // 10:00 at +0200 is 08:00 UTC, the time expected below. The second header cannot be parsed and
  // must not spoil the first.
  page.fetch.headers = {{"Last-Modified", "Wed, 01 May 2024 10:00:00 +0200"}, {"last-modified", "garbage"}};
  // Two of the seven survive: /i.png, listed once although given twice, and the CDN image. The
  // data: URL, the foreign host and the two images that answered 404 drop out.
  page.data->images = {{.src = "data:xx"}, {.src = "/i.png"}, {.src = "/i.png"}, {.src = "https://cdn.s.test/c.png"},
                       {.src = "https://else.test/e.png"}, {.src = "/gone.png"}, {.src = "/missing.png"}};
  page.data->hreflang = {{"de", "https://s.test/de/a"}};
  auto img = fixture::resource("https://s.test/gone.png", 404, core::ResourceType::Image);
  // What a server sends for an image it no longer has: its HTML error page.
  auto missing = fixture::resource("https://s.test/missing.png", 404, core::ResourceType::Html);
  // The failed images come after the page that shows them, so the export has to know their status
  // before it can settle the page's entry.
  std::vector<core::PageRecord> records = {page, img, missing};
  GeneratedPages pages(records.size(), [&](std::size_t i) { return records[i]; });
  core::SitemapOptions o;
  o.include_images = true;
  o.hreflang = true;
  o.lastmod_datetime = true;
  // Blanks and capitals in a configured domain do not matter, and the domain covers its
  // subdomains, here cdn.s.test.
  o.image_cdn_domains = {" S.TEST "};
  o.priority = core::ByDepth<float>{1.0f, 0.8f, 0.5f};
  o.changefreq = core::ByLastModified<core::ChangeFreq>{{7, core::ChangeFreq::Daily}, {30, core::ChangeFreq::Weekly}};
  // Fixes "now" so that ages do not depend on the day of the run. From 1 May 08:00 to 4 May 08:00
  // is 3 days, within the 7-day step, hence daily.
  o.reference_time = core::DateTime{*core::parse_instant("2024-05-04T08:00:00Z")};
  TempDir out;
  auto written = export_sitemaps(pages, o, out.path());
  ASSERT_TRUE(written) << written.error().display();
  std::string xml = read_file(out.file("sitemap.xml"));
  EXPECT_TRUE(well_formed(out.file("sitemap.xml")));
  EXPECT_NE(xml.find("<lastmod>2024-05-01T08:00:00+00:00</lastmod>\n    <changefreq>daily</changefreq>\n"
                     "    <priority>0.5</priority>\n"
                     "    <xhtml:link rel=\"alternate\" hreflang=\"de\" href=\"https://s.test/de/a\"/>\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(count_of(xml, "<image:loc>"), 2u);
  EXPECT_NE(xml.find("<image:loc>https://cdn.s.test/c.png</image:loc>"), std::string::npos);
  EXPECT_EQ(xml.find("else.test"), std::string::npos);
  EXPECT_EQ(xml.find("gone.png"), std::string::npos);
  EXPECT_EQ(xml.find("missing.png"), std::string::npos);

  // A Last-Modified date after the reference is 0 days old, not ages away.
  auto future = fixture::page("https://s.test/f");
  // The older date form with a two-digit year: 44 is taken as 2044, whose 6 November is a Sunday
  // as stated.
  future.fetch.headers = {{"Last-Modified", "Sunday, 06-Nov-44 08:49:37 GMT"}};
  auto lm = sitemap_lastmod(future, o);
  // Two layers: the outer one is false on an error, the inner one when there is no date.
  ASSERT_TRUE(lm && *lm);
  EXPECT_EQ((*lm)->text, "2044-11-06T08:49:37+00:00");
  // age_in_days does not stop at zero; a date after the reference gives a negative number.
  EXPECT_LT(age_in_days((*lm)->time, *o.reference_time), 0);

  core::SitemapOptions custom;
  // Blanks around the value are dropped and a time is moved to UTC. The flag alone decides whether
  // the time is printed.
  for (auto [text, with_time, want] : {std::tuple{" 2024-05-01 ", false, "2024-05-01"},
                                       std::tuple{"2024-05-01T10:00:00+02:00", false, "2024-05-01"},
                                       std::tuple{"2024-05-01T10:00:00+02:00", true, "2024-05-01T08:00:00+00:00"}}) {
    custom.lastmod = std::string(text);
    custom.lastmod_datetime = with_time;
    auto got = sitemap_lastmod(page, custom);
    ASSERT_TRUE(got && *got) << text;
    EXPECT_EQ((*got)->text, want);
  }
  // Four-digit year, two-digit month and day: a short form is refused, not
  // read as another date (the year 24).
  for (std::string text : {"May 1st", "2024-5-1", "2024-05-1", "24-05-01", "2024-5-01T10:00:00Z"}) {
    custom.lastmod = text;
    auto got = sitemap_lastmod(page, custom);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().display(), "config: custom lastmod '" + text + "' is not YYYY-MM-DD or RFC 3339");
  }
  EXPECT_EQ(ascii_url("https://s.test/ä"), "https://s.test/%C3%A4");

  // Image hosts are parsed hosts, in ASCII: a CDN written in Unicode matches.
  const std::vector<std::string> cdns = {" Bücher.test "};
  EXPECT_TRUE(image_host_allowed("xn--bcher-kva.test", "s.test", cdns));
  EXPECT_TRUE(image_host_allowed("img.xn--bcher-kva.test", "s.test", cdns));
  // ü is not folded to u, so the look-alike plain name is a different host.
  EXPECT_FALSE(image_host_allowed("bucher.test", "s.test", cdns));
}

// wget2 follows robots.txt to the index (recursive mode reads its Sitemap
// lines), then each sitemap file, then the pages listed.
TEST(Sitemaps, Wget2ReadsTheFiles) {
  testkit::HttpServer server;
  TempDir root;
  // The addresses carry the running server's own, so they can only be made once it exists. No file
  // or route is set up for them; being asked for is all that counts.
  GeneratedPages pages(5, [&](std::size_t i) { return fixture::page(server.url("/page" + std::to_string(i))); });
  auto options = no_lastmod();
  options.max_urls_per_file = 2;
  options.gzip = true;
  auto written = export_sitemaps(pages, options, root.path());
  ASSERT_TRUE(written);
  // The media type under which wget2 unpacks a compressed sitemap.
  for (const auto& path : *written)
    if (path.extension() == ".gz")
      server.route("/" + path.filename().string(),
                   testkit::Response{.headers = {{"Content-Type", "application/x-gzip"}}, .body = read_file(path)});
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // server is asked for it.
  std::ofstream(root.file("robots.txt")) << "User-agent: *\nSitemap: " << server.url("/sitemap_index.xml") << "\n";
  std::ofstream(root.file("index.html")) << "<html><body>home</body></html>";
  server.serve_directory(root.path());
  TempDir work;
  // One try and a short timeout keep a stuck run from hanging the test. The exit status is
  // ignored, as missing pages can make it non-zero; the request counts below are the verdict.
  std::string cmd = "cd '" + work.path().string() + "' && wget2 -q --tries=1 --timeout=5 -r -l 5 " +
                    "--no-host-directories --max-threads=1 '" + server.url("/") + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  EXPECT_GE(server.request_count("/sitemap_index.xml"), 1u);
  EXPECT_GE(server.request_count("/sitemap-3.xml.gz"), 1u);
  // page4 stands only in the third file, so a request for it shows that the index was followed and
  // a packed file was read.
  EXPECT_GE(server.request_count("/page4"), 1u);
}

}  // namespace

TEST(Sitemaps, AFailedFileEndsTheWritingAndKeepsTheOnesBefore) {
  GeneratedPages pages(5, [](std::size_t i) { return fixture::page("https://s.test/p/" + std::to_string(i)); });
  auto options = no_lastmod();
  options.max_urls_per_file = 2;
  std::vector<std::string> tried;
  TempDir out;
  std::vector<std::filesystem::path> written;
  // The writer adds each path to written as it stores a file, so written must outlive it.
  auto into_folder = sitemap_file_writer(out.path(), written);
  auto st = write_sitemap_files(pages, options, [&](const std::string& name, std::string_view bytes) -> core::Status {
    tried.push_back(name);
    // Fails the second file before it reaches the folder, so neither the disk nor the list gets
    // it.
    if (tried.size() == 2) return core::unexpected(core::CoreError::other("disk full"));
    return into_folder(name, bytes);
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "disk full");
  // Neither the third url file nor the index is tried after the failure, so no index points at
  // files that do not exist.
  EXPECT_EQ(tried, (std::vector<std::string>{"sitemap-1.xml", "sitemap-2.xml"}));
  EXPECT_EQ(written, std::vector<std::filesystem::path>{out.file("sitemap-1.xml")});
}

TEST(Sitemaps, LastmodFormsAndUnanchoredPatterns) {
  core::DateTime midnight{1714521600, 0};  // 2024-05-01T00:00:00Z
  EXPECT_EQ(format_lastmod(midnight, true), "2024-05-01T00:00:00+00:00");
  EXPECT_EQ(format_lastmod(midnight, false), "2024-05-01");
  auto patterns = *compile_sitemap_patterns({"blog", "\\.pdf$"});
  EXPECT_TRUE(matches_any_pattern(patterns, "https://s.test/my-blog-post/"));
  EXPECT_TRUE(matches_any_pattern(patterns, "https://s.test/a.pdf"));
  // Patterns are searched for anywhere in the URL, but $ still means its very end, which here is
  // the query.
  EXPECT_FALSE(matches_any_pattern(patterns, "https://s.test/a.pdf?x=1"));
  // No patterns match nothing. An empty include list therefore has to be treated as "no filter"
  // before this is asked, as PageRules expects.
  EXPECT_FALSE(matches_any_pattern(*compile_sitemap_patterns({}), "https://s.test/"));
}

// Search engines follow a refresh without delay as a redirect: the page is
// its target's stand-in, no page of its own to list.
TEST(Sitemaps, InstantRefreshesOfAStoredCrawl) {
  fixture::Crawl crawl;
  std::vector<core::Link> links;
  auto refreshing = [&](std::string url, std::string refresh, std::string to) {
    auto p = fixture::page(url);
    p.data->meta_refresh = to;
    auto l = fixture::make_link(url, to, core::LinkKind::MetaRefresh);
    // The delay is judged from this text, the refresh value as written, while the link's target
    // tells where it leads.
    l.rel = refresh;
    links.push_back(l);
    crawl.add(p);
  };
  refreshing("https://s.test/now", "0; url=/t", "https://s.test/t");
  // Half a second counts as no delay, and the leading blank is skipped.
  refreshing("https://s.test/frac", " .5;url=/t", "https://s.test/t");
  refreshing("https://s.test/later", "5; url=/t", "https://s.test/t");
  // A page that refreshes to itself, or to an anchor on itself as in the next case, stands in for
  // no other page and stays listed even at zero delay.
  refreshing("https://s.test/self", "0", "https://s.test/self");
  refreshing("https://s.test/anchor", "00; url=#top", "https://s.test/anchor#top");
  crawl.add(fixture::page("https://s.test/t"));
  crawl.add(links);
  auto& reader = crawl.read();
  auto listed = [&](bool include_non_200) {
    auto options = no_lastmod();
    options.include_non_200 = include_non_200;
    TempDir out;
    auto written = export_sitemaps(reader, options, out.path());
    EXPECT_TRUE(written) << written.error().display();
    std::string text = written && !written->empty() ? read_file(written->front()) : "";
    std::vector<std::string> locs;
    // 5 is the length of "<loc>"; the text up to the closing tag is the URL.
    for (auto at = text.find("<loc>"); at != std::string::npos; at = text.find("<loc>", at + 5))
      locs.push_back(text.substr(at + 5, text.find("</loc>", at) - at - 5));
    return locs;
  };
  EXPECT_EQ(listed(false), (std::vector<std::string>{"https://s.test/later", "https://s.test/self",
                                                     "https://s.test/anchor", "https://s.test/t"}));
  // include_non_200 also lets the instant refreshes back in, as it does redirects, so all six
  // pages appear.
  EXPECT_EQ(listed(true).size(), 6u);

  // A record that still carries its links is judged the same way.
  auto p = fixture::page("https://s.test/now");
  p.data->meta_refresh = "https://s.test/t";
  // The first link is the one of /now with delay 0. Raising it to 3 seconds below is enough to
  // have the page listed again.
  p.data->links = {links.front()};
  EXPECT_FALSE(sitemap_includes_page(p, core::SitemapOptions{}, SitemapPatterns{}));
  p.data->links.front().rel = "3;url=/t";
  EXPECT_TRUE(sitemap_includes_page(p, core::SitemapOptions{}, SitemapPatterns{}));
}
