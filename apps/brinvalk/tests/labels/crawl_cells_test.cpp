// The crawl table's cells of pages from a real crawl: the command-line
// program crawls a loopback site into a crawl file, which is read back.
#include "labels/crawl_columns.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>

#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "in_locale.hpp"

namespace brinvalk::desktop::ui {
namespace {

namespace fs = std::filesystem;
using testkit::Response;

// The counts expected in ParsedPage come from this markup: one link to an anchor on the page, one
// table, one list and two hreflang entries. The links to /a, /moved and /doc.pdf are what lets the
// crawl reach the other routes. Changing the markup means changing those expectations too.
const char* kHome = R"(<!doctype html><html lang="en"><head><meta charset="utf-8">
<title>Fixture home</title>
<meta name="description" content="The home page of the fixture site.">
<meta name="keywords" content="alpha, beta">
<meta name="robots" content="index, follow">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta property="og:title" content="Fixture on social media">
<meta name="twitter:card" content="summary">
<link rel="canonical" href="/">
<link rel="alternate" hreflang="en" href="/">
<link rel="alternate" hreflang="de" href="/a">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Organization","name":"Fixture"}</script>
</head><body><h1>Welcome home</h1><p><a href="#more">Read more</a></p>
<h2 id="more">Second heading</h2><p>Some words about the fixture site. It has two sentences.</p>
<table><tr><td>1</td></tr></table><ul><li>item</li></ul>
<a href="/a">A page</a> <a href="/moved">Moved</a> <a href="/doc.pdf">A document</a></body></html>)";

// A file that cannot be opened reads as an empty string, which is enough for its one use in a
// failure message.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Run under each process locale: the texts must not change with it.
class CrawledFixture : public ::testing::TestWithParam<const char*> {
 protected:
  // The name returned by setlocale may be overwritten by the next call, so it is copied into a
  // string before the locale is switched. A locale that is not installed makes setlocale return
  // null, and the test fails with its name instead of running under the wrong locale.
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << GetParam() << " is not generated";
  }
  // googletest runs this even after a fatal failure in SetUp, so the saved name has to be set
  // before anything there can fail.
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }
  std::string previous_;

  // Runs once for the whole suite, so both tests under all three locales read the records of a
  // single crawl. The order matters: routes first, then the settings file, then the program, and
  // the records are read only after it has exited successfully.
  static void SetUpTestSuite() {
    server_ = new testkit::HttpServer;
    server_->route("/", Response::html(kHome)
                            .with_header("Strict-Transport-Security", "max-age=31536000")
                            .with_header("Set-Cookie", "session=abc; Path=/"));
    server_->route("/a", Response::html("<html><head><title>A</title></head><body><a href=\"/\">home</a></body></html>"));
    server_->route("/moved", Response::redirect(301, "/a"));
    server_->route("/doc.pdf", Response::text("%PDF-1.4\n% a small document\n", 200, "application/pdf"));

    // The process id keeps test processes running at the same time out of each other's directory.
    // Removing the directory first clears anything left under a reused id, whose crawl files would
    // otherwise be read as well.
    auto dir = fs::temp_directory_path() / ("brinvalk-cells-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto settings = core::default_settings();
    settings.cli.enabled = true;
    settings.data_dir = dir;
    ASSERT_TRUE(service::settings::write_settings_file(dir, settings));
    // Single quotes keep the shell from splitting paths with spaces. Both output streams go into
    // out.txt, which is read back only for the failure message.
    std::string cmd = std::string("'") + BRINVALK_CLI + "' --data-dir '" + dir.string() + "' -q crawl '" +
                      server_->url("/") + "' > '" + (dir / "out.txt").string() + "' 2>&1";
    // Blocks until the crawl is over, while the server in this process answers its requests. The
    // result is a wait status and not an exit code, hence the two macros.
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << "\n" << read_file(dir / "out.txt");
    for (const auto& e : fs::directory_iterator(dir / "crawls"))
      if (e.path().extension() == ".brinvalk") {
        auto store = store::CrawlStore::open(e.path().string());
        ASSERT_TRUE(store);
        // Each record is copied into the map under its URL, so the tests need neither the store
        // nor the file afterwards.
        ASSERT_TRUE((*store)->for_each_page_record([](const core::PageRecord& r) {
          (*pages_)[r.url] = r;
          return true;
        }));
      }
    // The directory can go at this point, because everything the tests use is in pages_.
    fs::remove_all(dir);
  }
  // The server outlives the crawl because the tests still call its url() to build the addresses
  // they look up and expect.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Takes a path such as "/a" and looks up the full URL, as the port belongs to the running
  // server. A page that was not crawled throws with its path, which fails the test at once instead
  // of comparing the cells of an empty record.
  static const core::PageRecord& page(const std::string& path) {
    auto it = pages_->find(server_->url(path));
    if (it == pages_->end()) throw std::runtime_error("not crawled: " + path);
    return it->second;
  }

  // Goes through the columns by number, so a newly added column is rendered as well, even if no
  // test expects anything of it yet.
  static std::map<CrawlColumn, std::string> cells(const core::PageRecord& r) {
    std::map<CrawlColumn, std::string> out;
    for (std::size_t c = 0; c < kCrawlColumnCount; ++c) out[CrawlColumn(c)] = cell_text(r, CrawlColumn(c));
    return out;
  }

  // Static, since SetUpTestSuite fills both before the first test object exists.
  static inline testkit::HttpServer* server_ = nullptr;
  static inline std::map<std::string, core::PageRecord>* pages_ = new std::map<std::string, core::PageRecord>;
};

