#include <gtest/gtest.h>

#include <map>

#include "brinvalk/export/reports.hpp"
#include "crawl_fixture.hpp"
#include "unused_reads.hpp"
#include "xlsx_oracle.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace brinvalk::exports::reports;
using namespace fixture;
using RK = core::ReportKind;

namespace {

// One report section reduced to text, so that a whole table can be compared in one expectation.
struct Sheet {
  std::string title;
  std::vector<std::string> headers;
  std::vector<std::string> rows;
};

// Records a failure and returns no sheets when the report cannot be built, so a caller that
// indexes the result should first assert its size or be sure of success.
std::vector<Sheet> report(store::StoreReadSeam& reader, RK kind, std::string url = {},
                          const core::Thresholds& thresholds = {}) {
  auto sections = build_report(reader, core::Report{kind, std::move(url)}, thresholds);
  EXPECT_TRUE(sections) << (sections ? "" : sections.error().display());
  std::vector<Sheet> out;
  if (!sections) return out;
  for (auto& s : *sections) {
    // The headers are copied here before the next line moves the table away.
    Sheet sheet{s.title, s.table.headers, {}};
    sheet.rows = lines(rows_of(std::move(s.table)));
    out.push_back(std::move(sheet));
  }
  return out;
}

// Rows of the first section alone, which is enough for the reports with one table; an empty result
// can also mean that the build failed, which is then already recorded.
std::vector<std::string> rows(store::StoreReadSeam& reader, RK kind, std::string url = {}) {
  auto sheets = report(reader, kind, std::move(url));
  return sheets.empty() ? std::vector<std::string>{} : sheets.front().rows;
}

// Takes the record by value and hands back the changed copy, so that a page can be adjusted in the
// middle of a chain of add calls.
core::PageRecord with(core::PageRecord p, auto&& change) {
  change(p);
  return p;
}

}  // namespace

TEST(CrawlSummary, CountsPagesStatusesAndFindings) {
  Crawl crawl;
  // The five URLs are chosen to fall into different groups: a listed start page, a page that is
  // not indexable, a redirect, a PDF with status 600 and a blocked external URL without an answer.
  // The duplicate finding, the unknown plugin id and "internal.html" test what counts as a
  // finding.
  crawl.add(with(page("https://s.test/", 0), [](auto& p) { p.in_sitemap = true; }))
      .add(with(page("https://s.test/b", 2), [](auto& p) {
        p.indexability = core::Indexability::NonIndexable;
        p.indexability_reason = "NOINDEX";
        p.fetch.response_ms = 0;
        p.fetch.content_type = "Text/HTML";
      }))
      .add(redirected("https://s.test/r", 301, "/"))
      .add(with(resource("https://s.test/x.pdf", 600, core::ResourceType::Pdf),
                [](auto& p) { p.fetch.content_type = "application/pdf"; }))
      .add(with(resource("https://ext.test/", 0, core::ResourceType::Html, false),
                [](auto& p) { p.blocked_by_robots = true; }))
      .add(std::vector<core::Issue>{{"page_titles.missing", "https://s.test/", "first"},
                                    {"page_titles.missing", "https://s.test/", "second"},
                                    {"response_codes.client_error_4xx", "https://s.test/b", std::nullopt},
                                    {"plugin.z", "https://s.test/r", std::nullopt},
                                    {"internal.html", "https://s.test/", std::nullopt}});
  auto sheets = report(crawl.read(), RK::CrawlSummary);
  ASSERT_EQ(sheets.size(), 6u);
  // Four hits remain of five issues because "internal.html" is not a finding, while the repeated
  // missing title counts as two hits on one URL. The score comes from the HTML pages: two of three
  // carry errors, so one third is left, giving 33. The plugin's finding on the redirect does not
  // make that page an error.
  EXPECT_EQ(sheets[0].rows, (std::vector<std::string>{
                                "URLs discovered|5", "Internal URLs|4", "External URLs|1", "HTML pages|3",
                                "Indexable pages|3", "Non-indexable pages|1", "Disallowed by robots.txt|1",
                                "Listed in sitemap|1", "Deepest level|2", "Average Response Time (s)|0.12",
                                "Internal size (bytes)|3500", "Findings (total hits)|4", "URLs with findings|3",
                                "Health Score|33", "HTML pages with errors|2"}));
  EXPECT_EQ(sheets[1].headers, (std::vector<std::string>{"Response", "Status Code", "Status", "URLs", "Share (%)"}));
  // Shares are of all five URLs, so two make 40. Each group row is followed by its codes; 600 is
  // counted under 5xx and gets no status text, and code 0 has the group "No Response".
  EXPECT_EQ(sheets[1].rows, (std::vector<std::string>{"2xx|||2|40", "|200|OK|2|40", "3xx|||1|20",
                                                      "|301|Moved Permanently|1|20", "5xx|||1|20", "|600||1|20",
                                                      "No Response|||1|20", "|0|No Response|1|20"}));
  // Here the shares are of the four internal URLs, so three make 75. "Text/HTML" from the second
  // page is folded to lower case, otherwise it would form a row of its own.
  EXPECT_EQ(sheets[2].rows, (std::vector<std::string>{"Resource Type|HTML|3|75", "Resource Type|PDF|1|25",
                                                      "Content Type|application/pdf|1|25",
                                                      "Content Type|text/html|3|75"}));
  // The reason is lowercased before grouping: "NOINDEX" comes out as "noindex".
  EXPECT_EQ(sheets[3].rows, (std::vector<std::string>{"Indexable||3|75", "Non-indexable|noindex|1|25"}));
  EXPECT_EQ(sheets[4].rows, (std::vector<std::string>{"0|1|25", "1|2|50", "2|1|25"}));
  ASSERT_EQ(sheets[5].rows.size(), 3u);
  EXPECT_TRUE(sheets[5].rows[0].starts_with("page_titles.missing|Titles|")) << sheets[5].rows[0];
  // The last cell counts URLs, not hits: two findings on the start page make 1.
  EXPECT_TRUE(sheets[5].rows[0].ends_with("|1"));
  // Checks just the first two cells, taking the rest of the expected text from the row itself. The
  // id is 31 characters long and "HTTP status" ends at index 42, so a search from 40 finds the
  // separator at 43 and the tail begins after it.
  EXPECT_EQ(sheets[5].rows[2], "response_codes.client_error_4xx|HTTP status|"
                               + sheets[5].rows[2].substr(sheets[5].rows[2].find("|", 40) + 1));
  // An id that the program has no description for keeps its row, with blank cells between the id
  // and the count.
  EXPECT_EQ(sheets[5].rows[1], "plugin.z|||||1");

  // A score saved in the store takes the place of the computed 33, which is why this comes after
  // the checks above.
  ASSERT_TRUE(crawl.store().set_health_score(core::HealthRecord{90, 3, 7}));
  EXPECT_EQ(report(crawl.read(), RK::CrawlSummary)[0].rows[13], "Health Score|90");
}

