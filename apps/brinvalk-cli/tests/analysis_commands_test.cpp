// accepted, compare, ngrams, grade and the cards scenarios and runs on
// stored crawls.
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "brinvalk/store/crawl_store.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

// One page for text_crawl to store. With `html` false it is stored as an image answered with
// status 200 and no page data, so its title and text go nowhere.
struct Page {
  std::string url;
  std::string title;
  std::string text;
  bool html = true;
};

// A crawl file whose pages carry a title, an equal H1 and the text.
fs::path text_crawl(const DataDir& data, const std::string& stem, const std::vector<Page>& pages,
                    const std::vector<core::Issue>& issues = {}) {
  fs::create_directories(data.crawls());
  auto path = data.crawls() / (stem + ".brinvalk");
  auto config = core::default_crawl_config();
  // The start URL is the same for every crawl made here; the pages come from the argument alone,
  // and nothing is fetched.
  config.start_urls = {"https://s.example/"};
  auto store = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(store);
  for (const auto& p : pages) {
    core::PageRecord r;
    r.url = p.url;
    r.is_internal = true;
    r.resource_type = p.html ? core::ResourceType::Html : core::ResourceType::Image;
    // The requested and the final URL are equal and the status is 200, so the record describes a
    // direct answer without a redirect.
    r.fetch.url = p.url;
    r.fetch.final_url = p.url;
    r.fetch.status = 200;
    r.fetch.content_type = p.html ? "text/html" : "image/png";
    if (p.html) {
      core::PageData d;
      d.titles = {p.title};
      // Because the H1 copies the title, two crawls that differ in a page's title differ in its H1
      // too. CompareCommand counts on this: one new title gives a title_changed row and an
      // h1_changed row.
      d.h1 = {p.title};
      d.lang = "en";
      d.text = p.text;
      // The count is 5 whatever the text holds, so it never differs between two crawls made with
      // this helper.
      d.word_count = 5;
      // Set for HTML pages only. An image keeps `data` empty, as GradeCommand needs for its
      // logo.png case.
      r.data = d;
    }
    EXPECT_TRUE((*store)->queue_page(r));
  }
  if (!issues.empty()) {
    EXPECT_TRUE((*store)->queue_issues(issues));
  }
  // Pages and issues are only queued up to here. They have to be in the file before a test starts
  // a command that reads it.
  EXPECT_TRUE((*store)->flush());
  return path;
}