// The pattern has to cover the whole text, so stray characters before or after a number fail.
bool matches(const std::string& s, const char* pattern) { return std::regex_match(s, std::regex(pattern)); }

// The language of the texts is fixed to English here while the process locale comes from the
// parameter. The same expected texts under each locale show that the cells do not depend on it.
TEST_P(CrawledFixture, ParsedPage) {
  test::InLocale en("en");
  using enum CrawlColumn;
  auto c = cells(page("/"));
  // The lengths count characters: "Fixture home" is 7 + 1 + 4 = 12. A page without performance
  // figures shows empty cells there, whereas the number of near duplicates reads "0".
  std::map<CrawlColumn, std::string> expected = {
      {address, server_->url("/")},
      {content_type, "text/html; charset=utf-8"},
      {status_code, "200"},
      {status, "OK"},
      {indexability, "Indexable"},
      {indexability_status, ""},
      {title, "Fixture home"},
      {title_len, "12"},
      {meta_description, "The home page of the fixture site."},
      {meta_desc_len, "34"},
      {h1, "Welcome home"},
      {h1_len, "12"},
      {h2, "Second heading"},
      {h2_len, "14"},
      {in_page_anchors, "1"},
      {tables, "1"},
      {lists, "1"},
      {depth, "0"},
      {canonical, server_->url("/")},
      {meta_robots, "index, follow"},
      {redirect_url, ""},
      {redirect_type, ""},
      {lang, "en"},
      {image_alt, ""},
      {hreflang, "2"},
      {structured_types, "Organization"},
      {og_title, "Fixture on social media"},
      {twitter_card, "summary"},
      {viewport, "width=device-width, initial-scale=1"},
      {header, "strict-transport-security: max-age=31536000"},  // names as stored
      {cookie, "session=abc; Path=/"},
      {meta_keywords, "alpha, beta"},
      {search_results, ""},
      {extracted, ""},
      {script_results, ""},
      {lcp, ""},
      {lcp_element, ""},
      {cls, ""},
      {tbt, ""},
      {fcp, ""},
      {ttfb, ""},
      {page_weight, ""},
      {requests, ""},
      {near_duplicates, "0"},
  };
  for (const auto& [col, text] : expected) EXPECT_EQ(c[col], text) << column_name(col);
  // Values of the run itself: their form.
  EXPECT_TRUE(matches(c[size], "[0-9]{1,3}(,[0-9]{3})*")) << c[size];
  // Digits in groups of three, as in "7" or "1,234"; an ungrouped "1234" does not match.
  EXPECT_TRUE(matches(c[response_time], "[0-9]{1,3}(,[0-9]{3})*")) << c[response_time];
  EXPECT_TRUE(matches(c[word_count], "[1-9][0-9]*")) << c[word_count];
  EXPECT_TRUE(matches(c[sentences], "[1-9][0-9]*")) << c[sentences];
  EXPECT_TRUE(matches(c[hash], "[0-9a-f]{32}")) << c[hash];
  EXPECT_TRUE(matches(c[inlinks], "[0-9]+")) << c[inlinks];
  EXPECT_TRUE(matches(c[outlinks], "[1-9][0-9]*")) << c[outlinks];
  // One decimal after a point, or nothing at all: the optional group lets a page without a score
  // pass.
  for (auto col : {link_score, readability}) EXPECT_TRUE(matches(c[col], "(-?[0-9]+\\.[0-9])?")) << c[col];
  EXPECT_TRUE(matches(c[closest_similarity], "([0-9]\\.[0-9]{3})?")) << c[closest_similarity];
  EXPECT_TRUE(matches(c[crawled], "(.*[0-9].*)?")) << c[crawled];
}