// With no pages the six sections still exist under their titles. The average and the score have
// nothing to divide by and stay blank, whereas the deepest level reads 0.
TEST(CrawlSummary, EmptyCrawl) {
  Crawl crawl;
  auto sheets = report(crawl.read(), RK::CrawlSummary);
  ASSERT_EQ(sheets.size(), 6u);
  std::vector<std::string> titles;
  for (const auto& s : sheets) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Summary", "HTTP status", "Content Types", "Indexability", "Crawl depth",
                                              "Findings"}));
  EXPECT_EQ(sheets[0].rows[8], "Deepest level|0");
  EXPECT_EQ(sheets[0].rows[9], "Average Response Time (s)|");
  EXPECT_EQ(sheets[0].rows[13], "Health Score|");
  // Starts at 1 because the summary section keeps its labelled rows even for an empty crawl.
  for (std::size_t i = 1; i < 6; ++i) EXPECT_TRUE(sheets[i].rows.empty()) << sheets[i].title;
}

// One crawl serves five reports, each of which picks its own subset of the same chains, so a page
// added here can change several expectations at once.
TEST(ChainReports, RedirectAndCanonicalViews) {
  Crawl crawl;
  // Replaces the page's canonicals through its parsed data, which must therefore be present in the
  // record passed in.
  auto canon = [](core::PageRecord p, std::string c) {
    p.data->canonicals = {std::move(c)};
    return p;
  };
  // The chains are: /two to /one to /ok in two hops, /self back to itself, /err to a 404, /lost to
  // a URL that was not crawled, and /rc to /c, from where canonicals lead on to /c2 and /c3.
  crawl.add(redirected("https://s.test/one", 301, "/ok"))
      .add(page("https://s.test/ok"))
      .add(redirected("https://s.test/two", 301, "/one"))
      .add(redirected("https://s.test/self", 301, "/self"))
      .add(redirected("https://s.test/err", 302, "/404"))
      .add(resource("https://s.test/404", 404, core::ResourceType::Html))
      .add(redirected("https://s.test/lost", 301, "/nowhere"))
      .add(redirected("https://s.test/rc", 301, "/c"))
      .add(canon(page("https://s.test/c"), "/c2"))
      .add(canon(page("https://s.test/c2"), "/c3"));
  auto& reader = crawl.read();
  auto map = rows(reader, RK::RedirectMap);
  // Rows come in URL order, not in the order added. Each gives the first target with its status,
  // then the number of hops, the loop flag and the final URL with its status: /two shows /one with
  // 301, two hops, and /ok with 200. The status of the uncrawled target is left blank. The map
  // follows redirects alone, so /rc ends at /c.
  EXPECT_EQ(map, (std::vector<std::string>{
                     "https://s.test/err|302|Found|HTTP Redirect|https://s.test/404|404|1|False|https://s.test/404|404",
                     "https://s.test/lost|301|Moved Permanently|HTTP Redirect|https://s.test/nowhere||1|False|"
                     "https://s.test/nowhere|",
                     "https://s.test/one|301|Moved Permanently|HTTP Redirect|https://s.test/ok|200|1|False|"
                     "https://s.test/ok|200",
                     "https://s.test/rc|301|Moved Permanently|HTTP Redirect|https://s.test/c|200|1|False|"
                     "https://s.test/c|200",
                     "https://s.test/self|301|Moved Permanently|HTTP Redirect|https://s.test/self|301|1|True|"
                     "https://s.test/self|301",
                     "https://s.test/two|301|Moved Permanently|HTTP Redirect|https://s.test/one|301|2|False|"
                     "https://s.test/ok|200"}));
  // Keeps the text before the first separator, that is, the URL at which each chain starts.
  auto starts = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(0, l.find('|')));
    return out;
  };
  // A single hop is not enough to be listed: /two qualifies with two, /self because it loops.
  EXPECT_EQ(starts(rows(reader, RK::RedirectHops)),
            (std::vector<std::string>{"https://s.test/self", "https://s.test/two"}));
  // A loop counts as an error although its last status is 301. /lost is left out, since nothing is
  // known about how its target answers.
  EXPECT_EQ(starts(rows(reader, RK::RedirectsEndingInErrors)),
            (std::vector<std::string>{"https://s.test/err", "https://s.test/self"}));
  // Lists chains in which a redirect is followed by a canonical; the pure redirects and the pure
  // canonical chain stay out.
  EXPECT_EQ(starts(rows(reader, RK::RedirectCanonicalPaths)),
            (std::vector<std::string>{"https://s.test/rc"}));
  // /c reaches /c3 over two canonicals. /c2 has one step left and is not listed.
  EXPECT_EQ(starts(rows(reader, RK::CanonicalHops)), (std::vector<std::string>{"https://s.test/c"}));
}

TEST(ChainReports, CanonicalsToNonIndexableTargets) {
  Crawl crawl;
  // Differs from the helper of the same name in the previous test: it takes a URL and creates the
  // page itself.
  auto canon = [](std::string url, std::string c) {
    auto p = page(std::move(url));
    p.data->canonicals = {std::move(c)};
    return p;
  };
  // Ten pages each name one target. Four of them must stay out of the report: /c, whose target
  // names itself as canonical, /f, whose target was not crawled, /g, which differs from its own
  // URL by a fragment alone, and /j, whose target's header addresses another bot.
  crawl.add(canon("https://s.test/a", "/t-noindex"))
      .add(canon("https://s.test/b", "/t-noindex"))
      .add(canon("https://s.test/c", "/t-self"))
      .add(canon("https://s.test/d", "/t-blocked"))
      .add(canon("https://s.test/e", "/t-moved"))
      .add(canon("https://s.test/f", "/t-uncrawled"))
      .add(canon("https://s.test/g", "https://s.test/g#frag"))
      .add(canon("https://s.test/h", "/t-elsewhere"))
      .add(canon("https://s.test/i", "/t-noindex.pdf"))
      .add(canon("https://s.test/j", "/t-other-bot.pdf"))
      .add(with(page("https://s.test/t-noindex"), [](auto& p) {
        p.data->directives.none = true;
        p.indexability = core::Indexability::NonIndexable;
        p.indexability_reason = "NoIndex";
      }))
      .add(canon("https://s.test/t-self", "/t-self"))
      .add(canon("https://s.test/t-elsewhere", "/t-self"))
      .add(with(resource("https://s.test/t-blocked", 200, core::ResourceType::Html),
                [](auto& p) { p.blocked_by_robots = true; }))
      .add(redirected("https://s.test/t-moved", 308, "/x"))
      // Files are not parsed: their X-Robots-Tag headers say noindex.
      .add(with(resource("https://s.test/t-noindex.pdf", 200, core::ResourceType::Pdf),
                [](auto& p) { p.fetch.headers = {{"X-Robots-Tag", "googlebot: noindex"}}; }))
      .add(with(resource("https://s.test/t-other-bot.pdf", 200, core::ResourceType::Pdf),
                [](auto& p) { p.fetch.headers = {{"X-Robots-Tag", "bingbot: noindex"}}; }));
  // /t-noindex appears twice, as rows stand for the referring pages and not for targets. The PDF
  // gives the same final reason as that page, but its fourth cell is blank. /t-elsewhere is
  // reported as a target because it names another page, although its own canonical is fine and
  // gets no row.
  EXPECT_EQ(rows(crawl.read(), RK::CanonicalsToNonIndexable),
            (std::vector<std::string>{
                "https://s.test/a|https://s.test/t-noindex|200|noindex|noindex",
                "https://s.test/b|https://s.test/t-noindex|200|noindex|noindex",
                "https://s.test/d|https://s.test/t-blocked|200||Disallowed in robots.txt",
                "https://s.test/e|https://s.test/t-moved|308||Redirects",
                "https://s.test/h|https://s.test/t-elsewhere|200||Canonical points elsewhere",
                "https://s.test/i|https://s.test/t-noindex.pdf|200||noindex"}));
}