// Reads in binary mode, so line ends and quotes are compared byte for byte. A file that cannot be
// opened gives an empty string, which then fails the comparison in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows one acceptance through its life: listed as empty, added, added again, hidden from
// `issues`, removed, shown again. The steps share one crawl, so each depends on the state the one
// before it left.
TEST(AcceptedCommand, AddListRemove) {
  DataDir data;
  data.make_crawl("20260101-000000-s", "https://s.example/", {"https://s.example/", "https://s.example/untitled"},
                  {{"page_titles.missing", "https://s.example/untitled", std::nullopt}});
  auto empty = data.run({"accepted", "list", "latest"});
  // With nothing accepted the text form still prints its header line, and the JSON form prints an
  // empty array rather than null.
  EXPECT_EQ(empty.out, "Finding id  Scope  URLs  Note\n");
  EXPECT_EQ(data.run({"--json", "accepted", "list", "latest"}).out, "[]\n");

  auto add = data.run({"accepted", "add", "latest", "page_titles.missing", "--note", " a "});
  ASSERT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(add.out, "accepted page_titles.missing for the whole crawl\n");
  EXPECT_EQ(add.err, "");
  // Accepting the same finding for the same scope a second time succeeds and replaces the note:
  // the list below opens with "b", not "a".
  ASSERT_EQ(data.run({"accepted", "add", "latest", "page_titles.missing", "--note", "b"}).code, 0);
  auto list = data.run({"--json", "accepted", "list", "latest"});
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // expected text stops before the value of `at`, which changes with each run.
  EXPECT_EQ(list.out.rfind("[\n  {\n    \"rule\": \"page_titles.missing\",\n    \"url\": null,\n    \"note\": \"b\",\n"
                           "    \"at\": ",
                           0),
            0u)
      << list.out;
  EXPECT_NE(list.out.find("\"urls\": 1\n  }\n]\n"), std::string::npos) << list.out;
  auto issues = data.run({"issues", "latest"});
  // An accepted finding leaves the issues table and no longer lowers the health score. The score
  // goes to stderr, so stdout holds just the table.
  EXPECT_EQ(issues.out.find("page_titles.missing"), std::string::npos) << issues.out;
  EXPECT_NE(issues.err.find("health score 100/100"), std::string::npos) << issues.err;

  // Each of these must exit with 1 and write exactly one error line: a URL the crawl lacks, the id
  // of a view instead of a finding, a note one character over the limit, and the removal of
  // something not accepted.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"accepted", "add", "latest", "page_titles.missing", "--url", "https://s.example/nope"},
       "https://s.example/nope is not in this crawl"},
      {{"accepted", "add", "latest", "internal.html"},
       "'internal.html' is not a finding id: list them with `issues` (CLI) or list_issues (MCP) and use the id "
       "column"},
      {{"accepted", "add", "latest", "h1.missing", "--note", std::string(501, 'n')},
       "the note is longer than 500 characters: shorten it"},
      {{"accepted", "remove", "latest", "h1.missing"},
       "h1.missing is not accepted for the whole crawl: list the acceptances with `accepted list`"},
  };
  for (const auto& c : refused) {
    auto r = data.run(c.args);
    EXPECT_EQ(r.code, 1) << c.error;
    EXPECT_EQ(r.err, "error: " + c.error + "\n");
  }
  // The limit applies after the white space around the note is dropped: 500 characters and two
  // spaces make 502 as typed, yet pass, while 501 without spaces was refused above. This has to
  // follow the loop, whose last case needs h1.missing not to be accepted yet.
  ASSERT_EQ(data.run({"accepted", "add", "latest", "h1.missing", "--note", " " + std::string(500, 'n') + " "}).code, 0);

  auto removed = data.run({"--json", "accepted", "remove", "latest", "page_titles.missing"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  // A null `url` stands for the whole crawl, as it does in the list.
  EXPECT_EQ(removed.out, "{\n  \"restored\": \"page_titles.missing\",\n  \"url\": null\n}\n");
  EXPECT_NE(data.run({"issues", "latest"}).out.find("page_titles.missing"), std::string::npos);
}

// The two crawls share the start page, whose title differs; /old is only in the first and /new
// only in the second. That gives one new, one removed, one changed and no unchanged URL.
TEST(CompareCommand, CountsTableAndFiles) {
  DataDir data;
  text_crawl(data, "20260101-000000-s", {{"https://s.example/", "Home", "x"}, {"https://s.example/old", "Old", "x"}});
  // The title starts with "=", which a spreadsheet would take for a formula, and holds quotes, so
  // the CSV check below covers both kinds of escaping.
  text_crawl(data, "20260102-000000-s", {{"https://s.example/", "=HYPERLINK(\"x\")", "x"},
                                         {"https://s.example/new", "New, page", "x"}});
  auto r = data.run({"compare", "20260101-000000-s", "20260102-000000-s"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("new URLs        1\nremoved URLs    1\nchanged URLs    1\nunchanged URLs  0\n\n"
                        "Change detection filter  URLs\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("Title changed               1\n"), std::string::npos) << r.out;

  // `latest` resolves to the second crawl, so the two arguments are the same crawl under different
  // spellings. The command must notice that after resolving them, and before it creates the output
  // file.
  auto same = data.run({"compare", "latest", "20260102-000000-s", "--out", (data.root() / "x.json").string()});
  EXPECT_EQ(same.code, 1);
  EXPECT_EQ(same.err, "error: the two arguments are the same crawl\n");
  EXPECT_FALSE(fs::exists(data.root() / "x.json"));

  // The extension is in capitals and must still select CSV. The test does not make the folder
  // `out` itself.
  const auto csv = data.root() / "out" / "d.CSV";
  auto with_csv = data.run({"compare", "20260101-000000-s", "latest", "--out", csv.string()});
  ASSERT_EQ(with_csv.code, 0) << with_csv.err;
  EXPECT_EQ(with_csv.err, "wrote " + csv.string() + "\n");
  // New and removed URLs fill only the first two columns; a changed URL has one row per field. The
  // new title first gets an apostrophe in front of "=", then the cell is quoted and its own quotes
  // are doubled.
  EXPECT_EQ(read_file(csv), "change,url,field,old,new\n"
                            "new,https://s.example/new,,,\n"
                            "removed,https://s.example/old,,,\n"
                            "changed,https://s.example/,title_changed,Home,\"'=HYPERLINK(\"\"x\"\")\"\n"
                            "changed,https://s.example/,h1_changed,Home,\"'=HYPERLINK(\"\"x\"\")\"\n");

  // A path that ends in "/" names no file: refused as a folder, and no folder is made for it.
  const std::string folder = (data.root() / "as-folder").string() + "/";
  auto to_folder = data.run({"compare", "20260101-000000-s", "latest", "--out", folder});
  EXPECT_EQ(to_folder.code, 1);
  EXPECT_EQ(to_folder.err, "error: cannot write " + folder + ": Is a directory (os error 21)\n");
  EXPECT_FALSE(fs::exists(data.root() / "as-folder"));

  const auto json_file = data.root() / "d.json";
  auto with_json = data.run({"--json", "compare", "20260101-000000-s", "latest", "--out", json_file.string()});
  ASSERT_EQ(with_json.code, 0) << with_json.err;
  EXPECT_EQ(with_json.err, "wrote " + json_file.string() + "\n");
  // The same document; only the printed one ends in a newline.
  EXPECT_EQ(read_file(json_file) + "\n", with_json.out);
  // Only the beginning is compared. It fixes the order of the keys and the indentation, which a
  // search for single keys would miss.
  EXPECT_EQ(with_json.out.rfind("{\n  \"new_urls\": [\n    \"https://s.example/new\"\n  ],\n  \"removed_urls\": [\n"
                                "    \"https://s.example/old\"\n  ],\n  \"changed\": [\n    {\n"
                                "      \"url\": \"https://s.example/\",\n      \"changes\": [\n        {\n"
                                "          \"field\": \"title_changed\",\n          \"old\": \"Home\",\n",
                                0),
            0u)
      << with_json.out;
  // `counts` is an array of name and number pairs, not an object, so the order of the names is
  // part of the output.
  EXPECT_NE(with_json.out.find("  \"unchanged\": 0,\n  \"counts\": [\n    [\n      \"new_urls\",\n      1\n    ],"),
            std::string::npos)
      << with_json.out;
}

// Rows are ordered by count, then by the longer n-gram, then by the alphabet: "fresh" with 2 comes
// first, then the three-word row, the two-word rows and the single words.
TEST(NgramsCommand, RowsOfOnePageAndOfNone) {
  DataDir data;
  text_crawl(data, "20260101-000000-s", {{"https://s.example/", "Bakery", "Fresh bread and fresh butter"}});
  auto r = data.run({"ngrams", "latest", "--min-count", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // "and" may stand inside an n-gram but not at either end: "bread and fresh" is a row, while
  // "bread and", "and fresh" and "and" are not. Case is folded, so "Fresh" and "fresh" make 2, and
  // the title "Bakery" is not counted.
  EXPECT_EQ(r.out,
            "N-gram           n  Count  Pages\n"
            "fresh            1      2      1\n"
            "bread and fresh  3      1      1\n"
            "fresh bread      2      1      1\n"
            "fresh butter     2      1      1\n"
            "bread            1      1      1\n"
            "butter           1      1      1\n");
  // Two occurrences at least by default.
  EXPECT_EQ(data.run({"--json", "ngrams", "latest"}).out,
            "[\n  {\n    \"ngram\": \"fresh\",\n    \"n\": 1,\n    \"count\": 2,\n    \"pages\": 1\n  }\n]\n");

  // A second data directory, so that `latest` can only mean the crawl without words. Its columns
  // are as narrow as their headers, since no cell is wider.
  DataDir none;
  none.make_crawl("20260101-000000-e", "https://e.example/");
  EXPECT_EQ(none.run({"ngrams", "latest"}).out, "N-gram  n  Count  Pages\n");
  EXPECT_EQ(none.run({"--json", "ngrams", "latest"}).out, "[]\n");
}

TEST(GradeCommand, ChecksOrTheMissingKeyword) {
  DataDir data;
  // Three kinds of page: one that repeats its title's phrase in the text, one whose title and text
  // share no word, and one that is not HTML.
  text_crawl(data, "20260101-000000-s",
             {{"https://s.example/", "Sourdough bread recipe", "An easy sourdough bread recipe for beginners."},
              {"https://s.example/x", "Welcome", "Nothing shared here."},
              {"https://s.example/logo.png", "", "", false}});
  auto r = data.run({"grade", "latest", "https://s.example/", "--keyword", "sourdough bread"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The value of the score is left out of the expected text, so a change in how checks are weighed
  // does not break this test.
  EXPECT_EQ(r.out.rfind("keyword    sourdough bread\nscore      ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Check "), std::string::npos);
  EXPECT_NE(r.out.find("keyword_in_title"), std::string::npos) << r.out;

  // This output is also the reference for the differently typed addresses further down. They must
  // match it whole, so the `url` printed has to be the stored one and not the one typed.
  auto json = data.run({"--json", "grade", "latest", "https://s.example/", "--keyword", "sourdough bread"});
  ASSERT_EQ(json.code, 0);
  for (const char* key : {"\"url\"", "\"keyword\"", "\"score\"", "\"checks\"", "\"related\"", "\"peers\""})
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  // Both keys were found by the loop above, so this compares real positions and pins their order.
  EXPECT_LT(json.out.find("\"related\""), json.out.find("\"peers\""));

  // A page without a main keyword is an answer, not a failure: the exit code is 0, stdout stays
  // empty and the reason goes to stderr. In JSON the same case is a document with a null keyword.
  auto none = data.run({"grade", "latest", "https://s.example/x"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "no keyword: the page has no main keyword, pass --keyword\n");
  // A keyword without letters is graded as none; it is not the page's fault.
  auto digits = data.run({"grade", "latest", "https://s.example/", "--keyword", "2025 !"});
  EXPECT_EQ(digits.code, 0);
  EXPECT_EQ(digits.out, "");
  EXPECT_EQ(digits.err, "no keyword: the keyword has no letters to grade\n");
  auto none_json = data.run({"--json", "grade", "latest", "https://s.example/x"});
  EXPECT_NE(none_json.out.find("\"keyword\": null"), std::string::npos) << none_json.out;

  // Written as a person may type it, the page grades as its stored URL does.
  for (const char* written : {"HTTPS://S.Example/", "https://s.example", "https://s.example/#top"})
    EXPECT_EQ(data.run({"--json", "grade", "latest", written, "--keyword", "sourdough bread"}).out, json.out) << written;

  // The image was stored with status 200, so being part of the crawl is not enough. No keyword is
  // passed either, yet the error is about the page and not about the keyword.
  auto image = data.run({"grade", "latest", "https://s.example/logo.png"});
  EXPECT_EQ(image.code, 1);
  EXPECT_EQ(image.err, "error: https://s.example/logo.png is not an HTML page of this crawl\n");
}

// Scenarios come first, then runs, all on one crawl. The imports build on each other, so the
// counts expected later depend on the order of the earlier ones.
TEST(CardsTests, ScenariosRoundTripAndRuns) {
  DataDir data;
  auto path = data.make_crawl("20260101-000000-s", "https://s.example/");
  const auto csv = data.root() / "s.csv";
  {
    // "a.html; b.html" is one cell with two entries, which the list counts as 2. Only the Stoves
    // row has an id. The stream is a temporary that closes at the end of the statement, so the
    // file is complete before the import reads it.
    std::ofstream(csv) << "name,need,expected,must_not,scope,id,draft\n"
                          "Tents,a tent for two,a.html; b.html,,/shop/,,\n"
                          "Stoves,cooking outdoors,,c.html,,st-1,draft\n";
  }
  auto imported = data.run({"cards", "scenarios", "import", "latest", csv.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "2 scenario(s) imported\n");

  const auto out = data.root() / "export.csv";
  auto exported = data.run({"cards", "scenarios", "export", "latest", out.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out, out.string() + "\n");
  EXPECT_EQ(exported.err, "2 scenario(s) written\n");
  // Importing the export again must not add anything. The exported rows carry the ids, including
  // the one Tents was given on its first import, so the list still ends in 2.
  ASSERT_EQ(data.run({"cards", "scenarios", "import", "latest", out.string()}).code, 0);
  auto list = data.run({"cards", "scenarios", "list", "latest"});
  // Stoves has no scope, and its row ends right after the last figure: lines have no trailing
  // white space.
  EXPECT_EQ(list.out, "Name    Status  Expected  Must not  Scope\n"
                      "Stoves  draft   0         1\n"
                      "Tents   active  2         0         /shop/\n"
                      "2 scenario(s)\n");
  // A row without id is a new scenario each time.
  ASSERT_EQ(data.run({"cards", "scenarios", "import", "latest", csv.string()}).code, 0);
  auto json = data.run({"--json", "cards", "scenarios", "list", "latest"});
  // There is one opening brace per scenario. After the second import of the first file Stoves is
  // matched by st-1 and updated, while Tents is added once more: 2 + 1 = 3.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'), 3) << json.out;
  EXPECT_NE(json.out.find("    \"scope\": null,\n    \"draft\": true,\n    \"updated_at\": \""), std::string::npos)
      << json.out;
  {
    std::ofstream(csv) << "name,need\n";
  }
  // A header without rows imports nothing and succeeds, and `name` and `need` alone are enough as
  // columns.
  EXPECT_EQ(data.run({"cards", "scenarios", "import", "latest", csv.string()}).out, "0 scenario(s) imported\n");

  EXPECT_EQ(data.run({"cards", "runs", "list", "latest"}).out, "Id  Label  Date  Passed  Partial  Failed\n");
  {
    // The runs are written through the store itself. The block closes it before the commands below
    // read the same file.
    auto store = store::CrawlStore::open(path.string());
    ASSERT_TRUE(store);
    // One partial answer: a page with one reason, one thing missing, and a grounded share of 0.75,
    // which the text form prints as 75%.
    core::CardRunAnswer answer{"st-1", "Stoves",
                               {"st-1", {{"https://s.example/c", {{"light", "weighs 1 kg"}}}}, {"price"}},
                               {core::AnswerOutcome::Partial, 0.75, {}}};
    ASSERT_TRUE((*store)->save_card_run({"r1", "first", core::DateTime{1766000000, 0}, {answer}}));
    // Same label as r1 but 100 seconds later, and without answers. The label alone therefore has
    // to pick between two runs.
    ASSERT_TRUE((*store)->save_card_run({"r2", "first", core::DateTime{1766000100, 0}, {}}));
    ASSERT_TRUE((*store)->close());
  }
  auto runs = data.run({"cards", "runs", "list", "latest"});
  // Newest first: 1766000100 is 19:35:00 UTC and 1766000000 is 19:33:20. Only r1 has an answer, so
  // only its Partial column is 1.
  EXPECT_EQ(runs.out, "Id  Label  Date                       Passed  Partial  Failed\n"
                      "r2  first  2025-12-17T19:35:00+00:00       0        0       0\n"
                      "r1  first  2025-12-17T19:33:20+00:00       0        1       0\n");
  EXPECT_EQ(data.run({"cards", "runs", "show", "latest", "r1"}).out,
            "first (r1)\nStoves: partial (75% reasons grounded)\n  https://s.example/c \u2014 1\n  missing: price\n");
  // Given a label that two runs share, the command shows the newer one; r1 is reached by its id
  // above. A run without answers prints just its heading.
  EXPECT_EQ(data.run({"cards", "runs", "show", "latest", "first"}).out, "first (r2)\n");
  auto shown = data.run({"--json", "cards", "runs", "show", "latest", "r1"});
  EXPECT_NE(shown.out.find("\"scored\": {\n        \"outcome\": \"partial\",\n        \"grounded\": 0.75,"),
            std::string::npos)
      << shown.out;
  auto missing = data.run({"cards", "runs", "show", "latest", "x"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "error: no run matches 'x' (see `cards runs list`)\n");
}

// A figure that is not finite (a crawl file written elsewhere can hold one)
// prints as null; it does not make the whole document fail.
TEST(CardsTests, RunWithNonFiniteGroundedPrintsNull) {
  DataDir data;
  auto path = data.make_crawl("20260101-000000-s", "https://s.example/");
  {
    auto store = store::CrawlStore::open(path.string());
    ASSERT_TRUE(store);
    // JSON has no way to write infinity, so this value reaches the printer as the one that needs
    // special care.
    core::CardRunAnswer answer{"s-1", "Stoves", {"s-1", {}, {}},
                               {core::AnswerOutcome::Failed, std::numeric_limits<double>::infinity(), {}}};
    ASSERT_TRUE((*store)->save_card_run({"r1", "first", core::DateTime{1766000000, 0}, {answer}}));
    ASSERT_TRUE((*store)->close());
  }
  // In JSON the list prints the answers of each run as well, so both commands come across the
  // figure.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--json", "cards", "runs", "show", "latest", "r1"},
                                                                {"--json", "cards", "runs", "list", "latest"}}) {
    auto shown = data.run(args);
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"outcome\": \"failed\",\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\"grounded\": null,\n"), std::string::npos) << shown.out;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