TEST_P(CrawledFixture, PdfAndRedirect) {
  test::InLocale en("en");
  using enum CrawlColumn;
  auto pdf = cells(page("/doc.pdf"));
  EXPECT_EQ(pdf[content_type], "application/pdf");
  EXPECT_EQ(pdf[status_code], "200");
  EXPECT_EQ(pdf[status], "OK");
  EXPECT_EQ(pdf[depth], "1");
  // The body is 9 bytes for the first line and 19 for the second, line ends included, which makes
  // 28.
  EXPECT_EQ(pdf[size], "28");
  // Not parsed: every parse column is empty, the link counts are not.
  for (auto col : {title, title_len, meta_description, meta_desc_len, h1, h1_len, h2, h2_len, word_count,
                   in_page_anchors, tables, lists, canonical, meta_robots, hash, lang, sentences, hreflang,
                   structured_types, og_title, twitter_card, viewport, meta_keywords, search_results, extracted,
                   script_results})
    EXPECT_EQ(pdf[col], "") << column_name(col);
  // Only the home page links to the document, and it does so once.
  EXPECT_EQ(pdf[inlinks], "1");
  EXPECT_EQ(pdf[address], server_->url("/doc.pdf"));

  auto moved = cells(page("/moved"));
  EXPECT_EQ(moved[redirect_url], server_->url("/a"));  // the Location "/a", resolved
  EXPECT_EQ(moved[redirect_type], "HTTP redirect (301)");
  // The value 200 stands for none of the columns, and its cell falls back to the page's address.
  EXPECT_EQ(cell_text(page("/moved"), CrawlColumn(200)), server_->url("/moved"));
}