TEST(Hreflang, CodeChecks) {
  // An empty optional means that the code is accepted. Case and surrounding blanks are ignored,
  // and a script such as Hant may stand between language and region. The underscore is reported
  // ahead of other problems, "-en" fails on the empty part before the hyphen, and "en-US-x" on
  // what is left after the region.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" de-AT ", std::nullopt},
      {"X-Default", std::nullopt},
      {"en_US", "Uses underscore instead of hyphen"},
      {"eng", std::nullopt},
      {"english", "Unknown language code 'english'"},
      {"xx", "Unknown language code 'xx'"},
      {"bh", std::nullopt},
      {"zh-Hant", std::nullopt},
      {"zh-Hant-TW", std::nullopt},
      {"es-419", std::nullopt},
      {"en-usa", "Invalid region 'usa'"},
      {"en-UK", "Invalid region 'UK'"},
      {"en-xk", "Invalid region 'xk'"},
      {"en-gb", std::nullopt},
      {"en-US-x", "Unexpected subtags"},
      {"-en", "Unknown language code ''"},
      {"  ", "Empty value"},
  };
  // The message quotes the rejected part as it was written, which is why the expected texts keep
  // "UK" and "xk" in different case.
  for (const auto& [code, problem] : cases) EXPECT_EQ(check_hreflang_code(code), problem) << code;
}

// A page with these hreflang tags (and `lang`, when given).
static core::PageRecord tags(std::string url, std::vector<core::HreflangRef> refs,
                              std::optional<std::string> lang = {}) {
  // The url, tags and language are moved into the new record. An omitted language leaves the page
  // without one, which matters where reports fall back on it.
  auto p = page(std::move(url));
  p.data->hreflang = std::move(refs);
  p.data->lang = std::move(lang);
  return p;
}

TEST(Hreflang, ReportsOverOneCollection) {
  // The English page holds most of the odd cases: a target without tags, one that redirects, one
  // that was not crawled, a code with an underscore and a second tag for en-GB in different case.
  // The following reports each have to find their own case in this one crawl.
  Crawl crawl;
  using R = core::HreflangRef;
  // The record is marked by hand as the crawl would do it, since the fixture pages are stored
  // without being crawled.
  auto moved = redirected("https://s.test/moved", 301, "/en");
  moved.indexability = core::Indexability::NonIndexable;
  moved.indexability_reason = "Redirects";
  crawl.add(tags("https://s.test/en", {R{"en-GB", "https://s.test/en"}, R{"de", "https://s.test/de"},
                                       R{"fr", "https://s.test/fr"}, R{"it", "https://s.test/it"},
                                       R{"en_US", "https://s.test/moved"}, R{"EN-gb", "https://s.test/en2"}}))
      .add(tags("https://s.test/de", {R{"de", "https://s.test/de"}, R{"EN-gb", "https://s.test/en"},
                                      R{"x-default", "https://s.test/en"}}))
      .add(tags("https://s.test/fr", {R{"fr", "https://s.test/fr"}, R{"en", "https://s.test/en"}}))
      .add(page("https://s.test/it"))
      .add(moved)
      .add(std::vector<core::Link>{make_link("https://s.test/en", "https://s.test/de"),
                                   make_link("https://s.test/fr", "https://s.test/fr"),
                                   make_link("https://s.test/en", "https://s.test/it", core::LinkKind::Image)});
  auto& reader = crawl.read();
  auto every = report(reader, RK::HreflangEveryTag)[0];
  EXPECT_EQ(every.title, "Hreflang");
  // One row for each tag: six on /en, three on /de and two on /fr.
  EXPECT_EQ(every.rows.size(), 11u);
  // Pages come in URL order and tags in page order, so /de fills rows 0 to 2 and /en rows 3 to 8;
  // row 4 is therefore the second tag of /en.
  EXPECT_EQ(every.rows[4], "https://s.test/en|de|https://s.test/de|HTML|200|Indexable");
  // For a target that was not crawled the status and indexability cells are blank, not zero or
  // negative.
  EXPECT_EQ(every.rows[8], "https://s.test/en|EN-gb|https://s.test/en2|HTML||");
  // The crawl found the target that redirects not indexable; so does the report.
  EXPECT_EQ(every.rows[7], "https://s.test/en|en_US|https://s.test/moved|HTML|301|Non-indexable");
  // Both a redirect and a target without a record count as broken; the pages that answered 200 do
  // not.
  EXPECT_EQ(rows(reader, RK::HreflangBrokenTargets),
            (std::vector<std::string>{"https://s.test/en|en_US|https://s.test/moved|301|Moved Permanently",
                                      "https://s.test/en|EN-gb|https://s.test/en2||Not Crawled"}));
  // Two of the eleven tags point to /de, which leaves nine. The link of /fr to itself and the
  // image link to /it do not count as linking to them.
  EXPECT_EQ(rows(reader, RK::HreflangTargetsNotLinked).size(), 9u);  // only /de is linked
  // /it answered 200 but has no tags of its own. The redirecting and the uncrawled targets also
  // return no tag, yet they are left to the report on broken targets.
  EXPECT_EQ(rows(reader, RK::HreflangMissingReturnTags),
            (std::vector<std::string>{"https://s.test/en|it|https://s.test/it"}));
  // /fr calls the English page "en" while that page calls itself "en-GB". The tag of /de differs
  // in case alone and agrees.
  EXPECT_EQ(rows(reader, RK::HreflangReturnLanguageMismatch),
            (std::vector<std::string>{"https://s.test/en|fr|https://s.test/fr|en|en-GB"}));
  EXPECT_EQ(rows(reader, RK::HreflangInvalidCodes),
            (std::vector<std::string>{"https://s.test/en|en_US|https://s.test/moved|Uses underscore instead of hyphen"}));
  // Codes are grouped in lower case, so "en-GB" and "EN-gb" make one row, which gives their number
  // and both targets.
  EXPECT_EQ(rows(reader, RK::HreflangDuplicateLanguage),
            (std::vector<std::string>{"https://s.test/en|en-gb|2|https://s.test/en | https://s.test/en2"}));
  // /it is not reported although it has no self tag, as a page without hreflang tags is not asked
  // for one.
  EXPECT_TRUE(rows(reader, RK::HreflangNoSelfTag).empty());
  // The second cell is the number of tags on the page. /de has an x-default and is missing here.
  EXPECT_EQ(rows(reader, RK::HreflangNoXDefault),
            (std::vector<std::string>{"https://s.test/en|6", "https://s.test/fr|2"}));
}

