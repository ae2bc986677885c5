// Tables, findings, links and exports of a crawl read through the backend.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "backend/export_format.hpp"
#include "backend_fixture.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "labels/crawl_columns.hpp"

namespace brinvalk::backend::testing {
namespace {

// Runs a shell command and returns its standard output. The exit status is dropped and a command
// that cannot start gives an empty string, so callers compare the text with what they expect.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Opens a backend on the folder and the stored crawl in it. Null only when the backend itself
// fails; a crawl that does not open is recorded as a failure and the backend is still returned.
// Drop other handles to the file first.
std::shared_ptr<ServiceBackend> open_crawl(const TempDir& dir, const fs::path& path) {
  auto backend = open_backend(dir.path());
  if (!backend) return nullptr;
  auto opened = backend->open_stored_crawl(path.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  return backend;
}

// Takes the first error-level finding on page titles from the catalogue, so the tests do not
// depend on a fixed id. The reference points into the catalogue itself.
const analysis::FilterDef& error_finding() {
  for (const auto& def : analysis::catalogue())
    if (def.is_issue && def.kind == analysis::FilterKind::Error && def.tab == core::TabId::PageTitles) return def;
  // Googletest reports the exception as a failure of the calling test.
  throw std::runtime_error("no error finding");
}

// Covers the limits of a row window, the two ways rows are read (table row or full record) and
// what sorting does with and without a sort key.
TEST(Tables, PageRowsCapTheirWindowAndReadFullRecordsForContent) {
  TempDir dir;
  fs::path path;
  {
    // Fifty more than the 10,000 rows one window may hold.
    auto pages = pages_of("https://site.test/p", 10050);
    // Only the first page gets a header, which later shows that a stored record was read.
    pages[0].fetch.headers = {{"server", "fixture"}};
    // Only the path is kept, so the store handle goes away with the temporary before the backend
    // opens the file.
    path = make_crawl_file(dir.path(), "big", pages).path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  // A limit of 0 is raised to one row.
  auto one = backend->page_rows({"internal.all", "", std::nullopt}, 0, 0);
  EXPECT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.total, 10050u);
  auto many = backend->page_rows({"internal.all", "", std::nullopt}, 0, 50000);
  // 50,000 asked, 10,000 given; the total still counts every match.
  EXPECT_EQ(many.rows.size(), 10000u);
  EXPECT_EQ(many.total, 10050u);
  // A search of blanks alone narrows nothing.
  EXPECT_EQ(backend->page_count({"internal.all", "  ", std::nullopt}), 10050u);
  EXPECT_EQ(backend->page_count({"", "p1004", std::nullopt}), 11u);  // p1004, p10040..p10049

  // Looks for the crawl time, which the backend adds to a row as an extra header; the fixture
  // pages never set it. Only the length of the value is checked, because the time differs from run
  // to run.
  auto has_crawled_at = [](const core::PageRecord& r) {
    return std::any_of(r.fetch.headers.begin(), r.fetch.headers.end(),
                       [](const auto& h) { return h.first == "x-brinvalk-crawled-at" && h.second.size() == 19; });
  };
  auto internal = backend->page_rows({"internal.all", "", std::nullopt}, 0, 1);
  ASSERT_EQ(internal.rows.size(), 1u);
  EXPECT_TRUE(has_crawled_at(internal.rows[0]));
  EXPECT_EQ(internal.rows[0].data->titles, std::vector<std::string>{"Title of https://site.test/p0"});
  EXPECT_TRUE(internal.rows[0].data->text.empty());  // the table row alone

  // The content table needs the page text, so its rows come from the full records: text and stored
  // headers are there.
  auto content = backend->page_rows({"content.all", "", std::nullopt}, 0, 160);
  ASSERT_EQ(content.rows.size(), 160u);
  EXPECT_EQ(content.rows[0].data->text, "words of the page https://site.test/p0");
  // The stored header stays in front; the added crawl time does not displace it.
  EXPECT_EQ(content.rows[0].fetch.headers.front(), (std::pair<std::string, std::string>("server", "fixture")));
  EXPECT_TRUE(std::all_of(content.rows.begin(), content.rows.end(), has_crawled_at));

  // Sorted by URL descending (column 0), and by a column without a sort key.
  auto sorted = backend->page_rows({"internal.all", "", TableSort{0, false}}, 0, 1);
  // URLs compare as text: "p9999" comes after "p10049" because 9 is greater than 1, so it leads
  // the descending order.
  EXPECT_EQ(sorted.rows[0].url, "https://site.test/p9999");
  auto unsorted = backend->page_rows({"internal.all", "", TableSort{29, false}}, 0, 1);
  // Column 29 has no sort key, so the rows keep crawl order, and the descending direction changes
  // nothing: p0 stays first.
  EXPECT_EQ(unsorted.rows[0].url, "https://site.test/p0");

  auto counts = backend->filter_counts();
  EXPECT_EQ(counts["internal.all"], 10050u);
  EXPECT_EQ(counts["internal.html"], 10050u);
  // Asked with count, because the index operator would insert a missing key and hide its absence.
  EXPECT_EQ(counts.count("page_titles.all"), 1u);
  // Opening and reading a stored crawl leaves no events waiting.
  EXPECT_TRUE(backend->take_pending_events().empty());
}

// Tables read from the pages table show what the page's export shows: a
// chain's first hop and the page's own meta robots tag.
TEST(Tables, RedirectAndMetaRobotsCellsMatchTheStoredPage) {
  TempDir dir;
  fs::path path;
  {
    auto meta = page("https://site.test/meta");
    // Noindex and nofollow come from the page's own tag here; the next page gets noindex from a
    // response header only.
    meta.data->directives.meta_robots = {"noindex, nofollow"};
    meta.data->directives.noindex = meta.data->directives.nofollow = true;
    auto header = page("https://site.test/header");
    header.data->directives.x_robots = {"noindex"};
    header.data->directives.noindex = true;
    auto chain = page("https://site.test/old", 301);
    // The chain ends at /new but its first hop leads to /middle, so a cell that showed the end
    // would be noticed.
    chain.fetch.final_url = "https://site.test/new";
    chain.fetch.redirect_chain = {{"https://site.test/old", 301, "/middle"}, {"https://site.test/middle", 302, "/new"}};
    // A redirect answer has no parsed page, so the data the helper filled in is removed.
    chain.data.reset();
    auto loop = page("https://site.test/loop", 302);
    // The helper left final_url equal to the URL, so only the chain entry tells that this page
    // redirected.
    loop.fetch.redirect_chain = {{"https://site.test/loop", 302, "/loop"}};
    loop.data.reset();
    path = make_crawl_file(dir.path(), "cells", {meta, header, chain, loop}).path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  auto internal = backend->page_rows({"internal.all", "", std::nullopt}, 0, 10);
  // Without a sort the rows come in the order they were stored: meta, header, chain, loop.
  ASSERT_EQ(internal.rows.size(), 4u);
  namespace ui = desktop::ui;
  using ui::CrawlColumn;
  EXPECT_EQ(ui::cell_text(internal.rows[0], CrawlColumn::meta_robots), "noindex, nofollow");
  // The header's noindex must not appear in the column of the meta tag.
  EXPECT_EQ(ui::cell_text(internal.rows[1], CrawlColumn::meta_robots), "");
  auto codes = backend->page_rows({"response_codes.all", "", std::nullopt}, 0, 10);
  ASSERT_EQ(codes.rows.size(), 4u);
  EXPECT_EQ(ui::cell_text(codes.rows[2], CrawlColumn::redirect_url), "https://site.test/middle");
  // A redirect back to itself stores no target, yet it redirected.
  EXPECT_EQ(ui::cell_text(codes.rows[3], CrawlColumn::redirect_url), "https://site.test/loop");
  EXPECT_EQ(ui::cell_text(codes.rows[3], CrawlColumn::redirect_type), "HTTP redirect (302)");
  auto by_type = backend->page_rows(
      {"response_codes.all", "", TableSort{static_cast<std::uint8_t>(CrawlColumn::redirect_type), true}}, 0, 10);
  std::vector<std::string> types;
  for (const auto& r : by_type.rows) types.push_back(ui::cell_text(r, CrawlColumn::redirect_type));
  // Both pages that did not redirect have an empty cell, and empty sorts first.
  EXPECT_EQ(types, (std::vector<std::string>{"", "", "HTTP redirect (301)", "HTTP redirect (302)"}));
}

// The redirect columns sort by what their cells show, the first hop, where
// the stored columns hold the chain's end and its length.
TEST(Tables, RedirectColumnsSortByTheFirstHopTheyShow) {
  // Uses a real crawl, so that the stored redirect columns are the ones a crawl fills in.
  TempDir dir;
  testkit::HttpServer server;
  using testkit::Response;
  // Three of the four chains, those of /b, /m and /d, end at the same page, /aa, while the four
  // first hops all differ. Ordering by the end of the chain would leave those three tied.
  server.routes({
      {"/", Response::html("<html><head><title>Home</title></head><body><h1>Home</h1>"
                           "<a href=\"/a\">a</a> <a href=\"/b\">b</a> <a href=\"/d\">d</a></body></html>")},
      {"/a", Response::redirect(301, "/zz")},  // one hop
      {"/b", Response::redirect(307, "/m")},   // b, m, aa
      {"/m", Response::redirect(302, "/aa")},
      {"/d", Response::redirect(308, "/b")},   // d, b, m, aa
      {"/zz", Response::html("<html><head><title>zz</title></head><body>zz</body></html>")},
      {"/aa", Response::html("<html><head><title>aa</title></head><body>aa</body></html>")},
  });
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(site_config(server)));
  ASSERT_EQ(wait_settled(*backend), CrawlState::Finished);

  namespace ui = desktop::ui;
  using ui::CrawlColumn;
  // Sorts by a column and returns the text of that same column, so that the order is compared with
  // what the user reads.
  auto column = [&](CrawlColumn c, bool ascending) {
    auto rows = backend->page_rows({"response_codes.redirection_3xx", "", TableSort{static_cast<std::uint8_t>(c), ascending}}, 0, 10);
    std::vector<std::string> cells;
    for (const auto& r : rows.rows) cells.push_back(ui::cell_text(r, c));
    return cells;
  };
  // First hops: /m goes to /aa, /d to /b, /b to /m and /a to /zz. Home does not link to /m, yet it
  // has a row of its own, since /aa can only come from it.
  EXPECT_EQ(column(CrawlColumn::redirect_url, true),
            (std::vector<std::string>{server.url("/aa"), server.url("/b"), server.url("/m"), server.url("/zz")}));
  // No two cells are equal, so descending is the exact mirror.
  EXPECT_EQ(column(CrawlColumn::redirect_url, false),
            (std::vector<std::string>{server.url("/zz"), server.url("/m"), server.url("/b"), server.url("/aa")}));
  auto types = column(CrawlColumn::redirect_type, true);
  // Stops here on a wrong count, since the lines below index the first and last cell.
  ASSERT_EQ(types.size(), 4u);
  // Checked as text order; with the codes 301, 302, 307 and 308 the first and last cells are then
  // known.
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end())) << types[0] << ", " << types[1] << ", " << types[2];
  EXPECT_NE(types[0].find("301"), std::string::npos);
  EXPECT_NE(types[3].find("308"), std::string::npos);
}

// Columns whose sort key the store computes from what it holds sort in the
// order of their cells, both ways; characters are counted, not bytes.
TEST(Tables, ComputedKeysSortAsTheirCellsRead) {
  TempDir dir;
  fs::path path;
  {
    // A page that differs from the others only in its second-level headings.
    auto headed = [](const std::string& url, std::vector<std::string> h2) {
      auto p = page(url);
      p.data->h2 = std::move(h2);
      return p;
    };
    // Page c tells characters from bytes: its first heading is three accented letters, six bytes
    // in UTF-8. By characters it sorts before the four of page a, by bytes it would come after
    // them. Its longer second heading must not count.
    path = make_crawl_file(dir.path(), "h2", {headed("https://site.test/a", {"abcd"}),
                                              headed("https://site.test/b", {}),
                                              headed("https://site.test/c", {"\xc3\xa9\xc3\xa9\xc3\xa9", "longer second"}),
                                              headed("https://site.test/d", {"abcdefghij"}),
                                              headed("https://site.test/e", {"ab"})})
               .path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  namespace ui = desktop::ui;
  using ui::CrawlColumn;
  // Adds the last letter of the URL to each cell, so that "3 c" shows both the value and the page
  // it belongs to.
  auto cells = [&](CrawlColumn c, bool ascending) {
    std::vector<std::string> out;
    for (const auto& r : backend->page_rows({"internal.all", "", TableSort{static_cast<std::uint8_t>(c), ascending}}, 0, 10).rows)
      out.push_back(ui::cell_text(r, c) + " " + r.url.substr(r.url.size() - 1));
    return out;
  };
  const struct {
    CrawlColumn column;
    // Lengths sort as numbers: 10 comes last, where text order would put it before 2. A page
    // without headings reads 0.
    std::vector<std::string> ascending;  // cell and page, in table order
  } cases[] = {
      {CrawlColumn::h2_len, {"0 b", "2 e", "3 c", "4 a", "10 d"}},
      // Always empty: crawl order either way.
      {CrawlColumn::image_alt, {" a", " b", " c", " d", " e"}},
  };
  for (const auto& c : cases) {
    // The sortable columns come as a bit mask: shifting by the column's number and keeping the
    // lowest bit tells whether that column is in it.
    EXPECT_TRUE(backend->sortable_page_columns() >> static_cast<int>(c.column) & 1) << static_cast<int>(c.column);
    EXPECT_EQ(cells(c.column, true), c.ascending) << static_cast<int>(c.column);
    EXPECT_EQ(cells(c.column, false), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()))
        << static_cast<int>(c.column);
  }
}

// Follows one finding through the score, an accepted note, its restoration and the AI-fix export.
// The counts go 37, 36 and back to 37, and the export needs the last of these.
TEST(Findings, HealthScoreAndAcceptedNotes) {
  TempDir dir;
  const auto& finding = error_finding();
  fs::path path;
  {
    auto file = make_crawl_file(dir.path(), "scored", pages_of("https://site.test/p", 200));
    std::vector<core::Issue> issues;
    // One issue each on p0 to p36, so issues and affected pages are both 37.
    for (int i = 0; i < 37; ++i) issues.push_back({std::string(finding.id), "https://site.test/p" + std::to_string(i), "d"});
    ASSERT_TRUE(file.store->queue_issues(issues));
    ASSERT_TRUE(file.store->flush());
    path = file.path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  auto health = backend->health_summary();
  ASSERT_TRUE(health);
  // 163 of 200 pages are free of errors, which is 81.5 percent and agrees with a score of 82.
  EXPECT_EQ(*health, (HealthRecord{82, 200, 37}));

  auto overview = backend->findings_overview();
  ASSERT_FALSE(overview.rows.empty());
  EXPECT_EQ(overview.rows[0].id, finding.id);
  EXPECT_EQ(overview.rows[0].count, 37u);

  std::string note(500, 'n');
  // 504 characters with the blanks, yet accepted: a note is measured after trimming, unlike a
  // scenario name.
  EXPECT_TRUE(backend->accept_finding(std::string(finding.id), "https://site.test/p0", "  " + note + "  "));
  auto too_long = backend->accept_finding(std::string(finding.id), "https://site.test/p1", note + "n");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "InvalidInput: the note is longer than 500 characters: shorten it");
  // An ordinary table filter is no finding and cannot be accepted.
  auto not_finding = backend->accept_finding("internal.html", std::nullopt, "");
  ASSERT_FALSE(not_finding);
  // rfind with position 0 only tests whether the text begins with the prefix.
  EXPECT_EQ(not_finding.error().rfind("InvalidInput: 'internal.html' is not a finding id", 0), 0u);

  overview = backend->findings_overview();
  // Only the note for p0 was stored; the two refused calls left nothing.
  ASSERT_EQ(overview.accepted.size(), 1u);
  EXPECT_EQ(overview.accepted[0].note, note);
  // Accepting takes p0 out of the finding's count and out of the health summary below.
  EXPECT_EQ(overview.rows[0].count, 36u);
  EXPECT_EQ(backend->health_summary()->pages_with_errors, 36u);
  EXPECT_TRUE(backend->unaccept_finding(std::string(finding.id), "https://site.test/p0"));
  EXPECT_EQ(backend->findings_overview().rows[0].count, 37u);
  // Restored already (a second click, or another program): nothing to do, no error.
  auto again = backend->unaccept_finding(std::string(finding.id), "https://site.test/p0");
  EXPECT_TRUE(again) << again.error();

  // The AI-fix package: a guide and one CSV per finding, nothing staged in TMPDIR.
  TempDir tmp;
  // Points the temporary folder at an empty one, so that anything the export left there would be
  // seen.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  // The folder "out" does not exist yet; the export has to create it.
  auto zip = dir.path() / "out" / "ai-fix.zip";
  auto written = backend->export_ai_fix(zip.string());
  // Undone before the assertion, which may leave the test early and would otherwise pass the
  // setting on to later tests.
  unsetenv("TMPDIR");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->rows, 37u);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // Python reads the archive independently: it checks the stored checksums, then prints each name
  // with its number of lines.
  auto listing = run("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                     "[print(n, len(z.read(n).splitlines())) for n in z.namelist()]\" " + zip.string());
  auto slug = std::string(finding.id);
  // File names use the finding's id with dashes for dots, so "a.b" becomes "a-b".
  std::replace(slug.begin(), slug.end(), '.', '-');
  EXPECT_EQ(listing.rfind("AI-FIX-INSTRUCTIONS.md ", 0), 0u) << listing;
  // 38 lines are the header and 37 rows.
  EXPECT_NE(listing.find("findings/001-" + slug + ".csv 38\n"), std::string::npos) << listing;
  // p3 is one of the 37 pages with the finding, so its label must be in the prompt.
  auto prompt = backend->ai_fix_prompt("https://site.test/p3");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->rfind("# Fix the findings on https://site.test/p3", 0), 0u);
  EXPECT_NE(prompt->find(std::string(finding.label)), std::string::npos);
}