// German writes a decimal comma and Turkish has its own upper and lower case for the letter i, so
// number formatting or case mapping that used the process locale would show up against "C".
INSTANTIATE_TEST_SUITE_P(ProcessLocales, CrawledFixture, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"));

// Near-duplicate similarities are multiples of 1/64, so three decimals often
// meet a half exactly: the table rounds it away from zero, as the exports do.
TEST(CrawlCells, HalvesRoundAwayFromZeroAsInTheExports) {
  using enum CrawlColumn;
  core::PageRecord r;
  r.url = "https://site.test/";
  r.near_duplicate_of = "https://site.test/other";
  struct Case {
    // These values are sums of powers of two, so a double holds them exactly and the halves are
    // real ones. Rounding halves to the even digit would turn 0.8125 into 0.812 and -12.25 into
    // -12.2. By contrast 0.859375 lies below the half and rounds down to 0.859.
    double value;
    const char* similarity;  // three decimals
    const char* score;       // one decimal
  } cases[] = {
      {0.8125, "0.813", "0.8"}, {0.5625, "0.563", "0.6"}, {0.9375, "0.938", "0.9"},
      {0.875, "0.875", "0.9"},  {0.859375, "0.859", "0.9"}, {-12.25, "-12.250", "-12.3"},
      {56.25, "56.250", "56.3"},
  };
  test::InLocale en("en");
  for (const auto& c : cases) {
    r.near_duplicate_similarity = c.value;
    r.readability = c.value;
    EXPECT_EQ(cell_text(r, closest_similarity), c.similarity) << c.value;
    EXPECT_EQ(cell_text(r, readability), c.score) << c.value;
  }
  // The similarity keeps its decimal point in German too.
  test::InLocale de("de");
  r.near_duplicate_similarity = 0.8125;
  EXPECT_EQ(cell_text(r, closest_similarity), "0.813");
}

// Fills one record by hand and then changes single fields between the checks, so each later
// expectation builds on the values set before it. The order of the steps is part of the test.
TEST(CrawlCells, GroupingAndFormattersFollowTheLocale) {
  core::PageRecord r;
  r.url = "https://site.test/";
  r.fetch.status = 200;
  r.fetch.size_bytes = 1234567;
  r.fetch.response_ms = 1500;
  r.inlinks = 12345;
  r.link_score = 12.345;
  r.resource_type = core::ResourceType::Font;
  core::PerfMetrics perf;
  perf.cls = 0.12345;
  perf.transfer_bytes = 1536;
  perf.request_count = 1234;
  perf.lcp_ms = 2500;
  r.perf = perf;
  core::PageData d;
  d.titles = {};
  d.custom_search = {{"price", true}, {"stock", false}};
  d.custom_extraction = {{"sku", {"A1", "B2"}}, {"gtin", {}}};
  d.custom_js = {{"ads", ""}, {"lang", "de"}};
  r.data = d;
  // The final status is 200 but the hop before it was a 308, and the redirect type has to come
  // from the hop.
  r.fetch.redirect_chain = {{"https://site.test/", 308, "https://site.test/new"}};
  using enum CrawlColumn;
  {
    // The inner block ends the German scope before the English one begins.
    test::InLocale de("de");
    EXPECT_EQ(cell_text(r, size), "1.234.567");
    EXPECT_EQ(cell_text(r, response_time), "1.500");
    EXPECT_EQ(cell_text(r, link_score), "12.3");  // always "."
    EXPECT_EQ(cell_text(r, cls), "0.123");
    // 1536 bytes are 1.5 times 1024. This text takes the German decimal comma, unlike the link
    // score and the layout shift above.
    EXPECT_EQ(cell_text(r, page_weight), "1,5 KB");
    EXPECT_EQ(cell_text(r, requests), "1.234");
  }
  test::InLocale en("en");
  EXPECT_EQ(cell_text(r, link_score), "12.3");
  EXPECT_EQ(cell_text(r, inlinks), "12,345");
  EXPECT_EQ(cell_text(r, lcp), "2,500");
  // The record has no content type of its own, so the cell names the resource type.
  EXPECT_EQ(cell_text(r, content_type), "Font");
  EXPECT_EQ(cell_text(r, title), "");
  // Parsed data without a title counts as length 0. The PDF of the crawl, which was not parsed,
  // leaves the same cell empty.
  EXPECT_EQ(cell_text(r, title_len), "0");
  EXPECT_EQ(cell_text(r, redirect_type), "HTTP redirect (308)");
  EXPECT_EQ(cell_text(r, search_results), "price: Yes \u00B7 stock: No");
  // Several values of one extractor are joined by a bar, and an extractor that found nothing shows
  // a dash, so its name stays visible.
  EXPECT_EQ(cell_text(r, extracted), "sku: A1 | B2 \u00B7 gtin: \u2013");
  EXPECT_EQ(cell_text(r, script_results), "ads: \u2013 \u00B7 lang: de");
  // The status is still 200 here, so this shows that the robots block takes precedence over the
  // response.
  r.blocked_by_robots = true;
  EXPECT_EQ(cell_text(r, status), "Blocked by robots.txt");
  r.blocked_by_robots = false;
  // The stored size is still 1,234,567 bytes, yet without a response both the code and the size
  // are blank rather than 0.
  r.fetch.status = 0;
  EXPECT_EQ(cell_text(r, status), "No Response");
  EXPECT_EQ(cell_text(r, status_code), "");
  EXPECT_EQ(cell_text(r, size), "");
  r.resource_type = core::ResourceType::Unknown;
  EXPECT_EQ(cell_text(r, content_type), "");
  r.resource_type = core::ResourceType::Image;
  // An image without a content type gets a MIME type, where a font got a plain name and an unknown
  // type nothing.
  EXPECT_EQ(cell_text(r, content_type), "image/jpeg");
  // The upper-case reason comes out in sentence case, so its spelling in the record need not match
  // the text shown.
  r.indexability_reason = "DISALLOWED IN ROBOTS.TXT";
  EXPECT_EQ(cell_text(r, indexability_status), "Disallowed in robots.txt");
  r.indexability_reason = "Soft 404";
  EXPECT_EQ(cell_text(r, indexability_status), "Soft 404");
}

}  // namespace
}  // namespace brinvalk::desktop::ui
