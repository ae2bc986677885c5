/*
 * Checks what an exported tab holds: its columns, the value of each cell, and which pages become
 * rows in which order. Tests of single cells build a page record in memory and ask for a cell by
 * its built-in number, so no store is involved. Tests of rows fill a temporary crawl, with its
 * settings, pages, links, findings, imports or bot hits, then open the reader with `read()` and
 * export through it. The export result is moved into `rows_of`, so its headers have to be read
 * before that. Rows are compared in order, since the order is part of what the export promises.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "brinvalk/core/records/render_results.hpp"
#include "brinvalk/export/tabs.hpp"
#include "crawl_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace fixture;

namespace {

// Takes the columns by value, so a fresh list and one still held by a result can both be passed,
// and the caller's list stays intact for later checks on keys.
std::vector<std::string> headers_of(std::vector<columns::ExportColumn> cols) {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.header);
  return out;
}

// Relies on the URL being the first column of the tab. A failed export is recorded as a test
// failure and gives an empty list, so a test that expects no rows cannot pass on an error.
std::vector<std::string> urls_of(store::StoreReadSeam& reader, core::TabId tab, std::optional<std::string> filter) {
  auto table = tab_export_rows(reader, tab, filter);
  EXPECT_TRUE(table) << (table ? "" : table.error().display());
  std::vector<std::string> out;
  if (!table) return out;
  for (const auto& row : rows_of(std::move(*table))) out.push_back(cell_text(row[0]));
  return out;
}

// Key and header are placeholders; the built-in id picks the value. There is no reader here, so
// what a record cannot know by itself, such as the number of pages in the crawl, has to come in
// through `extras`.
Cell cell(std::uint8_t id, const core::PageRecord& page, const columns::TabExtras& extras = {}) {
  return columns::page_cell_value(columns::ExportColumn{"k", "h", columns::Builtin{id}, false}, page, extras);
}

}  // namespace

TEST(TabColumns, BuiltInSets) {
  auto internal = headers_of(columns::base_columns(core::TabId::Internal));
  EXPECT_EQ(internal.size(), 53u);
  EXPECT_EQ(std::vector<std::string>(internal.begin(), internal.begin() + 6),
            (std::vector<std::string>{"URL", "Status Code", "Status", "Indexability", "Indexability Reason",
                                      "Content Type"}));
  // The whole list is spelled out because order matters as much as presence: the same fields that
  // open the Internal tab stand here in another order, with the content type ahead of the status.
  EXPECT_EQ(headers_of(columns::base_columns(core::TabId::External)),
            (std::vector<std::string>{"URL", "Content Type", "Status Code", "Status", "Indexability",
                                      "Indexability Reason", "Size (bytes)", "Crawl Depth", "Inlinks", "Linking pages",
                                      "Share (%)", "Response Time", "Redirect URL", "Redirect Type", "Content hash"}));
  auto hreflang = headers_of(columns::base_columns(core::TabId::Hreflang));
  EXPECT_EQ(hreflang.size(), 17u);
  // Takes the seventh to ninth headers: the tab's own columns follow six leading ones, starting
  // with the count and then the first numbered pair.
  EXPECT_EQ(std::vector<std::string>(hreflang.begin() + 6, hreflang.begin() + 9),
            (std::vector<std::string>{"Hreflang tags found", "Hreflang 1", "Hreflang 1 URL"}));
  EXPECT_EQ(columns::builtin_info(40).header, "rel=\"next\"");
  EXPECT_EQ(columns::builtin_info(118).header, "Invalid Elements in <head>");
  EXPECT_EQ(tab_slug(core::TabId::CustomExtraction), "custom_extraction");
  EXPECT_EQ(tab_slug(core::TabId::Logs), "logs");
}

TEST(TabColumns, CustomNamesAndImportedColumns) {
  Crawl crawl;
  auto a = page("https://s.test/a");
  // The name `b` is stored ahead of `Zeta` here and comes again on the second page. The export
  // must merge the two into one column and sort the names, whatever order the pages hold them in.
  a.data->custom_js = {{"b", "1"}, {"Zeta", "2"}};
  auto b = page("https://s.test/b");
  b.data->custom_js = {{"b", "3"}};
  crawl.add(a).add(b).add(resource("https://s.test/x.pdf", 200, core::ResourceType::Pdf));
  store::ImportSource ga;
  ga.name = "ga";
  // Three columns are written, but one gets into the export: a name with a slash and an empty name
  // are both left out. The write itself still succeeds, so the selection happens when the columns
  // are built.
  ASSERT_TRUE(crawl.store().write_import_values(ga, {{"sessions", true}, {"a/b", false}, {"", false}}, {}));
  store::ImportSource bad;
  // The key of an imported column has the form `imported:source/column`. A source with a colon in
  // its name gives no column, though its column name `x` is plain.
  bad.name = "odd:name";
  ASSERT_TRUE(crawl.store().write_import_values(bad, {{"x", false}}, {}));
  auto& reader = crawl.read();

  auto js = columns::build_tab_columns(reader, core::TabId::CustomJs);
  ASSERT_TRUE(js);
  auto h = headers_of(*js);
  // `Zeta` comes before `b` because the sort goes by character code, where capitals precede small
  // letters. The named columns follow `Findings`, which closes the fixed part.
  EXPECT_EQ(std::vector<std::string>(h.end() - 3, h.end()), (std::vector<std::string>{"Findings", "Zeta", "b"}));
  EXPECT_EQ(js->back().key, "custom_js:b");
  // The pages carry no search results, so this tab keeps its fixed columns and gets no named ones.
  auto search = columns::build_tab_columns(reader, core::TabId::CustomSearch);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->size(), 6u);

  auto internal = columns::build_tab_columns(reader, core::TabId::Internal);
  ASSERT_TRUE(internal);
  // 53 fixed columns plus `ga: sessions` make 54. The assertion stops the test before `back()` is
  // read as the imported column.
  ASSERT_EQ(internal->size(), 54u);
  EXPECT_EQ(internal->back().header, "ga: sessions");
  EXPECT_EQ(internal->back().key, "imported:ga/sessions");
  EXPECT_TRUE(internal->back().numeric);
  // The same reader gives the External tab its 15 fixed columns: the imported values do not spread
  // to it.
  EXPECT_EQ(columns::build_tab_columns(reader, core::TabId::External)->size(), 15u);
}

// A file may hold two columns under one header: each export column shows its own values.
TEST(TabRows, ImportedColumnsWithOneNameKeepTheirOwnValues) {
  Crawl crawl;
  crawl.add(page("https://s.test/a"));
  store::ImportSource ga;
  ga.name = "ga";
  // The third field of each value is the position of its column in the list before it, so 0 and 1
  // tell the two `sessions` columns apart. If they were looked up by name, both cells would show
  // the same number.
  ASSERT_TRUE(crawl.store().write_import_values(
      ga, {{"sessions", true}, {"sessions", true}},
      {{"ga", "https://s.test/a", 0, "100", 100.0}, {"ga", "https://s.test/a", 1, "7", 7.0}}));
  auto table = tab_export_rows(crawl.read(), core::TabId::Internal, std::nullopt);
  ASSERT_TRUE(table);
  auto rows = rows_of(std::move(*table));
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  // Imported columns stand at the end of the row in the order they were written, so the last two
  // cells must be 100 and then 7.
  EXPECT_EQ(std::vector<Cell>(row.end() - 2, row.end()), (std::vector<Cell>{F(100.0), F(7.0)}));
}

// Has Uppercase agrees with the URL finding that lists capitals in paths.
TEST(TabCells, UppercaseIgnoresPercentEscapes) {
  // In the third case the escapes decode to an accented capital, yet the answer is false: escaped
  // bytes are skipped, not decoded. In the last one `z` is no hex digit, so the text is taken as
  // it stands and its `Z` counts.
  const std::pair<const char*, bool> cases[] = {
      {"https://s.test/caf%C3%A9/x?Q=1", false},  // escapes and the query are no capitals
      {"https://s.test/a%2Fb", false},
      {"https://s.test/%C3%89t%C3%A9", false},
      {"https://s.test/Caf%C3%A9", true},
      {"https://s.test/%zZ", true},  // not an escape
  };
  for (const auto& [url, upper] : cases) EXPECT_EQ(cell(74, page(url)), B(upper)) << url;
}

TEST(TabCells, PageValues) {
  // The path is built to raise several URL cells at once: it has capitals, an underscore, an
  // escaped space and a query, and two neighbouring segments that differ in case alone.
  auto pdf = resource("https://s.test/Shop/shop/a_b%20c?x=1", 200, core::ResourceType::Pdf);
  pdf.fetch.content_type = "application/pdf";
  pdf.fetch.headers = {{"X-Robots-Tag", "noindex"}, {"Strict-Transport-Security", "max-age=1"}};
  // A measured time of zero must show as 0.0. The `silent` record below has no time set, and its
  // cell stays empty: zero and unknown are different values.
  pdf.fetch.response_ms = 0;
  EXPECT_EQ(cell(1, pdf), T("application/pdf"));
  EXPECT_EQ(cell(6, pdf), E());   // content columns stay empty without parsed content
  EXPECT_EQ(cell(44, pdf), E());
  EXPECT_EQ(cell(33, pdf), T("noindex"));
  EXPECT_EQ(cell(82, pdf), T("max-age=1"));
  EXPECT_EQ(cell(68, pdf), F(0.0));
  EXPECT_EQ(cell(74, pdf), B(true));
  EXPECT_EQ(cell(75, pdf), B(true));
  EXPECT_EQ(cell(76, pdf), B(true));
  EXPECT_EQ(cell(77, pdf), B(true));
  EXPECT_EQ(cell(80, pdf), B(false));  // "Shop" and "shop" differ
  EXPECT_EQ(cell(81, pdf), T("HTTPS"));
  // Here `shop` comes twice with another segment between, which still counts as a repeat. The
  // status 0 of a URL that gave no answer is shown as the number 0, not as an empty cell.
  auto silent = resource("http://s.test/shop/x/shop", 0, core::ResourceType::Html);
  EXPECT_EQ(cell(2, silent), I(0));
  EXPECT_EQ(cell(68, silent), E());
  EXPECT_EQ(cell(80, silent), B(true));
  EXPECT_EQ(cell(87, silent), E());

  auto p = page("https://s.test/");
  // Five characters but ten bytes in UTF-8. The length cell must give 5, so it counts characters.
  p.data->titles = {"Ééééé"};
  // Differs from the page's address by the closing slash alone, and that is enough for `Other
  // URL`: the two are not normalised before they are compared.
  p.data->canonicals = {"https://s.test"};
  // The property name is in mixed case on purpose; the cell still finds the value, so the lookup
  // ignores case.
  p.data->og = {{"OG:Title", "Hi"}};
  // 10 words over 3 sentences are 3.333..., which the cell gives with one decimal as 3.3.
  p.data->word_count = 10;
  p.data->sentence_count = 3;
  // A score of exactly 60 belongs to `Standard`. Further down, 29.9 must read `Very Difficult`.
  p.readability = 60.0;
  auto axe = [](std::string id, std::string impact) {
    core::AxeViolation v;
    v.id = std::move(id);
    v.impact = std::move(impact);
    return v;
  };
  // `Serious` and `serious` fall under one impact, so that count is 2. The list of ids keeps its
  // order and its duplicates, giving `a; b; a`. The page has no rendered flag; having violations
  // is enough for it to be counted.
  p.axe_violations = {axe("a", "Serious"), axe("b", "serious"), axe("a", "minor")};
  EXPECT_EQ(cell(7, p), I(5));
  EXPECT_EQ(cell(39, p), T("Other URL"));
  EXPECT_EQ(cell(96, p), T("Hi"));
  EXPECT_EQ(cell(46, p), F(3.3));
  EXPECT_EQ(cell(48, p), T("Standard"));
  p.readability = 29.9;
  EXPECT_EQ(cell(48, p), T("Very Difficult"));
  EXPECT_EQ(cell(138, p), I(2));
  EXPECT_EQ(cell(141, p), T("a; b; a"));
  EXPECT_EQ(cell(142, p), I(0));
  columns::TabExtras extras;
  // The page count is what the share is divided by: a third in percent, kept to four decimals, is
  // 33.3333.
  extras.page_count = 3;
  EXPECT_EQ(cell(55, p, extras), F(33.3333));
  EXPECT_EQ(cell(67, redirected("https://s.test/r", 301, "/")), T("HTTP Redirect"));
  // The redirect was given as `/`, and the cell shows the full address it leads to.
  EXPECT_EQ(cell(66, redirected("https://s.test/r", 301, "/")), T("https://s.test/"));

  // Escaped bytes above the ASCII range count the same as the letter written out. `%20` is an
  // ASCII space and `%7` is cut short, so neither makes the last URL non-ASCII.
  EXPECT_TRUE(columns::has_non_ascii("https://s.test/caf%C3%A9"));
  EXPECT_TRUE(columns::has_non_ascii("https://s.test/café"));
  EXPECT_FALSE(columns::has_non_ascii("https://s.test/a%20b%7"));
}

// A clean audit counts 0; a page the audit did not check (not rendered, or
// a crawl without the audit), one it could not check, or a page whose
// rendering failed (the console line says why) has no counts at all.
TEST(TabCells, AxeCountsOnlyOfAuditedPages) {
  auto clean = page("https://s.test/clean");
  clean.fetch.rendered = true;
  // The page's own script may log text that resembles the crawler's message. It is not the marker,
  // so this page stays an audited one with counts of 0.
  clean.fetch.console_log = {"[error] rendering failed: not ours"};
  auto failed = clean;
  // The marker is the second line of the log and has a reason after it, so every line has to be
  // looked at, and by its beginning, not as a whole.
  failed.fetch.console_log = {"[warning] slow", std::string(core::kAccessibilityAuditFailed) + "axe timed out"};
  auto unrendered = clean;
  unrendered.fetch.console_log = {std::string(core::kRenderingFailed) + "network: render timeout"};
  auto text_only = page("https://s.test/text");
  // Written before the rendered flag: its violations show the audit ran.
  auto older = page("https://s.test/older");
  older.axe_violations = {core::AxeViolation{"image-alt", "critical", "", "", {}, 2}};
  columns::TabExtras audit_off;
  audit_off.audit_off = true;
  // Each record goes through all five count cells, because a count that showed 0 where its
  // neighbours are empty would claim an audit that did not happen. `audit_off` overrides even the
  // page that was rendered without trouble.
  for (std::uint8_t id : {136, 137, 138, 139, 140}) {
    // The id is an 8-bit integer, which a stream would print as a character; the cast makes a
    // failure show its number.
    EXPECT_EQ(cell(id, clean), I(0)) << int(id);
    EXPECT_EQ(cell(id, clean, audit_off), E()) << int(id);
    EXPECT_EQ(cell(id, failed), E()) << int(id);
    EXPECT_EQ(cell(id, unrendered), E()) << int(id);
    EXPECT_EQ(cell(id, text_only), E()) << int(id);
  }
  // One critical violation gives 1 in the total and 1 in the count of its impact.
  EXPECT_EQ(cell(136, older), I(1));
  EXPECT_EQ(cell(137, older), I(1));
  EXPECT_EQ(cell(141, failed), E());
  EXPECT_EQ(cell(119, failed), I(2));  // the line stays a console line
}

// The exported tab knows from the crawl's configuration whether it audited.
TEST(TabRows, AxeCountsFollowTheCrawlsAudit) {
  auto rendered = page("https://s.test/");
  // Rendered and without violations: nothing in the record tells whether an audit ran, so the
  // setting alone decides between 0 and an empty cell.
  rendered.fetch.rendered = true;
  // Each call makes its own crawl, so the first setting cannot leak into the second. The settings
  // are written before the reader is opened, because the export takes the answer from there.
  auto axe_cells = [&](bool audit) {
    Crawl crawl;
    auto config = crawl.store().config();
    config.render = core::RenderMode::JavaScript;
    config.accessibility_checks = audit;
    EXPECT_TRUE(crawl.store().update_config(config));
    crawl.add(rendered);
    auto table = tab_export_rows(crawl.read(), core::TabId::Accessibility, std::nullopt);
    EXPECT_TRUE(table) << (table ? "" : table.error().display());
    // Pins the position that the loop below reads, and does so while the table still holds its
    // headers.
    EXPECT_EQ(table->headers.at(7), "Axe Violations");
    std::vector<Cell> cells;
    for (const auto& row : rows_of(std::move(*table))) cells.push_back(row.at(7));
    return cells;
  };
  EXPECT_EQ(axe_cells(true), std::vector<Cell>{I(0)});
  EXPECT_EQ(axe_cells(false), std::vector<Cell>{E()});
}

TEST(TabRows, FiltersAndPageSets) {
  Crawl crawl;
  auto sitemap_ext = resource("https://ext.test/", 200, core::ResourceType::Html, false);
  // One URL outside the site serves several filters: it is in the sitemap and gets the duplicate
  // title finding below, so it must appear in an export of the Internal tab once a filter names
  // it.
  sitemap_ext.in_sitemap = true;
  auto blocked = resource("https://s.test/blocked", 0, core::ResourceType::Html);
  // Blocked and unanswered pages both have status 0. The flag keeps this one out of the
  // `no_response` rows further down.
  blocked.blocked_by_robots = true;
  crawl.add(page("https://s.test/", 0))
      .add(resource("https://s.test/i.png", 200, core::ResourceType::Image))
      .add(resource("https://s.test/404", 404, core::ResourceType::Html))
      .add(redirected("https://s.test/r", 301, "/"))
      .add(resource("https://s.test/odd", 600, core::ResourceType::Html))
      .add(resource("https://s.test/none", 0, core::ResourceType::Html))
      .add(blocked)
      .add(sitemap_ext)
      .add(std::vector<core::Issue>{{"page_titles.duplicate", "https://ext.test/", std::nullopt}});
  auto& reader = crawl.read();
  using Tab = core::TabId;
  // In the order the pages were added, which is the order the tab gives them in.
  auto all_internal = std::vector<std::string>{"https://s.test/",    "https://s.test/i.png", "https://s.test/404",
                                               "https://s.test/r",   "https://s.test/odd",   "https://s.test/none",
                                               "https://s.test/blocked"};
  EXPECT_EQ(urls_of(reader, Tab::Internal, std::nullopt), all_internal);
  // A filter is trimmed and compared without regard to case, and `all` means no restriction.
  EXPECT_EQ(urls_of(reader, Tab::Internal, "  ALL "), all_internal);
  EXPECT_EQ(urls_of(reader, Tab::External, std::nullopt), (std::vector<std::string>{"https://ext.test/"}));
  EXPECT_EQ(urls_of(reader, Tab::Images, std::nullopt), (std::vector<std::string>{"https://s.test/i.png"}));
  // A filter the URL table knows exports the pages that table lists, whatever
  // the tab shows: its findings, its overview condition, a tab's whole view.
  auto table_urls = [&](const std::string& filter, bool finding) {
    // The reference answer comes straight from the store, so the export is held against the URL
    // table as well as against the written list. The limit is far above the eight pages here, so
    // nothing is cut off.
    store::UrlQuery q;
    q.filter = filter;
    q.finding = finding;
    q.limit = 1000;
    auto page = crawl.store().query_pages(q);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    if (page)
      for (const auto& row : page->rows) out.push_back(row.url);
    return out;
  };
  // The redirected URL is in the `success_2xx` list, although the keyword matcher says no to that
  // word for such a record (see `QuickFilter`). This shows that the URL table's condition decides
  // for a filter it knows. `page_titles.missing` is known too but has no hits, so it must give no
  // rows.
  const std::pair<const char*, std::vector<std::string>> known[] = {
      {"page_titles.duplicate", {"https://ext.test/"}},
      {"external.html", {"https://ext.test/"}},
      {"response_codes.success_2xx", {"https://s.test/", "https://s.test/i.png", "https://s.test/r", "https://ext.test/"}},
      {"sitemaps.in_sitemap", {"https://ext.test/"}},
      {"internal.all", all_internal},
      {"custom_js.all", {"https://s.test/", "https://s.test/404", "https://s.test/r", "https://s.test/odd",
                         "https://s.test/none", "https://s.test/blocked"}},
      {"page_titles.missing", {}},
  };
  for (const auto& [filter, want] : known) {
    // The store has to be told whether a name is a finding or a condition; in this list the names
    // with this prefix are the findings.
    const bool finding = std::string_view(filter).starts_with("page_titles.");
    EXPECT_EQ(urls_of(reader, Tab::Internal, filter), want) << filter;
    EXPECT_EQ(table_urls(filter, finding), want) << filter;
  }
  // Any other text: its last segment as a keyword, within the tab.
  EXPECT_EQ(urls_of(reader, Tab::ResponseCodes, "x/3xx"), (std::vector<std::string>{"https://s.test/r"}));
  // 600 is beyond the real server errors and still lands here, while the URLs with status 0 do
  // not.
  EXPECT_EQ(urls_of(reader, Tab::ResponseCodes, "5xx"), (std::vector<std::string>{"https://s.test/odd"}));
  EXPECT_EQ(urls_of(reader, Tab::ResponseCodes, "no_response"), (std::vector<std::string>{"https://s.test/none"}));
  // The last segment `word` is no keyword, and the result is no rows, not the whole tab.
  EXPECT_TRUE(urls_of(reader, Tab::Internal, "made_up.word").empty());

  auto table = tab_export_rows(reader, Tab::Internal, std::nullopt);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->headers.size(), 53u);
}

// A filter of a few pages of a large crawl reads those pages alone: its rows
// are those of the whole tab, in the same order, whatever order the findings
// were stored in.
TEST(TabRows, AFilterOfFewPagesListsThemAsTheWholeTabDoes) {
  Crawl crawl;
  for (int i = 0; i < 40; ++i) {
    // Depth repeats every five pages and the title width is different on each, so two mixed-up
    // rows would not compare equal.
    auto p = page("https://s.test/p" + std::to_string(i), static_cast<std::uint32_t>(i % 5));
    p.title_px = static_cast<std::uint32_t>(100 + i);
    crawl.add(p);
  }
  std::vector<core::Issue> issues;
  // Stored as 30, 5, 17, while the tab lists 5, 17, 30. An export that followed the findings would
  // fail the last comparison.
  for (const char* url : {"https://s.test/p30", "https://s.test/p5", "https://s.test/p17"})
    issues.push_back({"page_titles.duplicate", url, std::nullopt});
  crawl.add(issues);
  auto& reader = crawl.read();
  auto rows = [&](core::TabId tab, std::optional<std::string> filter) {
    auto table = tab_export_rows(reader, tab, filter);
    EXPECT_TRUE(table) << (table ? "" : table.error().display());
    return table ? rows_of(std::move(*table)) : std::vector<Row>{};
  };
  // The expected rows are picked out of the unfiltered export, so whole rows are compared, not
  // just their URLs.
  std::vector<Row> want;
  for (auto& row : rows(core::TabId::Internal, std::nullopt))
    if (cell_text(row[0]) == "https://s.test/p5" || cell_text(row[0]) == "https://s.test/p17" ||
        cell_text(row[0]) == "https://s.test/p30")
      want.push_back(std::move(row));
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(rows(core::TabId::Internal, "page_titles.duplicate"), want);
}

// A finding can name a URL the crawl has no page for (a sitemap file): the
// export of its filter holds that URL's row too, its other cells empty, in
// the order the URL table lists it, whether the export walks every page or
// reads the filter's few pages alone.
TEST(TabRows, AFilterExportsItsUrlsWithoutAPageWithTheirUrlAlone) {
  // The same two findings are a large share of 2 pages and a small one of 40, which brings in both
  // ways of reading named above.
  for (int pages : {2, 40}) {
    Crawl crawl;
    for (int i = 0; i < pages; ++i) crawl.add(page("https://s.test/p" + std::to_string(i)));
    // The URL without a page is stored first but must come out second, after the crawled page.
    crawl.add(std::vector<core::Issue>{{"sitemaps.too_many_urls", "https://s.test/sitemap.xml", "50001 URLs"},
                                       {"sitemaps.too_many_urls", "https://s.test/p1", std::nullopt}});
    auto table = tab_export_rows(crawl.read(), core::TabId::Sitemaps, "sitemaps.too_many_urls");
    ASSERT_TRUE(table) << table.error().display();
    auto rows = rows_of(std::move(*table));
    ASSERT_EQ(rows.size(), 2u) << pages;
    EXPECT_EQ(cell_text(rows[0][0]), "https://s.test/p1");
    EXPECT_EQ(cell_text(rows[0][2]), "200");
    EXPECT_EQ(cell_text(rows[1][0]), "https://s.test/sitemap.xml");
    // Starts at 1 to pass over the URL. The cells have to be truly empty, not zero or an empty
    // text, since nothing is known about this URL.
    for (std::size_t c = 1; c < rows[1].size(); ++c)
      EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[1][c])) << pages << " column " << c;
  }
}

// A crawled page is stored without its own links: the cells shown from them
// read its link rows; a record that carries its links is read as it is.
TEST(TabRows, LinkCellsOfAStoredPageReadItsLinkRows) {
  Crawl crawl;
  const std::string at = "https://s.test/2";
  crawl.add(page(at))
      .add(page("http://s.test/plain"))
      .add(std::vector<core::Link>{make_link(at, "https://s.test/3", core::LinkKind::Next),
                                   make_link(at, "https://s.test/1", core::LinkKind::Prev),
                                   make_link(at, "https://s.test/0", core::LinkKind::Prev),
                                   make_link(at, "https://m.s.test/2", core::LinkKind::MobileAlt),
                                   make_link(at, "http://cdn.test/i.png", core::LinkKind::Image),
                                   make_link(at, "http://cdn.test/a.js", core::LinkKind::Js),
                                   make_link(at, "https://cdn.test/a.css", core::LinkKind::Css),
                                   make_link(at, "http://other.test/"),
                                   make_link("http://s.test/plain", "http://cdn.test/i.png", core::LinkKind::Image)});
  // This record keeps its own `prev` link and has no link rows added for it, so its cell can be
  // filled from the record alone.
  auto carried = page("https://s.test/carried");
  carried.data->links = {make_link(carried.url, "https://s.test/2", core::LinkKind::Prev)};
  crawl.add(carried);
  auto& reader = crawl.read();
  // Each URL's cell under the header.
  auto cells = [&](core::TabId tab, const std::string& header) {
    std::map<std::string, std::string> out;
    auto table = tab_export_rows(reader, tab, std::nullopt);
    EXPECT_TRUE(table) << (table ? "" : table.error().display());
    if (!table) return out;
    // A header that is not found gives the number of headers as its position, which the next check
    // reports. Both come before the move, which takes the table away.
    auto col = std::find(table->headers.begin(), table->headers.end(), header) - table->headers.begin();
    EXPECT_LT(static_cast<std::size_t>(col), table->headers.size()) << header;
    for (const auto& row : rows_of(std::move(*table))) out[cell_text(row[0])] = cell_text(row[col]);
    return out;
  };
  using Cells = std::map<std::string, std::string>;
  EXPECT_EQ(cells(core::TabId::Internal, "rel=\"next\""),
            (Cells{{at, "https://s.test/3"}, {"http://s.test/plain", ""}, {carried.url, ""}}));
  EXPECT_EQ(cells(core::TabId::Internal, "rel=\"prev\""),
            (Cells{{at, "https://s.test/1"}, {"http://s.test/plain", ""}, {carried.url, "https://s.test/2"}}));
  EXPECT_EQ(cells(core::TabId::Mobile, "Mobile Alternate")[at], "https://m.s.test/2");
  // Counted for HTTPS pages only.
  EXPECT_EQ(cells(core::TabId::Security, "Insecure Resources"),
            (Cells{{at, "2"}, {"http://s.test/plain", ""}, {carried.url, "0"}}));
}

// The stored record leaves out the rendered HTML and the screenshot: the
// JavaScript tab's cells about them read what the crawl file keeps.
TEST(TabRows, RenderedCellsReadTheStoredHtmlAndScreenshot) {
  Crawl crawl;
  auto rendered = page("https://s.test/r");
  rendered.fetch.body = "<p>raw</p>";
  rendered.fetch.rendered_html = "<html><p>rendered</p></html>";
  // Four bytes, with the length given explicitly; having a screenshot is what the cell reports.
  rendered.fetch.screenshot_png = std::string("\x89PNG", 4);
  auto raw_only = page("https://s.test/raw");
  raw_only.fetch.body = "<p>raw</p>";
  auto empty_render = page("https://s.test/empty");
  // Set but empty is not the same as unset: this page counts as rendered with a size of 0, while
  // `raw_only` has no size at all.
  empty_render.fetch.rendered_html = "";
  // Rendered in a crawl that keeps no HTML: rendered, with no size to give.
  auto unkept = page("https://s.test/unkept");
  unkept.fetch.rendered = true;
  crawl.add(rendered).add(raw_only).add(empty_render).add(unkept);
  auto table = tab_export_rows(crawl.read(), core::TabId::JavaScript, std::nullopt);
  ASSERT_TRUE(table) << table.error().display();
  auto col = [&](std::string_view header) {
    return static_cast<std::size_t>(std::find(table->headers.begin(), table->headers.end(), header) -
                                    table->headers.begin());
  };
  // Positions are looked up by header while the table is whole; the loop below moves it and uses
  // the numbers alone.
  const std::size_t is_rendered = col("Rendered"), size = col("Rendered HTML Size (bytes)"), shot = col("Screenshot");
  ASSERT_LT(shot, table->headers.size());
  std::map<std::string, std::string> got;
  for (const auto& row : rows_of(std::move(*table)))
    got[cell_text(row[0])] = cell_text(row[is_rendered]) + "|" + cell_text(row[size]) + "|" + cell_text(row[shot]);
  // 28 is the byte length of the rendered HTML, not of the shorter raw body.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"https://s.test/r", "True|28|True"},
                                                     {"https://s.test/raw", "False||False"},
                                                     {"https://s.test/empty", "True|0|False"},
                                                     {"https://s.test/unkept", "True||False"}}));
}

TEST(TabRows, FindingsColumnCountsTheTabsFindings) {
  Crawl crawl;
  crawl.add(page("https://s.test/"))
      .add(page("https://s.test/b"))
      .add(std::vector<core::Issue>{{"custom_js.x", "https://s.test/", "1"},
                                    {"custom_js.y", "https://s.test/", "2"},
                                    {"page_titles.missing", "https://s.test/", std::nullopt},
                                    // A plain view of the catalogue and a bare slug are no findings of the tab.
                                    {"custom_js.all", "https://s.test/b", std::nullopt},
                                    {"custom_js", "https://s.test/b", std::nullopt}});
  auto table = tab_export_rows(crawl.read(), core::TabId::CustomJs, std::nullopt);
  ASSERT_TRUE(table);
  auto rows = rows_of(std::move(*table));
  ASSERT_EQ(rows.size(), 2u);
  // `Findings` is the last column because no page has custom names. The first page has three
  // findings, of which the two under `custom_js.` count; the one about titles belongs to another
  // tab.
  EXPECT_EQ(rows[0].back(), I(2));
  EXPECT_EQ(rows[1].back(), I(0));
}

TEST(TabRows, BotHitsTab) {
  Crawl crawl;
  // 299 has no standard status text, so the status cell of this crawled page is empty in the
  // expected line.
  crawl.add(redirected("https://s.test/r", 301, "/")).add(resource("https://s.test/odd", 299, core::ResourceType::Html));
  auto hit = [](std::string url, std::string bot, core::BotFamily family, std::uint64_t hits, std::int64_t last) {
    core::BotHit h;
    h.url = std::move(url);
    h.bot_id = std::move(bot);
    h.family = family;
    h.hits = hits;
    h.s4xx = 1;
    h.first = core::DateTime{last - 10, 0};
    h.last = core::DateTime{last, 0};
    return h;
  };
  // `googlebot` comes in two spellings, and `oddB` was never crawled. The hits for `/r` are
  // written first, yet its row must come last, because the rows are sorted by URL.
  ASSERT_TRUE(crawl.store().write_log_import(
      store::LogImportRecord{},
      {hit("https://s.test/r", "googlebot", core::BotFamily::Search, 4, 1700000000),
       hit("https://s.test/r", "Googlebot", core::BotFamily::Search, 2, 1700000100),
       hit("https://s.test/r", "gptbot", core::BotFamily::Ai, 1, 1600000000),
       hit("https://s.test/oddB", "bingbot", core::BotFamily::Search, 1, 1700000000),
       hit("https://s.test/odd", "bingbot", core::BotFamily::Search, 1, 1700000000)},
      {}));
  auto& reader = crawl.read();
  auto table = tab_export_rows(reader, core::TabId::Logs, " LOGS.ALL ");
  ASSERT_TRUE(table);
  // For `/r` the total is 4 + 2 + 1 = 7, with the two spellings kept apart as 4 and 2. Its time is
  // the latest of the three: 1700000100 is 100 seconds after 22:13:20, so 22:15:00. `oddB` has
  // `no` and empty page cells but keeps its hits.
  EXPECT_EQ(lines(rows_of(std::move(*table))),
            (std::vector<std::string>{"https://s.test/odd|yes||Indexable|1|0|1|0|2023-11-14T22:13:20+00:00|1",
                                      "https://s.test/oddB|no|||1|0|1|0|2023-11-14T22:13:20+00:00|1",
                                      "https://s.test/r|yes|Moved Permanently|Indexable|7|4|2|1|"
                                      "2023-11-14T22:15:00+00:00|3"}));
  // This tab accepts no filter except the one that means everything. It answers others with an
  // error, where a page tab would give an empty list for a word it does not know.
  auto refused = tab_export_rows(reader, core::TabId::Logs, "logs.bot_error");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "config: the Bot hits tab has no filter 'logs.bot_error': export it without a filter");
}

// The result has three values: 0 for a keyword that does not fit the page, 1 for one that does,
// and 2 for a word that is no test of a page, such as `xx` or `all`. Treating it as a boolean
// would mix up 1 and 2.
TEST(QuickFilter, Keywords) {
  auto p = redirected("https://s.test/r", 301, "/");
  EXPECT_EQ(quick_filter_match("3xx", p), 1);
  EXPECT_EQ(quick_filter_match("success_2xx", p), 0);
  EXPECT_EQ(quick_filter_match("html", p), 1);
  EXPECT_EQ(quick_filter_match("https", p), 1);
  EXPECT_EQ(quick_filter_match("xx", p), 2);
  EXPECT_EQ(quick_filter_match("all", p), 2);
  EXPECT_EQ(quick_filter_match("other", resource("u", 200, core::ResourceType::Font)), 1);
  // 42 belongs to no status class and is put under `5xx`, as 600 is in the tab test above.
  EXPECT_EQ(quick_filter_match("5xx", resource("u", 42, core::ResourceType::Html)), 1);
}