// The English page is also the x-default one and the German page lists the
// x-default first: its return tag still names the English page "en".
TEST(Hreflang, ReturnLanguagePrefersALanguageToXDefault) {
  Crawl crawl;
  using R = core::HreflangRef;
  // Comparing the first matching tag on each side would report /de, whose list opens with
  // x-default; the language has to be looked for behind it.
  crawl.add(tags("https://s.test/en", {R{"x-default", "https://s.test/en"}, R{"en", "https://s.test/en"},
                                       R{"de", "https://s.test/de"}, R{"fr", "https://s.test/fr"}}))
      .add(tags("https://s.test/de", {R{"x-default", "https://s.test/en"}, R{"en", "https://s.test/en"},
                                      R{"de", "https://s.test/de"}}))
      .add(tags("https://s.test/fr", {R{"x-default", "https://s.test/en"}, R{"fr", "https://s.test/fr"}}));
  // Only the French page, whose one tag to the English page is x-default, differs.
  EXPECT_EQ(rows(crawl.read(), RK::HreflangReturnLanguageMismatch),
            (std::vector<std::string>{"https://s.test/en|fr|https://s.test/fr|x-default|en"}));
}

// One English page for the UK and Ireland: a return tag in either code, in
// either order, agrees with it; one in a code it does not give itself does not.
TEST(Hreflang, ReturnLanguageMatchesAnyLanguageOfThePage) {
  Crawl crawl;
  using R = core::HreflangRef;
  // The page gives itself two codes. /de returns both in reverse order, and /fr returns one of
  // them in lower case after an x-default, so neither is a mismatch.
  crawl.add(tags("https://s.test/uk", {R{"en-GB", "https://s.test/uk"}, R{"en-IE", "https://s.test/uk"},
                                       R{"de", "https://s.test/de"}, R{"fr", "https://s.test/fr"},
                                       R{"es", "https://s.test/es"}}))
      .add(tags("https://s.test/de", {R{"en-IE", "https://s.test/uk"}, R{"en-GB", "https://s.test/uk"}}))
      .add(tags("https://s.test/fr", {R{"x-default", "https://s.test/uk"}, R{"en-ie", "https://s.test/uk"}}))
      .add(tags("https://s.test/es", {R{"en-US", "https://s.test/uk"}}));
  // "en-US" is neither of the page's own codes. The last cell shows the first of those, en-GB, not
  // the whole list.
  EXPECT_EQ(rows(crawl.read(), RK::HreflangReturnLanguageMismatch),
            (std::vector<std::string>{"https://s.test/uk|es|https://s.test/es|en-US|en-GB"}));
}

// What a page says of itself besides its tags: its language stands in for a
// missing self tag, and only a canonical in the head canonicalises it.
TEST(Hreflang, PageLanguageAndHeadCanonicalsCount) {
  Crawl crawl;
  using R = core::HreflangRef;
  // /a has a language but no self tag, and its canonical stands in the head; /b has neither a
  // language nor a self tag.
  auto head = tags("https://s.test/a", {R{"de", "https://s.test/de"}}, "en");
  head.data->canonicals = {"https://s.test/elsewhere"};
  auto body = tags("https://s.test/b", {R{"de", "https://s.test/de"}});
  body.data->canonicals = {"https://s.test/elsewhere"};
  // Holds positions in the list of canonicals: 0 marks the first one, here the single one, as
  // found outside the head.
  body.data->canonicals_outside_head = {0};
  crawl.add(head).add(body).add(
      tags("https://s.test/de", {R{"fr", "https://s.test/a"}, R{"fr", "https://s.test/b"}}));
  // Both pages name the same canonical elsewhere; /b escapes because its only one lies outside the
  // head.
  EXPECT_EQ(rows(crawl.read(), RK::HreflangNonCanonicalPage), (std::vector<std::string>{"https://s.test/a|1"}));
  // /de calls both pages "fr". For /a this clashes with the page language "en", while /b says
  // nothing about its language, so there is nothing to compare with.
  EXPECT_EQ(rows(crawl.read(), RK::HreflangReturnLanguageMismatch),
            (std::vector<std::string>{"https://s.test/a|de|https://s.test/de|fr|en"}));
}

// Each target is judged by its own record: its directives, canonical, first
// answer and the crawl's indexability.
TEST(Hreflang, TargetsAreJudgedByTheirRecords) {
  Crawl crawl;
  using R = core::HreflangRef;
  // Each target is given one sign of trouble, and the fields that would agree with it are not set:
  // a directive here, a canonical below. A report that read the stored indexability alone could
  // then miss them.
  auto noindex = page("https://s.test/n");
  noindex.data->directives.noindex = true;
  auto canonicalised = page("https://s.test/c");
  canonicalised.data->canonicals = {"https://s.test/elsewhere"};
  auto moved = redirected("https://s.test/moved", 301, "/en");
  moved.indexability = core::Indexability::NonIndexable;
  // The codes x, y and z serve to tell the rows apart; these reports do not check them.
  crawl.add(tags("https://s.test/en", {R{"en", "https://s.test/en"}, R{"x", "https://s.test/n"},
                                       R{"y", "https://s.test/c"}, R{"z", "https://s.test/moved"}}))
      .add(noindex)
      .add(canonicalised)
      .add(moved);
  auto& reader = crawl.read();
  // The status stays 200 for the first two bad targets, so their last cell must come from the
  // directive and the canonical. The third has both a 301 and the crawl's own verdict.
  EXPECT_EQ(rows(reader, RK::HreflangEveryTag),
            (std::vector<std::string>{"https://s.test/en|en|https://s.test/en|HTML|200|Indexable",
                                      "https://s.test/en|x|https://s.test/n|HTML|200|Non-indexable",
                                      "https://s.test/en|y|https://s.test/c|HTML|200|Non-indexable",
                                      "https://s.test/en|z|https://s.test/moved|HTML|301|Non-indexable"}));
  EXPECT_EQ(rows(reader, RK::HreflangReturnNoindex), (std::vector<std::string>{"https://s.test/en|x|https://s.test/n"}));
  // The redirecting target is missing here and in the report on noindex, as it has neither sign
  // itself.
  EXPECT_EQ(rows(reader, RK::HreflangReturnNonCanonical),
            (std::vector<std::string>{"https://s.test/en|y|https://s.test/c"}));
  // /n and /c answered 200 and list no tags, so they owe a return tag. /moved answered with a
  // redirect and is not asked for one.
  EXPECT_EQ(rows(reader, RK::HreflangMissingReturnTags),
            (std::vector<std::string>{"https://s.test/en|x|https://s.test/n", "https://s.test/en|y|https://s.test/c"}));
}

