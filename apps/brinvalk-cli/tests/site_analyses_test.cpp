// The analysis commands on two crawls of a small loopback site, their JSON
// read back by jq with the keys in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
using testkit::Response;

// jq -c FILTER over the text; its output without the last line feed.
std::string jq(const std::string& filter, const std::string& json) {
  // A failing filter is reported together with jq's stderr and the JSON, but the expectation is
  // not fatal: the output so far is still returned for the caller to compare.
  TempFile in(json);
  auto r = run_process({"jq", "-c", filter, in.path()});
  EXPECT_EQ(r.code, 0) << filter << ": " << r.err << "\n" << json;
  // With -c a result takes one line, so a single result compares as one compact string once its
  // line feed is gone. back() on an empty string is undefined, hence the check before it.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// The title is also the h1, so one new title gives two changes in compare.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><title>" + title + "</title></head><body><h1>" + title + "</h1><p>" +
         body + "</p><a href=\"/b\">b</a><img src=\"/logo.png\"></body></html>";
}

class SiteAnalyses : public ::testing::Test {
 protected:
  // Both crawls hit the same server, so the addresses match and can be compared. A failed ASSERT
  // here keeps the test body from running on missing crawls.
  void SetUp() override {
    server.routes({{"/", Response::html(page("Fresh bread", "Fresh bread and fresh butter from our bakery."))},
                   {"/b", Response::html(page("=cmd", "Butter."))},
                   {"/logo.png", Response::text("png", 200, "image/png")}});
    ASSERT_EQ(data.run({"-q", "crawl", server.url("/"), "--name", "first"}).code, 0);
    // The body text stays as it was: between the crawls only the title and h1 of "/" differ, and
    // "/b" is unchanged.
    server.route("/", Response::html(page("Fresh loaves", "Fresh bread and fresh butter from our bakery.")));
    ASSERT_EQ(data.run({"-q", "crawl", server.url("/"), "--name", "second"}).code, 0);
    for (const auto& f : fs::directory_iterator(data.crawls()))
      if (f.path().extension() == ".brinvalk") files.push_back(f.path().string());
    // Directory order is unspecified. The tests rely on files[0] being the first crawl, the "old"
    // side of compare.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
  }

  testkit::HttpServer server;
  DataDir data;
  std::vector<std::string> files;
};

TEST_F(SiteAnalyses, CompareNgramsAndGrade) {
  auto cmp = data.run({"--json", "compare", files[0], files[1]});
  ASSERT_EQ(cmp.code, 0) << cmp.err;
  // keys_unsorted gives the keys as they stand in the text; jq's plain keys would sort them and
  // hide a change of order.
  EXPECT_EQ(jq("keys_unsorted", cmp.out), R"(["new_urls","removed_urls","changed","unchanged","counts"])");
  EXPECT_EQ(jq(".changed", cmp.out), R"([{"url":")" + server.url("/") +
                                         R"(","changes":[{"field":"title_changed","old":"Fresh bread","new":"Fresh loaves"},)"
                                         R"({"field":"h1_changed","old":"Fresh bread","new":"Fresh loaves"}]}])");
  // The counts are an array of name and number pairs, so a field's position is part of what is
  // checked.
  EXPECT_EQ(jq(".counts[4]", cmp.out), R"(["title_changed",1])");
  EXPECT_EQ(jq(".counts|length", cmp.out), "12");

  // The files are swapped against the call above, so old and new trade places: "Fresh loaves" is
  // now the old value. The upper-case extension still has to give CSV.
  const auto csv = data.root() / "d.CSV";
  ASSERT_EQ(data.run({"compare", files[1], files[0], "--out", csv.string()}).code, 0);
  std::ifstream in(csv);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, "change,url,field,old,new\nchanged," + server.url("/") + ",title_changed,Fresh loaves,Fresh bread\n"
                  "changed," + server.url("/") + ",h1_changed,Fresh loaves,Fresh bread\n");

  // "latest" is the second crawl. There "fresh" stands once in the heading "Fresh loaves" and
  // twice in the text, which makes 3 on 1 page; the title adds nothing and "/b" does not hold the
  // word.
  auto ngrams = data.run({"--json", "ngrams", "latest", "--min-count", "1"});
  ASSERT_EQ(ngrams.code, 0) << ngrams.err;
  EXPECT_EQ(jq(".[0]|keys_unsorted", ngrams.out), R"(["ngram","n","count","pages"])");
  EXPECT_EQ(jq(R"(.[]|select(.ngram=="fresh")|[.count,.pages])", ngrams.out), "[3,1]");  // heading and text

  auto grade = data.run({"--json", "grade", "latest", server.url("/"), "--keyword", "fresh bread"});
  ASSERT_EQ(grade.code, 0) << grade.err;
  EXPECT_EQ(jq("keys_unsorted", grade.out), R"(["url","keyword","score","checks","related","peers"])");
  EXPECT_EQ(jq("[.checks[].id]", grade.out),
            R"(["keyword_in_title","keyword_at_title_start","keyword_in_h1","keyword_in_url",)"
            R"("keyword_in_meta_description","keyword_in_first_100_words","keyword_density","keyword_in_h2",)"
            R"("keyword_in_image_alt","inlink_anchor_with_keyword","content_length","readability"])");
  EXPECT_EQ(jq(".checks[0]|keys_unsorted", grade.out), R"(["id","status","weight","detail"])");
  auto text_grade = data.run({"grade", "latest", server.url("/"), "--keyword", "fresh bread"});
  EXPECT_EQ(text_grade.out.rfind("keyword    fresh bread\nscore      ", 0), 0u) << text_grade.out;
  // Two lines for keyword and score, one more line, then one for each of the twelve checks listed
  // above.
  EXPECT_EQ(std::count(text_grade.out.begin(), text_grade.out.end(), '\n'), 2 + 1 + 12) << text_grade.out;
}

