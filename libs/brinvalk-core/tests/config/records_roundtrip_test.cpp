// Every shared record, filled with values other than its defaults, survives
// write, read, write again byte for byte, in both layouts and both readers.
#include <gtest/gtest.h>

#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/config/settings.hpp"
#include "brinvalk/core/json/json.hpp"

using namespace brinvalk::core;

namespace {

DateTime at(int day, std::uint32_t nanos = 0) {
  return *from_utc_fields({2024, 5, std::uint8_t(day), 9, 30, 0, nanos});
}

CrawlConfig rich_config() {
  CrawlConfig c = default_crawl_config();
  c.mode = CrawlMode::List;
  c.start_urls = {"https://a.test/", "https://a.test/é?q=\"x\""};
  c.max_urls = 18446744073709551615u;
  c.max_depth = 0;
  c.max_query_strings = 3;
  c.crawl_subdomains = true;
  c.cdn_domains = {"*.cdn.test"};
  c.include = {"^https://a\\.test/"};
  c.robots = RobotsMode::IgnoreButReport;
  c.max_rps = 0.1;
  c.proxy = "http://proxy:3128";
  c.headers = {{"X-A", "1\t2"}};
  c.cookies = CookieMode::None;
  c.auth = HttpAuth{"user", "p\"w"};
  c.url_rewrite = {true, {"utm_source"}, {{"(\\d+)", "${1}a"}}, true};
  c.render = RenderMode::JavaScript;
  c.performance_profile = PerformanceProfile::Mobile;
  c.thresholds.near_duplicate_similarity = 0.9;
  c.thresholds.title_max_px = 4294967295u;
  c.custom_searches = {{"s", "needle", true, false}};
  c.custom_extractors = {{"price", ExtractorKind::CssPath, ".price", "content"},
                         {"sku", ExtractorKind::XPath, "//sku", std::nullopt}};
  c.custom_scripts = {{"js", "return document.title;", true}};
  c.content_include_selectors = {"main"};
  return c;
}

MirrorOptions rich_mirror() {
  MirrorOptions m = default_mirror_options();
  m.urls = {"https://a.test/"};
  m.directory_prefix = "/mirrors/a";
  m.level = 5;
  m.recursive = m.convert_links = true;
  m.accept_regex = ".*\\.html";
  m.restrict_file_names = RestrictFileNames::Windows;
  m.wait = 1.5;
  m.waitretry = 1e20;
  m.timeout = 1.5e-7;
  m.quota = 1073741824;
  m.load_cookies = std::filesystem::path("/c/cookies.txt");
  m.http_user = "u";
  m.http_password = "p";
  m.concurrency = 8;
  return m;
}

ChangeSummary rich_summary() {
  ChangeSummary s;
  s.health_before = 255;
  s.urls_with_errors_before = 1;
  s.new_findings = {{"broken_link", "https://a.test/x"}};
  s.worsened_findings = {{"missing_title", 0, 2}};
  s.resolved_findings = {{"slow", "https://a.test/"}};
  s.counts = {{"new_urls", 1}, {"removed_urls", 0}};
  s.lost_indexable = 1;
  s.regression = true;
  s.reasons = {"lost_indexable"};
  s.baseline = "base";
  return s;
}

SitemapOptions rich_sitemap() {
  SitemapOptions o;
  o.kind = SitemapKind::Image;
  o.base_url = "https://cdn.a.test/maps/";
  o.lastmod = std::string("2024-05-01T10:00:00Z");
  o.priority = ByLastModified<float>{{7, 1.0f}, {30, 0.3f}};
  o.changefreq = ByDepth<ChangeFreq>{ChangeFreq::Daily, ChangeFreq::Never};
  o.image_cdn_domains = {"img.test"};
  o.min_image_inlinks = 2;
  o.max_bytes_per_file = 18446744073709551615u;
  o.gzip = true;
  return o;
}

CardsExportOptions rich_cards() {
  CardsExportOptions o;
  o.markdown = o.openai_feed = true;
  o.seller_name = "Shop";
  o.target_countries = {"IT", "DE"};
  o.store_country = "IT";
  o.llms_section_limit = 12;
  o.content_exclude = {"nav"};
  return o;
}

std::vector<ExportSpec> rich_exports() {
  return {
      {TabExport{TabId::PageTitles, "missing"}, Format::Xlsx, "/out/{date}", true},
      {BulkExport{BulkExportKind::OutlinksOf, "https://a.test/"}, Format::Ndjson, "/out"},
      {Report{ReportKind::CrawlPath, "https://a.test/deep"}, Format::Json, "/out"},
      {rich_sitemap(), Format::Xml, "/out/sitemaps"},
      {ExportPreset{"weekly",
                    {TabExport{TabId::Logs, std::nullopt}, BulkExport{BulkExportKind::Screenshots, ""}},
                    Format::Csv,
                    true},
       Format::Xlsx, "/out/{crawl}"},
      {rich_cards(), Format::Csv, "/out/cards"},
  };
}

Schedule crawl_schedule() {
  Schedule s;
  s.id = "0123456789";
  s.name = "Nightly";
  s.spec = WeeklySpec{Weekday::Sun, "23:15"};
  s.action = CrawlAction{std::nullopt, rich_config(), "shop"};
  s.exports = rich_exports();
  s.imports = {{"/data/gsc.csv", "GSC", 0, std::nullopt}};
  s.enabled = false;
  s.created_at = at(1, 1);
  s.last_run = at(2, 250000000);
  s.last_result =
      ScheduleResult{at(2), at(3, 1000), false, "failed: x", "c1", std::nullopt, {"/out/a.csv"}, rich_summary()};
  s.baseline_crawl = "c0";
  s.alert_webhook = "https://hooks.test/x";
  return s;
}

Schedule mirror_schedule() {
  Schedule s;
  s.id = "m";
  s.name = "Mirror";
  s.spec = OnceSpec{{2025, 3, 1, 9, 30, 0, 500000000}};
  s.action = rich_mirror();
  s.created_at = at(4);
  return s;
}

Settings rich_settings() {
  Settings s = default_settings();
  s.theme = std::filesystem::path("/themes/mine.json");
  s.data_dir = "/data";
  s.chromium_dir = std::filesystem::path("/opt/chromium");
  s.default_profile = "shop";
  s.issue_exclude_patterns = {};
  s.schedules = {crawl_schedule(), mirror_schedule()};
  s.schedules[1].spec = EveryHoursSpec{6};
  s.mcp = {true, 9000, "tok", std::filesystem::path("/imports")};
  s.cli.enabled = true;
  s.recent_crawls = {"/data/crawls/a.brinvalk"};
  s.disabled_plugins = {"p1"};
  s.language = "it";
  return s;
}

std::vector<MirrorJob> rich_jobs() {
  MirrorJob running{"abcdef012345", rich_mirror(), MirrorJobStatus::Running, at(1), std::nullopt, {1, 2, 3},
                    std::nullopt,   std::nullopt};
  MirrorJob done = running;
  done.status = MirrorJobStatus::Cancelled;
  done.finished_at = at(2);
  done.report = MirrorReport{MirrorStopReason::QuotaReached,
                             5,
                             1,
                             2,
                             1,
                             4096,
                             3,
                             12.5,
                             {{"https://a.test/x", "404"}},
                             "/mirrors/a",
                             std::filesystem::path("/mirrors/a/index.html"),
                             "/mirrors/a/.brinvalk-mirror.json"};
  MirrorJob failed = running;
  failed.status = MirrorJobStatus::Failed;
  failed.error = "connection refused";
  return {running, done, failed};
}

template <class T>
void expect_stable(const T& v, const char* what) {
  SCOPED_TRACE(what);
  for (bool pretty : {true, false}) {
    auto write = [&](const T& x) { return pretty ? json::to_pretty(x) : json::to_compact(x); };
    auto first = write(v);
    ASSERT_TRUE(first) << first.error().message;
    auto back = json::from_text<T>(*first);
    ASSERT_TRUE(back) << back.error().display() << "\n" << *first;
    EXPECT_EQ(*back, v);
    EXPECT_EQ(*write(*back), *first);
    auto value = json::from_value<T>(*json::parse(*first));
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_EQ(*value, v);
  }
}

}  // namespace