// The crawl's reads, counted: how often the pages are walked and each URL looked up.
class CountedLookups final : public test::UnusedReads {
 public:
  // Keeps a reference, so the wrapped store has to outlive this object.
  explicit CountedLookups(store::StoreReadSeam& inner) : inner_(inner) {}
  // Both ways of walking the pages add to this one counter, so a mix of them would show up as more
  // than one walk.
  int walks = 0;
  // Counts per URL over both lookup methods: a URL fetched once as a full record and once for its
  // alternates shows 2.
  std::map<std::string, int> lookups;

  core::Status for_each_page_record(const store::Visitor<core::PageRecord>& visit) override {
    ++walks;
    return inner_.for_each_page_record(visit);
  }
  core::Status for_each_page_alternates(const store::Visitor<core::PageRecord>& visit) override {
    ++walks;
    return inner_.for_each_page_alternates(visit);
  }
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) override {
    ++lookups[std::string(url)];
    return inner_.page_record_by_url(url);
  }
  core::Result<std::optional<core::PageRecord>> page_alternates_by_url(std::string_view url) override {
    ++lookups[std::string(url)];
    return inner_.page_alternates_by_url(url);
  }
  // Passed on without counting, as the test makes no demand on how often links are read.
  core::Status all_links(const store::Visitor<core::Link>& visit) override { return inner_.all_links(visit); }

 private:
  store::StoreReadSeam& inner_;
};

// The twelve reports asked for together, as the hreflang download asks for
// them: one walk of the pages, one lookup per target, and each report as it
// is when asked for alone.
TEST(Hreflang, ReportsAskedTogetherShareOneCollection) {
  Crawl crawl;
  using R = core::HreflangRef;
  auto noindex = page("https://s.test/n");
  noindex.data->directives.noindex = true;
  // /n is named by both pages, and /gone by two tags with different codes, so that a lookup made
  // per tag instead of per target would be noticed.
  crawl.add(tags("https://s.test/en", {R{"en", "https://s.test/en"}, R{"de", "https://s.test/de"},
                                       R{"x", "https://s.test/n"}, R{"es", "https://s.test/gone"}}))
      .add(tags("https://s.test/de", {R{"de", "https://s.test/de"}, R{"en", "https://s.test/en"},
                                      R{"x", "https://s.test/n"}, R{"de_AT", "https://s.test/gone"}}))
      .add(noindex)
      .add(std::vector<core::Link>{make_link("https://s.test/en", "https://s.test/de")});
  CountedLookups counted(crawl.read());
  // Declared outside the loop because it carries what the first report collected on to the others;
  // a fresh one for each report would repeat the walk.
  SharedCollections shared;
  // Steps through the enum by number and so relies on the hreflang kinds standing side by side
  // between these two. A kind put among them that reads the pages in another way would break the
  // count below.
  for (int k = static_cast<int>(RK::HreflangEveryTag); k <= static_cast<int>(RK::HreflangNoXDefault); ++k) {
    const auto kind = static_cast<RK>(k);
    auto together = build_report(counted, core::Report{kind, {}}, {}, &shared);
    ASSERT_TRUE(together) << together.error().display();
    ASSERT_EQ(together->size(), 1u);
    // Reads straight from the crawl and not through the counting wrapper, so the comparison run
    // leaves the counters alone.
    auto alone = report(crawl.read(), kind);
    ASSERT_EQ(alone.size(), 1u);
    // The headers are compared before the table is moved out in the next expectation.
    EXPECT_EQ(together->front().table.headers, alone[0].headers) << k;
    EXPECT_EQ(lines(rows_of(std::move(together->front().table))), alone[0].rows) << k;
  }
  // Each of the reports would have added its own walk if the collection had not been shared.
  EXPECT_EQ(counted.walks, 1);
  for (const auto& [url, n] : counted.lookups) EXPECT_EQ(n, 1) << url;
  // The URL that the store does not know is looked up as well. Together with the check above, this
  // shows that a lookup without a result is remembered too, since two tags ask for it.
  EXPECT_TRUE(counted.lookups.contains("https://s.test/gone"));
}

// Visits the given pages; every lookup of one URL fails as a broken store would.
class FailingLookups final : public test::UnusedReads {
 public:
  explicit FailingLookups(std::vector<core::PageRecord> pages) : pages_(std::move(pages)) {}
  // Stops when the visitor returns false and still reports success, so the walk itself is never
  // the source of an error.
  core::Status for_each_page_record(const store::Visitor<core::PageRecord>& visit) override {
    for (const auto& p : pages_)
      if (!visit(p)) break;
    return {};
  }
  // Fails whatever the URL, and the message is what the test later finds in the report's error.
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view) override {
    return tl::unexpected(core::CoreError::other("disk gone"));
  }
  // Succeeds with an empty list, so that a failing trace can be put down to the record lookup.
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view) override { return std::vector<core::Link>{}; }


 private:
  std::vector<core::PageRecord> pages_;
};

TEST(Reports, StoreErrorsOfLookups) {
  auto annotated = page("https://s.test/en");
  // One page with a tag and a canonical gives each kind a target to look up; the redirect beside
  // it serves the last check.
  annotated.data->hreflang = {core::HreflangRef{"de", "https://s.test/de"}};
  annotated.data->canonicals = {"https://s.test/other"};
  FailingLookups reader({annotated, redirected("https://s.test/old", 301, "/en")});
  // Lookups of hreflang and canonical targets end the report with the store's error.
  for (RK kind : {RK::HreflangEveryTag, RK::HreflangReturnNoindex, RK::CanonicalsToNonIndexable,
                  RK::CrawlPath}) {
    // The URL is there for the crawl path, which needs one; elsewhere the other kinds are asked
    // for without it.
    auto built = build_report(reader, core::Report{kind, "https://s.test/en"}, {});
    // Has to stop the test on success, because the next line reads the error.
    ASSERT_FALSE(built) << static_cast<int>(kind);
    EXPECT_EQ(built.error().display(), "disk gone");
  }
  // The final status of a chain is read as not crawled instead.
  EXPECT_EQ(rows(reader, RK::RedirectMap),
            (std::vector<std::string>{"https://s.test/old|301|Moved Permanently|HTTP Redirect|https://s.test/en||1|False|"
                                      "https://s.test/en|"}));
}