TEST_F(SiteAnalyses, AcceptingTheErrorsMovesTheHealthScore) {
  auto before = data.run({"--json", "issues", "latest"});
  ASSERT_EQ(before.code, 0) << before.err;
  const std::string score = jq(".health.score", before.out);
  // Without -r jq prints the joined ids as a quoted JSON string, such as "a b". No errors at all
  // would give just the two quotes, and the test would then have nothing to accept.
  const std::string errors = jq(R"([.issues[]|select(.kind=="error")|.id]|join(" "))", before.out);
  ASSERT_NE(errors, "\"\"");
  // Dropping the first and last character removes the quotes, and >> then splits the ids at the
  // spaces.
  std::stringstream ids(errors.substr(1, errors.size() - 2));
  for (std::string id; ids >> id;) {
    auto r = data.run({"--json", "accepted", "add", "latest", id});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(jq("keys_unsorted", r.out), R"(["accepted","url"])");
  }
  auto list = data.run({"--json", "accepted", "list", "latest"});
  EXPECT_EQ(jq(".[0]|keys_unsorted", list.out), R"(["rule","url","note","at","urls"])");
  auto after = data.run({"--json", "issues", "latest"});
  EXPECT_EQ(jq(R"([.issues[]|select(.kind=="error")]|length)", after.out), "0") << after.out;
  EXPECT_NE(jq(".health.score", after.out), score);
}

TEST_F(SiteAnalyses, LogsAndCardsForms) {
  const auto log = data.root() / "access.log";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the import reads it.
  std::ofstream(log) << "127.0.0.1 - - [01/Mar/2026:08:15:00 +0000] \"GET /b HTTP/1.1\" 404 9 \"-\" \"Mozilla/5.0 "
                        "(compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";
  auto imported = data.run({"-q", "--json", "logs", "import", "latest", log.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(jq("keys_unsorted", imported.out), R"(["summary","hits","days","readings","formats"])");
  auto summary = data.run({"--json", "logs", "summary", "latest"});
  EXPECT_EQ(jq("keys_unsorted", summary.out), R"(["crawl_id","import","bots","counts"])");
  EXPECT_EQ(jq(".import|keys_unsorted", summary.out),
            R"(["imported_at","files","lines_read","lines_parsed","lines_unreadable","bot_lines",)"
            R"("other_host_lines","first","last","host","urls_capped"])");
  // The one log line gives one hit on one URL, and its status 404 makes that hit an error as well.
  // The +0000 time comes back in the Z form.
  EXPECT_EQ(jq(".bots", summary.out),
            R"([{"bot_id":"googlebot","family":"search","hits":1,"urls":1,"last":"2026-03-01T08:15:00Z","errors":1}])");
  EXPECT_EQ(jq(".counts|keys_unsorted", summary.out),
            R"(["all","ai","search","not_in_crawl","never_hit","bot_error","bot_redirect","hit_not_indexable",)"
            R"("hit_despite_robots"])");

  const auto csv = data.root() / "s.csv";
  // The row has six commas for the seven columns of the header; the last four cells are empty.
  std::ofstream(csv) << "name,need,expected,must_not,scope,id,draft\nTents,a tent,a.html,,,,\n";
  ASSERT_EQ(data.run({"cards", "scenarios", "import", "latest", csv.string()}).code, 0);
  auto scenarios = data.run({"--json", "cards", "scenarios", "list", "latest"});
  EXPECT_EQ(jq(".[0]|keys_unsorted", scenarios.out),
            R"(["id","name","need","expected","must_not","scope","draft","updated_at"])");
  EXPECT_EQ(data.run({"--json", "cards", "runs", "list", "latest"}).out, "[]\n");
}

}  // namespace
}  // namespace brinvalk::cli::test
