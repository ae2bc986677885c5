#include <gtest/gtest.h>

#include <algorithm>

#include "brinvalk/export/bulk.hpp"
#include "brinvalk/testkit/sync_log.hpp"
#include "crawl_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace fixture;
using K = core::BulkExportKind;

namespace {

std::vector<std::string> bulk(store::StoreReadSeam& reader, K kind, std::string url = {}) {
  auto table = util::build_bulk_table(reader, core::BulkExport{kind, std::move(url)});
  EXPECT_TRUE(table) << (table ? "" : table.error().display());
  if (!table) return {};
  return lines(rows_of(std::move(*table)));
}

// A small site: a home page linking around, one blocked and one unanswered
// page, a 404, a 299, a redirect, an external page and an uncrawled target.
Crawl& link_site(Crawl& crawl) {
  auto blocked = resource("https://s.test/blocked", 0, core::ResourceType::Html);
  blocked.blocked_by_robots = true;
  auto nofollow = make_link("https://s.test/", "https://s.test/404", core::LinkKind::Hyperlink, "broken");
  nofollow.nofollow = true;
  nofollow.rel = "nofollow";
  auto img = make_link("https://s.test/", "https://s.test/i.png", core::LinkKind::Image, "");
  img.alt = "Logo";
  img.position = core::LinkPosition::Unknown;
  return crawl.add(page("https://s.test/", 0))
      .add(resource("https://s.test/404", 404, core::ResourceType::Html))
      .add(resource("https://s.test/odd", 299, core::ResourceType::Html))
      .add(resource("https://s.test/silent", 0, core::ResourceType::Html))
      .add(blocked)
      .add(redirected("https://s.test/moved", 301, "/"))
      .add(resource("https://ext.test/", 200, core::ResourceType::Html, false))
      .add(std::vector<core::Link>{
          nofollow,
          make_link("https://s.test/", "https://s.test/odd"),
          make_link("https://s.test/", "https://s.test/silent"),
          make_link("https://s.test/", "https://s.test/blocked"),
          make_link("https://s.test/", "https://s.test/moved"),
          make_link("https://s.test/", "https://ext.test/"),
          make_link("https://s.test/", "https://s.test/uncrawled"),
          make_link("https://s.test/", "https://other.test/uncrawled"),
          make_link("https://s.test/", "mailto:x@s.test"),
          img,
      });
}

}  // namespace

TEST(BulkLinks, LinkGraphAndItsFilters) {
  Crawl crawl;
  auto& reader = link_site(crawl).read();
  auto graph = bulk(reader, K::LinkGraph);
  EXPECT_EQ(graph, bulk(reader, K::AllOutlinks));
  ASSERT_EQ(graph.size(), 10u);
  EXPECT_EQ(graph[0],
            "Hyperlink|https://s.test/|https://s.test/404|broken||False||nofollow|Absolute|Content|404|Not Found|False");
  EXPECT_EQ(graph[1], "Hyperlink|https://s.test/|https://s.test/odd|a||True|||Absolute|Content|299||False");
  EXPECT_EQ(graph[2], "Hyperlink|https://s.test/|https://s.test/silent|a||True|||Absolute|Content|0|No Response|False");
  // A redirect's status is its first hop's, read from its record.
  EXPECT_EQ(graph[4], "Hyperlink|https://s.test/|https://s.test/moved|a||True|||Absolute|Content|301|Moved Permanently|False");
  EXPECT_EQ(graph[6], "Hyperlink|https://s.test/|https://s.test/uncrawled|a||True|||Absolute|Content|||False");
  EXPECT_EQ(graph[9], "Image|https://s.test/|https://s.test/i.png||Logo|True|||Absolute||||False");

  auto table = util::build_bulk_table(reader, core::BulkExport{K::LinkGraph, {}});
  ASSERT_TRUE(table);
  auto rows = rows_of(std::move(*table));
  EXPECT_EQ(rows[6][10], E());      // uncrawled target: no status
  EXPECT_EQ(rows[9][9], E());       // unknown position: no text
  EXPECT_EQ(rows[2][10], I(0));

  EXPECT_EQ(bulk(reader, K::NofollowedLinks), std::vector<std::string>{graph[0]});
  EXPECT_EQ(bulk(reader, K::BrokenLinks),
            (std::vector<std::string>{
                "Hyperlink|https://s.test/|https://s.test/404|broken||False||nofollow|Absolute|Content|404|Not Found|False",
                "Hyperlink|https://s.test/|https://s.test/silent|a||True|||Absolute|Content|0|No Response|False"}));
  std::vector<std::string> external;
  for (const auto& l : bulk(reader, K::OutboundExternal)) external.push_back(l.substr(0, l.find("|a|")));
  EXPECT_EQ(external, (std::vector<std::string>{"Hyperlink|https://s.test/|https://ext.test/",
                                                "Hyperlink|https://s.test/|https://other.test/uncrawled",
                                                "Hyperlink|https://s.test/|mailto:x@s.test"}));
}