// Several reports read the same pages, each looking at other fields, so one page often carries
// data for unrelated checks.
TEST(ContentReports, StreamFromTheCrawl) {
  Crawl crawl;
  auto secure = page("https://s.test/", 0);
  secure.data->forms = {core::FormInfo{"http://s.test/post", "post"}, core::FormInfo{"HTTP://s.test/p", {}},
                        core::FormInfo{"http://", {}}, core::FormInfo{}};
  // Thirteen characters but seventeen bytes, as four letters take two bytes in UTF-8; the expected
  // 13 proves that characters are counted.
  secure.data->titles = {"Ünïcödé title"};
  secure.title_px = 610;
  secure.data->meta_descriptions = {std::string(70, 'd')};
  secure.desc_px = 950;
  secure.data->h1 = {"Main"};
  // The four lines test the order of the rules: a level in brackets decides, "Uncaught" makes an
  // error without one, and the word "failed" alone leaves a line at Info.
  secure.fetch.console_log = {"[WARN] careful", "x Uncaught TypeError", "log: failed", "[exception] Error: boom"};
  auto orphan = page("https://s.test/orphan", 2);
  orphan.in_sitemap = true;
  orphan.data->titles.clear();
  // A width without a title: the report still has to say "Missing" and not judge the 300 pixels.
  orphan.title_px = 300;
  orphan.data->structured.types = {"Product", "Offer"};
  // Microdata and RDFa types as the parser keeps them: as written.
  orphan.data->structured.microdata_types = {"https://schema.org/Product"};
  // The page has usable types and an error at once, so it appears in the list of types and in that
  // of errors.
  orphan.data->structured.parse_errors = {"bad json"};
  // No inlinks and not in a sitemap, but at depth 0: this one must not be taken for an orphan.
  auto start_orphan = page("https://s.test/start", 0);
  start_orphan.data->structured.types = {"Offer"};
  start_orphan.data->structured.rdfa_types = {"schema:Article"};
  // Sitemap seeds enter at depth 0 as the start URL does; the start URL is
  // listed too.
  secure.in_sitemap = true;
  // At depth 0 too, yet listed in a sitemap and not a start URL, so it does count as an orphan.
  auto seed = page("https://s.test/seed", 0);
  seed.in_sitemap = true;
  // Beside the true orphans come near misses: an image without inlinks, and two pages on which
  // just one of the two inlink counters is set. Either counter alone is enough to keep a page off
  // the list.
  crawl.add(secure)
      .add(orphan)
      .add(start_orphan)
      .add(seed)
      .add(redirected("https://s.test/moved-orphan", 301, "/"))
      .add(resource("https://s.test/lonely.png", 200, core::ResourceType::Image))
      .add(with(page("https://s.test/linked", 2), [](auto& p) { p.inlinks = 1; }))
      .add(with(page("https://s.test/linked-once", 2), [](auto& p) { p.unique_inlinks = 1; }))
      .add(std::vector<core::Link>{make_link("https://s.test/", "http://cdn.test/a.js", core::LinkKind::Js),
                                   make_link("https://s.test/", "http://other.test/"),
                                   make_link("http://plain.test/", "http://cdn.test/b.png", core::LinkKind::Image)});
  auto& reader = crawl.read();
  // The plain hyperlink to an http page loads nothing and is left out, as is the image on the page
  // that is itself served over http.
  EXPECT_EQ(rows(reader, RK::MixedContent),
            (std::vector<std::string>{"https://s.test/|http://cdn.test/a.js|JavaScript|",
                                      "https://s.test/|http://s.test/post|Form Action|",
                                      "https://s.test/|http://|Form Action|"}));
  // Just these two limits are changed; the description is judged by the default ones.
  core::Thresholds th;
  th.title_min_chars = 30;
  th.title_max_px = 580;
  auto snippets = report(reader, RK::SnippetLengths, {}, th)[0].rows;
  // The title is shorter than the 30 characters wanted and wider than the 580 pixels allowed. The
  // width wins, so the verdict is "Over limit".
  EXPECT_EQ(snippets[0], "https://s.test/|Ünïcödé title|13|610|Over limit|" + std::string(70, 'd') + "|70|950|Over limit|Main");
  EXPECT_EQ(snippets[1], "https://s.test/orphan||0|300|Missing||0||Missing|");
  // The source cell reads "Sitemap" for pages listed there and "Crawl" for the redirect, which was
  // not. Redirects can be orphans too, whereas the image is not listed.
  EXPECT_EQ(rows(reader, RK::OrphanPages),
            (std::vector<std::string>{"https://s.test/orphan|200|Indexable|Sitemap|2|0",
                                      "https://s.test/seed|200|Indexable|Sitemap|0|0",
                                      "https://s.test/moved-orphan|301|Indexable|Crawl|1|0"}));
  EXPECT_EQ(rows(reader, RK::BrowserConsole),
            (std::vector<std::string>{"https://s.test/|Warning|[WARN] careful", "https://s.test/|Error|x Uncaught TypeError",
                                      "https://s.test/|Info|log: failed", "https://s.test/|Error|[exception] Error: boom"}));
  auto sd = report(reader, RK::StructuredData);
  ASSERT_EQ(sd.size(), 3u);
  EXPECT_EQ(sd[0].rows, (std::vector<std::string>{"URLs with Structured Data|2", "Distinct Types|3", "Parse Errors|1"}));
  // By page count, ties in name order.
  EXPECT_EQ(sd[1].rows, (std::vector<std::string>{"Offer|2|2|0|0", "Article|1|0|0|1", "Product|1|0|1|0"}));
  // Having an error does not keep the page from being counted among those with structured data.
  EXPECT_EQ(sd[2].rows, (std::vector<std::string>{"https://s.test/orphan|bad json"}));
}