TEST(RecordsRoundTrip, EveryRecordWritesReadsAndWritesTheSameBytes) {
  expect_stable(default_crawl_config(), "CrawlConfig defaults");
  expect_stable(rich_config(), "CrawlConfig");
  CrawlConfig cookies = rich_config();
  cookies.auth = CookieAuth{{{"sid", "1"}, {"theme", "dark"}}};
  expect_stable(cookies, "CrawlConfig with cookies");
  expect_stable(rich_config().thresholds, "Thresholds");
  expect_stable(rich_config().url_rewrite, "UrlRewrite");
  expect_stable(*rich_config().auth, "AuthConfig");
  expect_stable(rich_config().custom_extractors[0], "CustomExtractor");
  expect_stable(default_settings(), "Settings defaults");
  expect_stable(rich_settings(), "Settings");
  expect_stable(rich_settings().mcp, "McpSettings");
  expect_stable(crawl_schedule(), "Schedule with a crawl");
  expect_stable(mirror_schedule(), "Schedule with a mirror");
  expect_stable(ScheduleSpec{DailySpec{"06:00"}}, "ScheduleSpec");
  expect_stable(*crawl_schedule().last_result, "ScheduleResult");
  expect_stable(crawl_schedule().imports[0], "ScheduleImport");
  expect_stable(default_mirror_options(), "MirrorOptions defaults");
  expect_stable(rich_mirror(), "MirrorOptions");
  expect_stable(rich_jobs(), "MirrorJob list");
  expect_stable(*rich_jobs()[1].report, "MirrorReport");
  expect_stable(rich_summary(), "ChangeSummary");
  expect_stable(ChangeSummary{}, "ChangeSummary empty");
  expect_stable(rich_exports(), "ExportSpec list");
  expect_stable(std::get<ExportPreset>(rich_exports()[4].kind), "ExportPreset");
  expect_stable(SitemapOptions{}, "SitemapOptions defaults");
  expect_stable(rich_sitemap(), "SitemapOptions");
  expect_stable(rich_cards(), "CardsExportOptions");
}