TEST(BulkLinks, NoBrokenPageNoBrokenLink) {
  Crawl crawl;
  auto& reader = crawl.add(page("https://s.test/", 0))
                     .add(resource("https://s.test/ok", 200, core::ResourceType::Html))
                     .add(std::vector<core::Link>{make_link("https://s.test/", "https://s.test/ok"),
                                                  make_link("https://s.test/", "https://s.test/uncrawled")})
                     .read();
  EXPECT_TRUE(bulk(reader, K::BrokenLinks).empty());
  EXPECT_TRUE(bulk(reader, K::NofollowedLinks).empty());
  EXPECT_EQ(bulk(reader, K::LinkGraph).size(), 2u);
}

TEST(BulkLinks, AnchorsUrlLinksOpportunitiesAndRefusals) {
  Crawl crawl;
  auto& reader = link_site(crawl).read();
  auto anchors = bulk(reader, K::AnchorInventory);
  EXPECT_EQ(anchors.size(), 9u);  // the image link is no anchor
  EXPECT_EQ(anchors[6], "https://s.test/|https://s.test/uncrawled|a||True|Content|");

  EXPECT_EQ(bulk(reader, K::InlinksOf, "https://s.test/404"),
            (std::vector<std::string>{
                "Hyperlink|https://s.test/|https://s.test/404|broken||False||nofollow|Absolute|Content|404|Not Found|False"}));
  EXPECT_EQ(bulk(reader, K::OutlinksOf, "https://s.test/"), bulk(reader, K::LinkGraph));
  EXPECT_EQ(bulk(reader, K::OutlinksOf, "https://s.test/").size(), 10u);
  EXPECT_TRUE(bulk(reader, K::InlinksOf, "https://s.test/nowhere").empty());

  ASSERT_TRUE(crawl.store().replace_link_opportunities(
      {store::LinkOpportunity{"https://s.test/a", "https://s.test/b", "shoes", "red shoes", "", true}}));
  EXPECT_EQ(bulk(reader, K::LinkOpportunities),
            (std::vector<std::string>{"https://s.test/a|https://s.test/b|shoes|red shoes||True"}));

  auto refused = util::build_bulk_table(reader, core::BulkExport{K::Screenshots, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Screenshots writes one file per URL: use export_page_files");
}

TEST(BulkLinks, SinkErrorStopsTheWalk) {
  Crawl crawl;
  auto& reader = link_site(crawl).read();
  struct FailThird final : RowSink {
    int rows = 0;
    core::Status write_row(Row) override {
      if (++rows == 3) return core::unexpected(core::CoreError::other("disk full"));
      return {};
    }
  } sink;
  auto table = util::build_bulk_table(reader, core::BulkExport{K::LinkGraph, {}});
  ASSERT_TRUE(table);
  auto st = drain_table(std::move(*table), sink);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "disk full");
  EXPECT_EQ(sink.rows, 3);
}

TEST(BulkPages, ImagesHeadersAndCookies) {
  Crawl crawl;
  auto p = page("https://s.test/shop/item");
  auto image = [](std::string src, std::optional<std::string> alt) {
    core::ImageRef r;
    r.src = std::move(src);
    r.alt = std::move(alt);
    return r;
  };
  p.data->images = {image("/img/a.png", "  logo "), image("b.png", ""), image("http://[bad", std::nullopt),
                    image("c.png", "   "), image("/img/bg.png", std::nullopt)};
  p.data->images[4].is_background = true;
  p.data->images[0].srcset = {"a1.png 1x", "a2.png 2x"};
  p.data->images[0].width = "100%";
  p.fetch.headers = {{"Content-Type", "text/html"}, {"X-Dup", "1"}, {"x-dup", "2"}};
  p.fetch.cookies = {"lang=en; Path=/; Secure; HttpOnly; SameSite=Lax", "flag"};
  auto other = resource("https://s.test/img/a.png", 200, core::ResourceType::Image);
  other.fetch.headers = {{"content-type", "image/png"}};
  crawl.add(p).add(other).add(resource("https://s.test/none", 0, core::ResourceType::Html));
  auto& reader = crawl.read();

  auto images = bulk(reader, K::ImageInventory);
  EXPECT_EQ(images, (std::vector<std::string>{
                        "https://s.test/shop/item|https://s.test/img/a.png|  logo |Present|7||100%||False|2|200|500",
                        "https://s.test/shop/item|https://s.test/shop/b.png||Empty|0||||False|0||",
                        "https://s.test/shop/item|http://[bad||Missing|||||False|0||",
                        "https://s.test/shop/item|https://s.test/shop/c.png|   |Empty|3||||False|0||",
                        "https://s.test/shop/item|https://s.test/img/bg.png||Missing|||||True|0||"}));
  // Missing and empty alt texts of images; a background has none to give.
  EXPECT_EQ(bulk(reader, K::ImagesWithoutAlt),
            (std::vector<std::string>{images[1], images[2], images[3]}));

  EXPECT_EQ(bulk(reader, K::ResponseHeaders),
            (std::vector<std::string>{"https://s.test/shop/item|200|Content-Type|text/html",
                                      "https://s.test/shop/item|200|X-Dup|1", "https://s.test/shop/item|200|x-dup|2",
                                      "https://s.test/img/a.png|200|content-type|image/png"}));
  auto wide = util::build_bulk_table(reader, core::BulkExport{K::ResponseHeadersWide, {}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->headers, (std::vector<std::string>{"URL", "Status Code", "Content-Type", "X-Dup"}));
  EXPECT_EQ(lines(rows_of(std::move(*wide))),
            (std::vector<std::string>{"https://s.test/shop/item|200|text/html|1; 2",
                                      "https://s.test/img/a.png|200|image/png|", "https://s.test/none|0||"}));

  EXPECT_EQ(bulk(reader, K::Cookies),
            (std::vector<std::string>{"https://s.test/shop/item|lang|en||/|||True|True|Lax",
                                      "https://s.test/shop/item|flag||||||False|False|"}));
}

TEST(BulkPages, RedirectHopsListEveryChain) {
  Crawl crawl;
  crawl.add(redirected("https://s.test/a", 301, "/b")).add(page("https://s.test/b"));
  auto hops = bulk(crawl.read(), K::RedirectHops);
  EXPECT_EQ(hops, (std::vector<std::string>{
                      "https://s.test/a|301|HTTP Redirect|1|False|https://s.test/b|200|OK|https://s.test/b|200|"
                      "HTTP Redirect"}));
}

// Excluded URLs keep their findings out, whatever their neighbours: the
// exclusion is asked once per URL as the findings come URL by URL.
TEST(BulkSideTables, FindingsLeaveOutExcludedUrls) {
  Crawl crawl;
  crawl.add(page("https://s.test/a")).add(page("https://s.test/wp-admin/")).add(page("https://s.test/c"));
  crawl.add(std::vector<core::Issue>{{"page_titles.missing", "https://s.test/a", std::nullopt},
                                    {"h1.missing", "https://s.test/a", std::nullopt},
                                    {"page_titles.missing", "https://s.test/wp-admin/", std::nullopt},
                                    {"h1.missing", "https://s.test/wp-admin/", std::nullopt},
                                    {"h1.missing", "https://s.test/c", std::nullopt}});
  std::vector<std::string> asked;
  UrlExclusion excluded = [&](std::string_view url) {
    asked.emplace_back(url);
    return url.find("/wp-admin/") != std::string_view::npos;
  };
  auto table = util::build_bulk_table(crawl.read(), core::BulkExport{K::Findings, {}}, excluded);
  ASSERT_TRUE(table);
  std::vector<std::string> urls;
  for (const auto& line : lines(rows_of(std::move(*table)))) urls.push_back(line.substr(0, line.find('|')));
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"https://s.test/a", "https://s.test/a", "https://s.test/c"}));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"https://s.test/a", "https://s.test/c", "https://s.test/wp-admin/"}));
}