TEST(Inventories, HeadersAndCookies) {
  Crawl crawl;
  auto a = page("https://www.s.test/a");
  a.fetch.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}};
  // Sixty different values, v100 to v159, on one page, to go past the limit on values listed for a
  // header.
  for (int i = 0; i < 60; ++i) a.fetch.headers.emplace_back("X-Many", "v" + std::to_string(100 + i));
  // The same cookie is set twice on one page with different flags, and "pref" has a leading dot in
  // its domain and an empty SameSite, so the rows have to be merged.
  a.fetch.cookies = {"sid=1; Secure; HttpOnly", "sid=2", "pref=x; Domain=.s.test; SameSite="};
  auto b = page("https://www.s.test/b");
  b.fetch.headers = {{"content-type", "text/html"}, {"Cache-Control", "no-cache"}};
  b.fetch.cookies = {"sid=3; Path=/b", "pref=y; Domain=s.test; SameSite=Lax"};
  auto c = page("https://s.test/c");
  c.fetch.cookies = {"sid=4; Secure; HttpOnly"};
  crawl.add(a).add(b).add(c);
  auto inv = report(crawl.read(), RK::ResponseHeaderInventory);
  ASSERT_EQ(inv.size(), 2u);
  // The cells are pages, share and number of distinct values. Names are matched without regard to
  // case, and one page's two Set-Cookie headers count as one page with two values. The share is of
  // the two pages that have headers: one page gives 50, where three pages would give 33.
  EXPECT_EQ(inv[0].rows, (std::vector<std::string>{"Content-Type|2|100|1", "Cache-Control|1|50|1", "Set-Cookie|1|50|2",
                                                   "X-Many|1|50|60"}));
  // At most 50 values a header, the most frequent first.
  EXPECT_EQ(inv[1].rows.size(), 1u + 1u + 2u + 50u);
  EXPECT_EQ(inv[1].rows[1], "Content-Type|text/html|2");
  // The sixty values are tied at one page each, so they are listed in order, and the fiftieth from
  // v100 is v149.
  EXPECT_EQ(inv[1].rows.back(), "X-Many|v149|1");

  // Cookies are grouped by name and domain, with the page's host standing in where none is given;
  // ".s.test" and "s.test" are one. The count is of pages, so three settings of "sid" on two pages
  // give 2. A flag is True when no setting in the group lacks it, and the empty path and SameSite
  // are filled from the setting that has a value.
  EXPECT_EQ(rows(crawl.read(), RK::CookieInventory),
            (std::vector<std::string>{"pref|s.test||2|False|False|Lax", "sid|s.test||1|True|True|",
                                      "sid|www.s.test|/b|2|False|False|"}));
}

TEST(CrawlPath, TracesTheShortestPath) {
  Crawl crawl;
  // An image link without anchor text; the path has to show its alt text in that place.
  auto img = make_link("https://s.test/a", "https://s.test/target", core::LinkKind::Image, "");
  img.alt = "Logo";
  // /target can be reached in two steps through /a or through /x, while /island is linked just by
  // itself and by the sitemap.
  crawl.add(page("https://s.test/", 0))
      .add(page("https://s.test/a", 1))
      .add(page("https://s.test/x", 1))
      .add(page("https://s.test/target", 2))
      .add(page("https://s.test/island", 3))
      .add(std::vector<core::Link>{make_link("https://s.test/", "https://s.test/a", core::LinkKind::Hyperlink, "Shop"),
                                   img, make_link("https://s.test/", "https://s.test/x"),
                                   make_link("https://s.test/x", "https://s.test/target"),
                                   make_link("https://s.test/island", "https://s.test/island"),
                                   make_link("https://s.test/sitemap.xml", "https://s.test/island",
                                             core::LinkKind::Sitemap)});
  auto& reader = crawl.read();
  // Each row gives the step, the URL, the kind and text of the link that led there, the status and
  // the depth. The first has no link, so two of its cells are blank.
  EXPECT_EQ(rows(reader, RK::CrawlPath, "https://s.test/target"),
            (std::vector<std::string>{"1|https://s.test/|||200|0", "2|https://s.test/a|Hyperlink|Shop|200|1",
                                      "3|https://s.test/target|Image|Logo|200|2"}));
  // The start page is its own path of one step.
  EXPECT_EQ(rows(reader, RK::CrawlPath, "https://s.test/"), (std::vector<std::string>{"1|https://s.test/|||200|0"}));
  // The page is in the crawl but cannot be traced to a start page: the result is empty and not an
  // error. A link from a page to itself must not send the trace round in circles.
  EXPECT_TRUE(rows(reader, RK::CrawlPath, "https://s.test/island").empty());
  // A URL without a record is an error, in contrast to the one above that has a record and no
  // path.
  auto missing = build_report(reader, core::Report{RK::CrawlPath, "https://s.test/none"}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "URL not in crawl: https://s.test/none");
}

// Sitemap seeds enter the crawl at depth 0 as the start URL does, but no
// start URL leads to them: a page found only through a sitemap, and the
// pages found only on it, have no path; a seed that a page links to is
// reached through that page. The start URL counts as the crawl stored its
// page, however it was typed.
class CrawlPathSeeds : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(StartUrlSpellings, CrawlPathSeeds, ::testing::Values("https://s.test/", "HTTPS://S.test"));

TEST_P(CrawlPathSeeds, SitemapSeedsAreNoStartPages) {
  // The start URL is handed to the store as it was typed; the page added below has the normalised
  // form.
  Crawl crawl({GetParam()});
  auto start = page("https://s.test/", 0);
  start.in_sitemap = true;
  auto seed = page("https://s.test/seed", 0);
  seed.in_sitemap = true;
  auto linked_seed = page("https://s.test/linked-seed", 0);
  linked_seed.in_sitemap = true;
  // /linked-seed and /x link to each other, and /linked-seed has depth 0. A trace that took depth
  // 0 as the mark of a start page would end there by mistake.
  crawl.add(start)
      .add(seed)
      .add(page("https://s.test/from-seed", 1))
      .add(linked_seed)
      .add(page("https://s.test/x", 1))
      .add(std::vector<core::Link>{
          make_link("https://s.test/sitemap.xml", "https://s.test/", core::LinkKind::Sitemap),
          make_link("https://s.test/sitemap.xml", "https://s.test/seed", core::LinkKind::Sitemap),
          make_link("https://s.test/sitemap.xml", "https://s.test/linked-seed", core::LinkKind::Sitemap),
          make_link("https://s.test/seed", "https://s.test/from-seed"),
          make_link("https://s.test/linked-seed", "https://s.test/x"),
          make_link("https://s.test/", "https://s.test/x", core::LinkKind::Hyperlink, "X"),
          make_link("https://s.test/x", "https://s.test/linked-seed", core::LinkKind::Hyperlink, "Seed")});
  auto& reader = crawl.read();
  EXPECT_EQ(rows(reader, RK::CrawlPath, "https://s.test/"), (std::vector<std::string>{"1|https://s.test/|||200|0"}));
  EXPECT_TRUE(rows(reader, RK::CrawlPath, "https://s.test/seed").empty());
  // Its one inlink comes from a page at depth 0, which is not a start page, so the trace finds
  // nothing behind it.
  EXPECT_TRUE(rows(reader, RK::CrawlPath, "https://s.test/from-seed").empty());
  // /x has two inlinks from depth 0, and the path has to come from the start page rather than from
  // the seed.
  EXPECT_EQ(rows(reader, RK::CrawlPath, "https://s.test/x"),
            (std::vector<std::string>{"1|https://s.test/|||200|0", "2|https://s.test/x|Hyperlink|X|200|1"}));
  // The last cell is the stored depth 0 although this is the third step, so steps and depths need
  // not agree.
  EXPECT_EQ(rows(reader, RK::CrawlPath, "https://s.test/linked-seed"),
            (std::vector<std::string>{"1|https://s.test/|||200|0", "2|https://s.test/x|Hyperlink|X|200|1",
                                      "3|https://s.test/linked-seed|Hyperlink|Seed|200|0"}));
}