// The current view's file lists what the table shows, in its order.
TEST(Exports, ViewFollowsTheTablesSortAndSearch) {
  TempDir dir;
  fs::path path;
  {
    auto pages = pages_of("https://site.test/p", 100);
    // Multiplying by 7 modulo 12 scatters the sizes: pages 0, 1 and 2 get 0, 700 and 200. A
    // hundred pages share twelve sizes, so the file must also order equal sizes as the table does.
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].fetch.size_bytes = (i * 7) % 12 * 100;
    path = make_crawl_file(dir.path(), "site", pages).path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  auto urls_of_csv = [](const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    std::vector<std::string> urls;
    while (std::getline(in, line)) urls.push_back(line.substr(0, line.find(',')));
    // The address is the first column, and these URLs hold no comma, so cutting at the first one
    // is enough.
    return urls;
  };
  auto urls_of_table = [&](const TableQuery& q) {
    std::vector<std::string> urls;
    // 200 is more than the 100 pages, so the whole view is read.
    for (const auto& r : backend->page_rows(q, 0, 200).rows) urls.push_back(r.url);
    return urls;
  };
  // Pages-table column positions: 0 address, 20 size, 29 meta robots (no sort key).
  constexpr std::uint8_t size_column = 20;
  // A view of a few pages (p1, p10-p19 of 100) has its records read alone, in
  // its order; a larger one (every page, or the 19 with a "1") is taken from
  // a walk of the crawl.
  const TableQuery queries[] = {
      {"internal.all", "", TableSort{size_column, false}},
      {"internal.all", "p1", TableSort{size_column, true}},
      {"internal.all", "p1", TableSort{size_column, false}},
      {"internal.all", "p1", std::nullopt},
      {"internal.all", "1", TableSort{size_column, false}},
      {"internal.all", "1", std::nullopt},
      {"internal.html", "", TableSort{0, false}},
  };
  int n = 0;
  for (const auto& q : queries) {
    // A file of its own for each query, so no result can come from an earlier export.
    const auto file = dir.path() / ("view" + std::to_string(n++) + ".csv");
    const auto table = urls_of_table(q);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(table.empty());
    auto rows = backend->export_view(q, file.string());
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, table.size());
    EXPECT_EQ(urls_of_csv(file), table) << q.filter << " " << q.search;
  }
  // A column the store cannot order by leaves crawl order, as the table does.
  const TableQuery unsortable{"internal.all", "", TableSort{29, true}};
  backend->export_view(unsortable, (dir.path() / "robots.csv").string());
  EXPECT_EQ(urls_of_csv(dir.path() / "robots.csv"), urls_of_table(unsortable));
}