TEST(BulkSideTables, FindingsImportsAndBotHits) {
  Crawl crawl;
  crawl.add(page("https://s.test/"))
      .add(redirected("https://s.test/r", 301, "/"))
      .add(resource("https://s.test/z", 0, core::ResourceType::Html))
      .add(std::vector<core::Issue>{{"page_titles.missing", "https://s.test/", "no title"},
                                    {"internal.html", "https://s.test/", std::nullopt},
                                    {"plugin.custom", "https://s.test/r", std::nullopt}});
  auto& reader = crawl.read();
  auto findings = bulk(reader, K::Findings);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_TRUE(findings[0].starts_with("https://s.test/|page_titles.missing|Titles|")) << findings[0];
  EXPECT_TRUE(findings[0].ends_with("|no title"));
  EXPECT_EQ(findings[1], "https://s.test/r|plugin.custom|||||||");

  store::ImportSource source;
  source.name = "ga";
  ASSERT_TRUE(crawl.store().write_import_values(
      source, {{"sessions", true}, {"note", false}},
      {{"ga", "https://s.test/", 0, "12", 12.0}, {"ga", "https://s.test/", 1, "ok", std::nullopt},
       {"ga", "https://s.test/missing", 0, "n/a", std::nullopt}, {"ga", "https://s.test/", 5, "x", std::nullopt}}));
  const std::vector<std::string> import_rows{"https://s.test/|yes|ga|sessions|12|12", "https://s.test/|yes|ga|note|ok|",
                                             "https://s.test/|yes|ga||x|", "https://s.test/missing|no|ga|sessions|n/a|"};
  EXPECT_EQ(bulk(reader, K::ImportedData), import_rows);

  core::BotHit hit;
  hit.url = "https://s.test/r";
  hit.bot_id = "googlebot";
  hit.hits = 3;
  hit.s3xx = 3;
  hit.bytes = 900;
  hit.first = core::DateTime{1700000000, 0};
  hit.last = core::DateTime{1700000060, 250000000};
  core::BotHit ai = hit;
  ai.url = "https://s.test/unknown";
  ai.bot_id = "gptbot";
  ai.family = core::BotFamily::Ai;
  ai.robots_blocked = true;
  core::BotHit dead = hit;
  dead.url = "https://s.test/z";
  ASSERT_TRUE(crawl.store().write_log_import(store::LogImportRecord{}, {hit, ai, dead}, {}));
  const std::vector<std::string> hit_rows{
      "https://s.test/r|yes|Moved Permanently|Indexable|googlebot|search|3|2023-11-14T22:13:20+00:00|"
      "2023-11-14T22:14:20.250+00:00|0|3|0|0|900|no",
      "https://s.test/unknown|no|||gptbot|ai|3|2023-11-14T22:13:20+00:00|2023-11-14T22:14:20.250+00:00|0|3|"
      "0|0|900|yes",
      "https://s.test/z|yes|No Response|Indexable|googlebot|search|3|2023-11-14T22:13:20+00:00|"
      "2023-11-14T22:14:20.250+00:00|0|3|0|0|900|no"};
  EXPECT_EQ(bulk(reader, K::BotHits), hit_rows);
  // Hits and values on a few of many pages read those pages alone, to the same rows.
  for (int i = 0; i < 30; ++i) crawl.add(page("https://s.test/more/" + std::to_string(i)));
  EXPECT_EQ(bulk(reader, K::BotHits), hit_rows);
  EXPECT_EQ(bulk(reader, K::ImportedData), import_rows);
}