// The pages the trace reads, counted.
class CountedReads : public test::UnusedReads {
 public:
  // Holds a reference; the store passed in has to live as long as the counter.
  explicit CountedReads(store::StoreReadSeam& inner) : inner_(inner) {}
  core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view url) override {
    ++records;
    return inner_.page_record_by_url(url);
  }
  // Not counted, because the limit in the test is on page records.
  core::Result<std::vector<core::Link>> inlinks_of(std::string_view url) override { return inner_.inlinks_of(url); }
  int records = 0;

 private:
  store::StoreReadSeam& inner_;
};

// A chain of pages one depth apart, each with deeper pages linking to it
// first and more pages behind those: the trace follows the depths instead
// of reading every page that links back, and goes back over every inlink
// where the depths do not lead to a start page.
TEST(CrawlPath, FollowsTheDepthsBack) {
  Crawl crawl;
  std::vector<core::Link> links;
  // The start page is the only one at depth 0, so the chain below can end nowhere else.
  crawl.add(page("https://s.test/", 0));
  std::string parent = "https://s.test/";
  for (int i = 1; i <= 6; ++i) {
    const std::string chain = "https://s.test/c" + std::to_string(i);
    crawl.add(page(chain, static_cast<std::uint32_t>(i)));
    // Deeper pages linking to the chain page, each with pages of its own behind it.
    for (int j = 0; j < 4; ++j) {
      // Depth 9 lies below every page of the chain, whose depths run from 1 to 6, so the depth
      // alone shows that these pages cannot be on the shortest way back.
      const std::string deep = chain + "-d" + std::to_string(j);
      crawl.add(page(deep, 9));
      // Added ahead of the link from the real parent at the end of the loop body, so that a trace
      // taking inlinks as they come meets the deeper pages first.
      links.push_back(make_link(deep, chain));
      for (int k = 0; k < 4; ++k) {
        const std::string behind = deep + "-" + std::to_string(k);
        crawl.add(page(behind, 10));
        links.push_back(make_link(behind, deep));
      }
    }
    // The text carries the step's number, which lets the test check that the right link was
    // reported. The parent may move on only after this link is made.
    links.push_back(make_link(parent, chain, core::LinkKind::Hyperlink, "to " + std::to_string(i)));
    parent = chain;
  }
  // Found through a redirect: its depth is its inlinker's.
  crawl.add(page("https://s.test/moved", 6));
  // Both ends of this link have depth 6. A trace that insisted on an inlinker one level up would
  // find none here and has to fall back on the other inlinks.
  links.push_back(make_link("https://s.test/c6", "https://s.test/moved", core::LinkKind::Redirect, ""));
  crawl.add(links);

  // Counts for this one trace; the trace of the redirected page below reads the crawl directly, so
  // it does not add to the number.
  CountedReads reads(crawl.read());
  auto path = rows(reads, RK::CrawlPath, "https://s.test/c6");
  // The start page and the six pages of the chain.
  ASSERT_EQ(path.size(), 7u);
  EXPECT_EQ(path[0], "1|https://s.test/|||200|0");
  EXPECT_EQ(path[6], "7|https://s.test/c6|Hyperlink|to 6|200|6");
  // Each chain page has 4 deeper pages with 4 more behind each, 20 in all; six times that and the
  // 7 pages of the path make 127.
  EXPECT_LT(reads.records, 60);  // the 127 pages that link back, read each, were 127 reads and more

  auto moved = rows(crawl.read(), RK::CrawlPath, "https://s.test/moved");
  // One step more than before, as the redirect's target follows /c6.
  ASSERT_EQ(moved.size(), 8u);
  EXPECT_EQ(moved[7], "8|https://s.test/moved|Redirect||200|6");
}

TEST(RunReport, NamesFilesAfterTheReport) {
  Crawl crawl;
  crawl.add(page("https://s.test/", 0));
  auto& reader = crawl.read();
  TempDir out;
  // The same options serve each run below; just the format and the folder change.
  auto opts = writers::default_write_options();
  auto csv = run_report(reader, core::Report{RK::CrawlSummary, {}}, Format::Csv, out.file("r"), opts);
  ASSERT_TRUE(csv);
  // CSV holds one table a file, so the six sections of the summary become six files, each named
  // after the report and its section in lower case with underscores.
  ASSERT_EQ(csv->size(), 6u);
  EXPECT_EQ((*csv)[0], out.file("r/crawl_summary_summary.csv"));
  EXPECT_EQ((*csv)[1], out.file("r/crawl_summary_http_status.csv"));
  auto one = run_report(reader, core::Report{RK::CanonicalsToNonIndexable, {}}, Format::Json, out.file("r"), opts);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::filesystem::path>{out.file("r/canonicals_to_non_indexable_urls.json")});
  // A report without rows still writes its file, and the JSON in it is a valid empty array.
  EXPECT_EQ(read_file(out.file("r/canonicals_to_non_indexable_urls.json")), "[]\n");
  auto path = run_report(reader, core::Report{RK::CrawlPath, "https://s.test/"}, Format::Csv, out.file("r"), opts);
  ASSERT_TRUE(path);
  // With a single table the file takes the report's title alone, without a section added.
  EXPECT_EQ(*path, std::vector<std::filesystem::path>{out.file("r/how_this_url_was_found.csv")});

  // The folder must not come into being, so the report has to be built before anything is created
  // on disk.
  auto refused = run_report(reader, core::Report{RK::CrawlPath, "https://s.test/no"}, Format::Csv,
                            out.file("never"), opts);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(std::filesystem::exists(out.file("never")));

  // Stands after the CSV and JSON checks, so that they run even where the workbook cannot be read
  // back.
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto book = run_report(reader, core::Report{RK::StructuredData, {}}, Format::Xlsx, out.file("x"), opts);
  ASSERT_TRUE(book);
  // In a workbook the sections become sheets, so three tables give one path.
  ASSERT_EQ(*book, std::vector<std::filesystem::path>{out.file("x/structured_data.xlsx")});
  std::string dump = openpyxl_dump(book->front());
  // The blank after the name makes the match exact; a sheet whose name merely starts with
  // "Summary" would not satisfy it.
  EXPECT_NE(dump.find("sheet Summary "), std::string::npos) << dump;
  EXPECT_NE(dump.find("sheet Types "), std::string::npos);
  EXPECT_NE(dump.find("sheet Errors "), std::string::npos);
}