// Calls each kind of export once on a small crawl and checks what it reports: rows, files or URLs,
// depending on the kind.
TEST(Exports, ViewBulkReportAndSitemapFilesOfTheOpenCrawl) {
  TempDir dir;
  fs::path path;
  {
    auto file = make_crawl_file(dir.path(), "site", pages_of("https://site.test/p", 12));
    path = file.path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  // Never created here; the first export makes it.
  auto out = dir.path() / "out";
  auto rows = backend->export_view({"internal.all"}, (out / "internal.xlsx").string());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, 12u);
  EXPECT_TRUE(fs::exists(out / "internal.xlsx"));
  // A failed export turns into 0 and fails the comparison, instead of throwing.
  EXPECT_EQ(backend->export_view({}, (out / "all.csv").string()).value_or(0), 12u);
  // The table's search narrows the file to the rows it lists.
  const backend::TableQuery searched{"internal.all", "p1", std::nullopt};
  const auto listed = backend->page_count(searched);
  // Makes sure that the search really narrows; matching none or all would not test it.
  ASSERT_GT(listed, 0u);
  ASSERT_LT(listed, 12u);
  EXPECT_EQ(backend->export_view(searched, (out / "searched.csv").string()).value_or(0), listed);
  auto unknown = backend->export_view({"no.such_filter"}, (out / "x.csv").string());
  ASSERT_FALSE(unknown);
  // Only the kind of error is checked, not its wording.
  EXPECT_EQ(unknown.error().rfind("InvalidInput: ", 0), 0u);

  auto bulk = backend->bulk_export({core::BulkExportKind::LinkGraph, ""}, (out / "links.csv").string());
  ASSERT_TRUE(bulk) << bulk.error();
  // A kind that gives a single table answers the file it was asked to write.
  EXPECT_EQ(bulk->paths, std::vector<std::string>{(out / "links.csv").string()});
  EXPECT_EQ(bulk->count, 0u);  // rows written: the pages link nowhere
  // A per-URL kind answers its folder and the files written into it.
  auto texts = backend->bulk_export({core::BulkExportKind::ExtractedText, ""}, (out / "texts").string());
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(texts->paths, std::vector<std::string>{(out / "texts").string()});
  // At least one file for each of the twelve pages.
  EXPECT_GE(texts->count, 12u);
  // Here the format is an argument and the path is a folder, so no extension decides it.
  auto report = backend->export_reports({core::Report{core::ReportKind::CrawlSummary, ""}}, core::Format::Csv,
                                         (out / "r").string());
  ASSERT_TRUE(report) << report.error();
  ASSERT_FALSE(report->paths.empty());
  for (const auto& p : report->paths) EXPECT_TRUE(fs::exists(p)) << p;
  auto sitemaps = backend->export_sitemaps(core::SitemapOptions{}, (out / "maps").string());
  ASSERT_TRUE(sitemaps) << sitemaps.error();
  EXPECT_FALSE(sitemaps->paths.empty());
  EXPECT_EQ(sitemaps->count, 12u);  // the URLs listed, not the files
  EXPECT_NE(backend->ai_export_dir().find("Brinvalk"), std::string::npos);
}

