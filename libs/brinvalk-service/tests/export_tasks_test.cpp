/*
 * Runs export requests against a small crawl on disk and checks the files they leave. Each test
 * builds a list of specs and passes it to run(), which drives the asynchronous task to its end and
 * hands back the written paths or the error. The tests then compare file names and contents. They
 * cover naming, clashes between exports, byte-order marks, failures partway through, exclusions
 * and the refresh of the health score.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::exports {
namespace {

using service::testing::html_page;
using service::testing::read_text;
using service::testing::TempDir;

// Holds one service with the crawl "site" open. The members depend on their order: svc opens its
// data inside tmp, so tmp must be built first and destroyed last.
class ExportTasks : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp / "data");
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 2}};

  // Builds a crawl of two pages, / and /missing, where / links to /missing with the anchor "gone"
  // and /missing answers 404 with one finding. Later tests look for that anchor and that URL in
  // the exported text.
  void SetUp() override {
    auto config = core::default_crawl_config();
    config.start_urls = {"https://site.test/"};
    auto path = svc->data_dir() / "crawls" / "site.brinvalk";
    auto store = store::CrawlStore::create(path.string(), config);
    ASSERT_TRUE(store);
    auto missing = html_page("https://site.test/missing");
    missing.fetch.status = 404;
    missing.fetch.status_text = "Not Found";
    core::Link link;
    link.from = "https://site.test/";
    link.to = "https://site.test/missing";
    link.anchor = "gone";
    ASSERT_TRUE((*store)->queue_page_with(html_page("https://site.test/"), {link}, {}));
    ASSERT_TRUE((*store)->queue_page(missing));
    ASSERT_TRUE((*store)->queue_issues({{"response_codes.client_error_4xx", "https://site.test/missing", "404"}}));
    // Queued pages, links and issues are flushed before the store is moved into the service, after
    // which this function can no longer use it.
    ASSERT_TRUE((*store)->flush());
    ASSERT_TRUE(crawls::register_open_crawl(*svc, path, std::move(*store)));
  }

  // block_on wraps the task's own result in another one. The outer must hold a value, meaning the
  // task itself ran through; the inner is returned as it is, so tests can also inspect a failed
  // export.
  Result<Paths> run(std::vector<core::ExportSpec> specs, std::string crawl = "site") {
    auto out = rt.block_on(run_exports(svc, std::move(crawl), std::move(specs)));
    EXPECT_TRUE(out);
    return std::move(*out);
  }

  // The folder holds the placeholder {crawl}, which the run expands, so outputs for the default
  // crawl land in out/site.
  core::ExportSpec spec(core::ExportKind kind, core::Format format = core::Format::Csv, bool bom = false) {
    return core::ExportSpec{std::move(kind), format, (tmp / "out" / "{crawl}").string(), bom};
  }
};

TEST_F(ExportTasks, OutputsAreNamedFromTitlesInTheExpandedFolder) {
  const auto folder = tmp / "out" / "site";
  auto written = run({
      spec(core::TabExport{core::TabId::MetaDescription, std::nullopt}),
      spec(core::TabExport{core::TabId::ResponseCodes, "response_codes.client_error_4xx"}, core::Format::Json),
      spec(core::BulkExport{core::BulkExportKind::LinkGraph, {}}),
      spec(core::BulkExport{core::BulkExportKind::AllOutlinks, {}}),
      spec(core::BulkExport{core::BulkExportKind::InlinksOf, "https://site.test/missing"}, core::Format::Ndjson),
      spec(core::BulkExport{core::BulkExportKind::ExtractedText, {}}),
  });
  ASSERT_TRUE(written) << written.error().display();
  // Files take the title of their table, tidied, and a tab filter adds its id with the dots turned
  // into underscores. The link graph and all outlinks both come out as the same file name, so that
  // path is listed twice: there is one entry per request, not per file. Extracted text yields a
  // folder instead of a file.
  EXPECT_EQ(*written, (Paths{folder / "Meta_description.csv", folder / "HTTP_status-response_codes_client_error_4xx.json",
                             folder / "Link_graph_every_link.csv", folder / "Link_graph_every_link.csv",
                             folder / "Inlinks.ndjson", folder / "Extracted_text"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Extracted_text"));
  EXPECT_NE(read_text(folder / "Inlinks.ndjson").find("gone"), std::string::npos);
  EXPECT_NE(read_text(folder / "HTTP_status-response_codes_client_error_4xx.json").find("https://site.test/missing"),
            std::string::npos);
}

// Requests that would share a file name get numbered files when they differ, and the same file
// when they are equal.
TEST_F(ExportTasks, DifferentExportsOfOneNameEachKeepTheirFile) {
  using core::BulkExport;
  using core::BulkExportKind;
  const auto folder = tmp / "out" / "site";
  auto written = run({
      spec(BulkExport{BulkExportKind::InlinksOf, "https://site.test/missing"}),
      spec(BulkExport{BulkExportKind::InlinksOf, "https://site.test/"}),
      spec(BulkExport{BulkExportKind::InlinksOf, "https://site.test/missing"}),
      spec(BulkExport{BulkExportKind::OutlinksOf, "https://site.test/"}),
      spec(BulkExport{BulkExportKind::OutlinksOf, "https://site.test/missing"}),
      spec(core::TabExport{core::TabId::Internal, std::nullopt}),
      spec(core::TabExport{core::TabId::Internal, std::nullopt}),
      spec(core::Report{core::ReportKind::CrawlPath, "https://site.test/missing"}),
      spec(core::Report{core::ReportKind::CrawlPath, "https://site.test/"}),
  });
  ASSERT_TRUE(written) << written.error().display();
  // Numbers count per name. The first and third requests ask for inlinks of /missing and share
  // Inlinks.csv, while inlinks of / become Inlinks_2.csv. Outlinks and the crawl path start their
  // own count, and the repeated Internal tab stays one file.
  EXPECT_EQ(*written, (Paths{folder / "Inlinks.csv", folder / "Inlinks_2.csv", folder / "Inlinks.csv",
                             folder / "Outlinks.csv", folder / "Outlinks_2.csv", folder / "Internal.csv",
                             folder / "Internal.csv", folder / "how_this_url_was_found.csv",
                             folder / "how_this_url_was_found_2.csv"}));
  EXPECT_NE(read_text(folder / "how_this_url_was_found.csv").find("https://site.test/missing"), std::string::npos);
  // The path to / does not pass through /missing, so the second file proves that the two reports
  // were not mixed up.
  EXPECT_EQ(read_text(folder / "how_this_url_was_found_2.csv").find("https://site.test/missing"), std::string::npos);
  // The one link, "gone" from / to /missing, is an inlink of /missing and an outlink of /.
  for (const char* name : {"Inlinks.csv", "Outlinks.csv"})
    EXPECT_NE(read_text(folder / name).find("gone"), std::string::npos) << name;
  // The numbered files belong to the pages at the other end, which lack the link in that
  // direction.
  for (const char* name : {"Inlinks_2.csv", "Outlinks_2.csv"})
    EXPECT_EQ(read_text(folder / name).find("gone"), std::string::npos) << name;
}

// Two sitemaps of one stem would share their file names, the index's too.
TEST_F(ExportTasks, DifferentSitemapsInOneFolderEachKeepTheirFiles) {
  const auto folder = tmp / "out" / "site";
  core::SitemapOptions with_404;
  with_404.include_non_200 = true;
  core::SitemapOptions named;
  named.file_stem = "sitemap_2";
  // The default options take sitemap, the 404 variant moves on to sitemap_2, and the repeated
  // default reuses sitemap. The last one asks for the stem sitemap_2 by itself, finds it taken by
  // different options and becomes sitemap_2_2.
  auto written = run({spec(core::SitemapOptions{}, core::Format::Xml), spec(with_404, core::Format::Xml),
                      spec(core::SitemapOptions{}, core::Format::Xml), spec(named, core::Format::Xml)});
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, (Paths{folder / "sitemap.xml", folder / "sitemap_2.xml", folder / "sitemap.xml",
                             folder / "sitemap_2_2.xml"}));
  EXPECT_EQ(read_text(folder / "sitemap.xml").find("/missing"), std::string::npos);
  // Only the variant with include_non_200 may list the 404 page; this shows that each name holds
  // the content of its own options.
  EXPECT_NE(read_text(folder / "sitemap_2.xml").find("/missing"), std::string::npos);
  EXPECT_EQ(read_text(folder / "sitemap_2_2.xml").find("/missing"), std::string::npos);
}

// All three requests ask for the mark, but just the tab export honours it.
TEST_F(ExportTasks, OnlyTabExportsWriteTheByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  auto written = run({
      spec(core::TabExport{core::TabId::Internal, std::nullopt}, core::Format::Csv, true),
      spec(core::BulkExport{core::BulkExportKind::BrokenLinks, {}}, core::Format::Csv, true),
      spec(core::Report{core::ReportKind::CrawlSummary, {}}, core::Format::Csv, true),
  });
  ASSERT_TRUE(written) << written.error().display();
  // A lower bound, because the crawl summary writes one file per section.
  ASSERT_GE(written->size(), 3u);
  EXPECT_TRUE(read_text((*written)[0]).starts_with(bom));
  // Starts at 1 because entry 0 is the tab export, the one file that carries the mark.
  for (std::size_t i = 1; i < written->size(); ++i) {
    EXPECT_FALSE(read_text((*written)[i]).starts_with(bom)) << (*written)[i];
    EXPECT_EQ((*written)[i].parent_path(), tmp / "out" / "site");
  }
}

TEST_F(ExportTasks, FailuresEndTheRun) {
  // Nothing to run touches no crawl.
  auto none = run({}, "not-open");
  ASSERT_TRUE(none);
  // An empty list succeeds even for a crawl that is not open, so the crawl is not looked up before
  // there is something to export.
  EXPECT_TRUE(none->empty());

  auto closed = run({spec(core::BulkExport{})}, "not-open");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ServiceErrorKind::NotFound);

  core::CardsExportOptions cards;
  cards.openai_feed = true;
  cards.seller_name = "  ";
  // The crawl is not open here either, yet the error is InvalidInput and not NotFound. The blank
  // seller name is therefore caught before the crawl is looked up, and spaces alone count as
  // blank.
  auto refused = run({spec(cards), spec(core::BulkExport{})}, "not-open");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_NE(refused.error().message.find("OpenAI feed"), std::string::npos);

  // The first export is written before the second fails.
  auto partial = run({spec(core::BulkExport{core::BulkExportKind::Cookies, {}}),
                      spec(core::Report{core::ReportKind::CrawlPath, "https://site.test/nowhere"})});
  ASSERT_FALSE(partial);
  // Failing later does not undo finished exports: the cookies file stays although the path to an
  // unknown URL cannot be reported.
  EXPECT_TRUE(std::filesystem::exists(tmp / "out" / "site" / "Cookies.csv"));
}

// Cut off midway through the sections of a report: the error names every
// file this run put in place, those of the report's earlier sections too,
// and nothing is left half-written under a file's name.
TEST_F(ExportTasks, ARunCutOffNamesTheFilesWrittenWhole) {
  const auto out = tmp / "out" / "site";
  // A folder where the report's second section goes: that write fails.
  std::filesystem::create_directories(out / "crawl_summary_http_status.csv");
  auto cut = run({spec(core::BulkExport{core::BulkExportKind::Cookies, {}}), spec(core::Report{core::ReportKind::CrawlSummary, {}})});
  ASSERT_FALSE(cut);
  const auto& message = cut.error().message;
  // The list keeps the order of writing: the earlier export first, then the report's first
  // section.
  EXPECT_NE(message.find("; written whole before it: " + (out / "Cookies.csv").string() + ", " +
                         (out / "crawl_summary_summary.csv").string()),
            std::string::npos)
      << message;
  // The third section comes after the failure, so the message must not mention it.
  EXPECT_EQ(message.find("crawl_summary_content_types"), std::string::npos) << message;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The middle entry is the blocking folder made above. Any leftover temporary file would show up
  // here as an extra name.
  EXPECT_EQ(left, (std::vector<std::string>{"Cookies.csv", "crawl_summary_http_status.csv", "crawl_summary_summary.csv"}));

  // A preset's tables the same way.
  core::ExportPreset preset;
  preset.name = "weekly";
  preset.items = {core::TabExport{core::TabId::Internal, std::nullopt}, core::BulkExport{core::BulkExportKind::Cookies, {}}};
  // A first complete run reveals which paths the preset uses, so the test need not spell them out.
  // Those files are then removed and a folder is put at the last path, which makes the second run
  // fail on its last table.
  const auto whole = run({spec(preset)});
  ASSERT_TRUE(whole) << whole.error().display();
  ASSERT_EQ(whole->size(), 2u);
  for (const auto& p : *whole) std::filesystem::remove(p);
  std::filesystem::create_directories(whole->back());
  auto cut_preset = run({spec(preset)});
  ASSERT_FALSE(cut_preset);
  // Checks the end of the message, so nothing may follow the first file in the list.
  EXPECT_TRUE(cut_preset.error().message.ends_with("; written whole before it: " + whole->front().string()))
      << cut_preset.error().message;
}

TEST_F(ExportTasks, SitemapsCardsAndPresetsRunAmongTheOthers) {
  core::ExportPreset preset;
  preset.name = "weekly";
  preset.items = {core::TabExport{core::TabId::Internal, std::nullopt}, core::BulkExport{core::BulkExportKind::Cookies, {}}};
  // The request's format and byte-order mark take the place of the preset's.
  preset.format = core::Format::Csv;
  // The preset asks for Csv but the request for Xlsx, and the request wins, as the workbook below
  // shows.
  auto written = run({spec(core::SitemapOptions{}), spec(preset, core::Format::Xlsx), spec(core::CardsExportOptions{})});
  ASSERT_TRUE(written) << written.error().display();
  ASSERT_GE(written->size(), 3u);
  // Results follow the order of the requests, and the cards export reports its folder rather than
  // single files. The sitemap is thus at the front, the folder at the back and the preset's
  // workbook just before it.
  EXPECT_EQ(written->back(), tmp / "out" / "site");
  EXPECT_NE(read_text(written->front()).find("<loc>https://site.test/</loc>"), std::string::npos);
  const auto& workbook = (*written)[written->size() - 2];
  EXPECT_EQ(workbook.extension(), ".xlsx");
  EXPECT_TRUE(std::filesystem::is_regular_file(workbook));

  // The reverse case: the preset says Xlsx, the request says Csv with a byte-order mark. One item
  // in Csv gives one file, and the mark reaches it through the preset.
  preset.format = core::Format::Xlsx;
  preset.items = {core::TabExport{core::TabId::Internal, std::nullopt}};
  auto csv = run({spec(preset, core::Format::Csv, true)});
  ASSERT_TRUE(csv) << csv.error().display();
  ASSERT_EQ(csv->size(), 1u);
  EXPECT_EQ(csv->front().extension(), ".csv");
  EXPECT_TRUE(read_text(csv->front()).starts_with("\xEF\xBB\xBF"));
}

// A cancel asked of the card screen's build (left set once that job has
// stopped) is not a cancel of the cards export a schedule runs later.
TEST_F(ExportTasks, ScheduledCardsExportIgnoresTheCardScreensCancel) {
  // Set before the run, so an export that listened to this flag would stop at once.
  svc->card_job_cancel = true;
  core::CardsExportOptions cards;
  cards.llms = true;
  auto written = run({spec(cards)});
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, Paths{tmp / "out" / "site"});
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp / "out" / "site" / "llms.txt"));
  // The run must also leave the flag as it found it, since it belongs to the other job.
  EXPECT_TRUE(svc->card_job_cancel.load());
}

TEST_F(ExportTasks, FindingsOfExcludedUrlsStayOut) {
  auto config = core::default_crawl_config();
  // The pattern goes into the crawl's own settings, and /private/b has the same finding as /a, so
  // the exclusion is the only thing that separates them.
  config.issue_exclude_url_patterns = {"/private/"};
  const std::vector<std::string> urls = {"https://site.test/a", "https://site.test/private/b"};
  std::vector<core::Issue> issues;
  for (const auto& u : urls) issues.push_back({"page_titles.missing", u, std::nullopt});
  service::testing::crawl_with(*svc, "excl", {html_page(urls[0]), html_page(urls[1])}, issues, config);
  // A preset's item reads the crawl as the export of its own does.
  core::ExportPreset preset;
  preset.name = "weekly";
  preset.items = {core::TabExport{core::TabId::PageTitles, "page_titles.missing"}};
  auto written = run({spec(core::TabExport{core::TabId::PageTitles, "page_titles.missing"}),
                      spec(core::BulkExport{core::BulkExportKind::Findings, {}}), spec(preset)},
                     "excl");
  ASSERT_TRUE(written) << written.error().display();
  ASSERT_EQ(written->size(), 3u);
  for (const auto& path : *written) {
    auto text = read_text(path);
    // Both halves matter: without the check for /a, an empty export would pass as well.
    EXPECT_NE(text.find(urls[0]), std::string::npos) << path;
    EXPECT_EQ(text.find(urls[1]), std::string::npos) << path;
  }
}

// The crawl summary shows the health score, so an export that writes it,
// alone or in a preset, stores a fresh score first; the other reports leave
// the stored one as it was.
TEST_F(ExportTasks, OnlyTheCrawlSummaryRefreshesTheHealthScore) {
  auto crawl = crawls::get_open_crawl(*svc, "site");
  ASSERT_TRUE(crawl);
  const core::HealthRecord stale{100, 9, 0};
  // Reads the score from the store anew at each call and gives an optional, since a crawl may have
  // none.
  auto stored = [&] { return *(*crawl)->store->health_score(); };
  core::ExportPreset without;
  without.items = {core::Report{core::ReportKind::OrphanPages, {}}};
  // Differs from the first preset only by the added crawl summary, so a refresh can be put down to
  // that item.
  core::ExportPreset with = without;
  with.items.push_back(core::Report{core::ReportKind::CrawlSummary, {}});
  struct Case {
    core::ExportKind kind;
    bool refreshes;
  };
  for (const auto& c : std::vector<Case>{{core::Report{core::ReportKind::OrphanPages, {}}, false},
                                         {core::Report{core::ReportKind::CrawlPath, "https://site.test/missing"}, false},
                                         {without, false},
                                         {core::Report{core::ReportKind::CrawlSummary, {}}, true},
                                         {with, true}}) {
    // The stale score is put back before each case; otherwise a refresh in one case would hide
    // what the next one does.
    ASSERT_TRUE((*crawl)->store->set_health_score(stale));
    ASSERT_TRUE(run({spec(c.kind)}));
    if (c.refreshes) {
      ASSERT_TRUE(stored());
      // Compares against the stale record only, so the test does not depend on how the score is
      // worked out.
      EXPECT_NE(*stored(), stale) << c.kind.index();
    } else {
      EXPECT_EQ(stored(), std::optional<core::HealthRecord>(stale)) << c.kind.index();
    }
  }
}

}  // namespace
}  // namespace brinvalk::service::exports