TEST(BulkFiles, OneFilePerPageAndAnIndex) {
  Crawl crawl;
  auto rendered = page("https://s.test/r");
  rendered.fetch.rendered_html = "<meta charset=windows-1252><h1>Rendered</h1><p>x <b>y</b> \xc3\xa9</p>";
  rendered.fetch.body = "<p>body</p>";
  rendered.fetch.screenshot_png = std::string("\x89PNG", 4);
  auto fallback = page("https://s.test/t");
  fallback.data->h1 = {"Heading"};
  fallback.data->text = "Some text.";
  auto bare = page("https://s.test/u");
  bare.data->titles.clear();
  bare.data->text = "Only text";
  // Bodies in the encodings the crawl read them in: undeclared windows-1252,
  // Shift_JIS by the Content-Type, EUC-KR by a meta declaration.
  auto latin1 = page("https://s.test/l");
  latin1.fetch.content_type = "text/html";
  latin1.fetch.body = "<p>caf\xE9</p>";
  auto sjis = page("https://s.test/j");
  sjis.fetch.content_type = "text/html; charset=Shift_JIS";
  sjis.fetch.body = "<p>\x93\xfa\x96\x7b</p>";
  auto euc = page("https://s.test/k");
  euc.fetch.content_type = "text/html";
  euc.fetch.body = "<meta charset=euc-kr><p>\xb0\xa1</p>";
  crawl.add(rendered).add(fallback).add(bare).add(latin1).add(sjis).add(euc).add(
      resource("https://s.test/i.png", 200, core::ResourceType::Image));
  auto& reader = crawl.read();
  TempDir out;
  auto folder = out.file("md/deeper");
  auto summary = util::export_page_files(reader, K::MarkdownCopy, folder);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(*summary, (util::PageFilesSummary{folder.string(), 6, 1}));
  auto name = [](const std::string& url) { return util::page_file_name(url, "md"); };
  EXPECT_EQ(read_file(folder / name("https://s.test/r")), "# Rendered\n\nx **y** \u00e9\n");
  EXPECT_EQ(read_file(folder / name("https://s.test/t")), "# Heading\n\nSome text.\n");
  EXPECT_EQ(read_file(folder / name("https://s.test/u")), "Only text\n");
  EXPECT_EQ(read_file(folder / name("https://s.test/l")), "caf\u00e9\n");
  EXPECT_EQ(read_file(folder / name("https://s.test/j")), "\u65e5\u672c\n");
  EXPECT_EQ(read_file(folder / name("https://s.test/k")), "\uac00\n");
  EXPECT_EQ(read_file(folder / "_index.csv"), "URL,File\nhttps://s.test/r," + name("https://s.test/r") +
                                                  "\nhttps://s.test/t," + name("https://s.test/t") +
                                                  "\nhttps://s.test/u," + name("https://s.test/u") +
                                                  "\nhttps://s.test/l," + name("https://s.test/l") +
                                                  "\nhttps://s.test/j," + name("https://s.test/j") +
                                                  "\nhttps://s.test/k," + name("https://s.test/k") + "\n");

  summary = util::export_page_files(reader, K::Screenshots, out.file("shots"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 1u);
  EXPECT_EQ(read_file(out.file("shots") / util::page_file_name("https://s.test/r", "png")), std::string("\x89PNG", 4));
  summary = util::export_page_files(reader, K::SavedHtml, out.file("html"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 4u);
  summary = util::export_page_files(reader, K::RenderedHtml, out.file("rendered"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 1u);
  EXPECT_EQ(read_file(out.file("rendered") / util::page_file_name("https://s.test/r", "html")),
            "\xEF\xBB\xBF<meta charset=windows-1252><h1>Rendered</h1><p>x <b>y</b> \xc3\xa9</p>");

  auto refused = util::export_page_files(reader, K::LinkGraph, out.file("nope"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Link graph (every link) is a table export");
  EXPECT_FALSE(std::filesystem::exists(out.file("nope")));
}

// A sync per page file made an export of a large crawl many times slower:
// the page files reach the disk together, only the index alone.
TEST(BulkFiles, PageFilesAreNotSyncedOneByOne) {
  Crawl crawl;
  for (int i = 0; i < 5; ++i) {
    auto p = page("https://s.test/p" + std::to_string(i));
    p.data->text = "Text " + std::to_string(i);
    crawl.add(p);
  }
  auto& reader = crawl.read();
  TempDir out;
  testkit::SyncLog log(out.file("_index.csv"));
  auto summary = util::export_page_files(reader, K::ExtractedText, out.path());
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->files, 5u);
  std::size_t page_files = 0;
  for (const auto& e : log.entries())
    if (!e.folder && e.bytes.rfind("Text ", 0) == 0) ++page_files;
  EXPECT_EQ(page_files, 0u);
  EXPECT_TRUE(log.replaced_durably("URL,File\n" + [&] {
    std::string rows;
    for (int i = 0; i < 5; ++i) {
      auto url = "https://s.test/p" + std::to_string(i);
      rows += url + "," + util::page_file_name(url, "txt") + "\n";
    }
    return rows;
  }()));
}

TEST(BulkFiles, EmptyCrawlWritesOnlyTheIndex) {
  Crawl crawl;
  TempDir out;
  auto summary = util::export_page_files(crawl.read(), K::ExtractedText, out.path());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files + summary->skipped, 0u);
  EXPECT_EQ(read_file(out.file("_index.csv")), "URL,File\n");
}