// The last extension counts, in either letter case: "a.b.json" is JSON. An unknown or missing one
// gives CSV, and so does ".xlsx", a name that starts with its only dot.
TEST(Exports, FormatFollowsTheExtension) {
  struct Case {
    const char* path;
    core::Format format;
  } cases[] = {{"broken.XLSX", core::Format::Xlsx}, {"broken.ndjson", core::Format::Ndjson},
               {"broken.jsonl", core::Format::Ndjson}, {"a.b.json", core::Format::Json},
               {"broken.txt", core::Format::Csv},   {"broken", core::Format::Csv},
               {".xlsx", core::Format::Csv},        {"dir/out.xml", core::Format::Xml}};
  for (const auto& c : cases) EXPECT_EQ(export_format_for_path(c.path), c.format) << c.path;
}

// Broken links read while rows still wait in the service's write buffer.
TEST(Links, BrokenLinksSeeBufferedRowsAndExportEveryRow) {
  // Stores 200,000 broken links, then adds one more through the open crawl without flushing it,
  // and expects both the table and the two export formats to include it.
  TempDir dir;
  fs::path path;
  {
    auto pages = pages_of("https://site.test/src", 1000);
    auto gone = pages_of("https://site.test/gone", 200, 404);
    // The targets must be pages of the crawl themselves: their 404 is what makes the links broken.
    pages.insert(pages.end(), gone.begin(), gone.end());
    auto file = make_crawl_file(dir.path(), "links", pages);
    std::vector<core::Link> links;
    for (int s = 0; s < 1000; ++s)
      for (int t = 0; t < 200; ++t)
        links.push_back({.from = "https://site.test/src" + std::to_string(s), .to = "https://site.test/gone" + std::to_string(t),
                         .anchor = "a"});
    ASSERT_TRUE(file.store->queue_links(std::move(links)));
    ASSERT_TRUE(file.store->flush());
    path = file.path;
  }
  auto backend = open_crawl(dir, path);
  ASSERT_TRUE(backend);
  // 1,000 sources with 200 links each.
  EXPECT_EQ(backend->broken_link_count().total, 200000u);

  auto crawl = service::crawls::get_open_crawl(*backend->service(), *backend->current_crawl_id());
  ASSERT_TRUE(crawl);
  // The only page with status 500, so the server-error filter below can match nothing but its
  // link. No flush follows, on purpose.
  ASSERT_TRUE((*crawl)->store->queue_page(page("https://site.test/late", 500)));
  ASSERT_TRUE((*crawl)->store->queue_links(std::vector<core::Link>{{.from = "https://site.test/src0", .to = "https://site.test/late"}}));
  // Gives up our reference; the crawl stays open in the service with the new rows still unflushed.
  crawl->reset();
  BrokenLinkQuery server_errors;
  server_errors.filter = store::BrokenLinkFilter::ServerError;
  auto late = backend->broken_link_rows(server_errors, 0, 10);
  // Finding the one link shows that the read took the buffered page and link into account.
  ASSERT_EQ(late.total, 1u);
  EXPECT_EQ(late.rows[0].target, "https://site.test/late");

  auto csv = dir.path() / "broken.csv";
  ASSERT_TRUE(backend->export_broken_links({}, csv.string()));
  std::ifstream in(csv);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "Source,Destination,Status Code,Status,Type,Anchor Text,Alt Text,Follow,Link Position,Internal");
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // The 200,000 stored links and the late one; the header was read before the loop.
  EXPECT_EQ(lines, 200001u);

  // The extension in capitals must still choose a workbook.
  auto xlsx = dir.path() / "broken.XLSX";
  ASSERT_TRUE(backend->export_broken_links({}, xlsx.string()));
  // Opened read-only, so that openpyxl streams the rows instead of loading the whole sheet.
  auto rows = run("/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1], read_only=True).active; "
                  "print(sum(1 for _ in ws.iter_rows(values_only=True)))\" " + xlsx.string());
  // One more than the CSV count, because the header row is counted here.
  EXPECT_EQ(rows, "200002\n");
}

}  // namespace
}  // namespace brinvalk::backend::testing
