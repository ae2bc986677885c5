// issues and urls on a stored crawl.
#include <gtest/gtest.h>

#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

// Numbering from 100 keeps the suffix three digits wide, so sorting the addresses as text gives
// the same order as sorting by number. pages(4) yields p100, p101, p102 and p103, names the
// expected outputs below spell out.
std::vector<std::string> pages(int n) {
  std::vector<std::string> urls;
  for (int i = 0; i < n; ++i) urls.push_back("https://s.example/p" + std::to_string(100 + i));
  return urls;
}

// GoogleTest builds a new fixture object for each test, so each one works on its own DataDir and
// its own stored crawl. That one crawl is what `latest` resolves to.
class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto urls = pages(4);
    // This fifth page sorts after the numbered ones, since "u" follows "p"; the paging test counts
    // on it being last by address.
    urls.push_back("https://s.example/untitled");
    // The expected figures follow from these rows. h1.missing hits 3 of 5 pages (60.0%), the other
    // findings one page each (20.0%). The two error findings together touch p100, p101, p102 and
    // untitled, so 4 pages have errors and 1 of 5 has none, in line with the score of 20. p103
    // carries just an improvement, which doesn't count against it. Changing a row means reworking
    // the totals in several tests.
    data.make_crawl("20240101-000000-s", "https://s.example/", urls,
                    {{"page_titles.missing", "https://s.example/untitled", std::nullopt},
                     {"h1.missing", urls[0], std::nullopt},
                     {"h1.missing", urls[1], std::string("empty <h1>")},
                     {"h1.missing", urls[2], std::nullopt},
                     {"security.missing_hsts", urls[0], std::nullopt},
                     {"meta_description.missing", urls[3], std::nullopt}});
  }
  DataDir data;
};

TEST_F(Queries, IssuesSummaryInText) {
  auto r = data.run({"issues", "latest"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The table goes to stdout and the totals to stderr, so piped output holds nothing but rows.
  // Rows run by kind, then impact, not by count: page_titles.missing with 1 URL stands above
  // h1.missing with 3.
  EXPECT_EQ(r.out,
            "Kind         Impact  Finding id                Description                                                "
            "        URLs     %\n"
            "error        high    page_titles.missing       Titles: Pages with no <title> element or an empty title.   "
            "           1  20.0\n"
            "error        medium  h1.missing                H1: Pages with no (or an empty) H1 heading.                "
            "           3  60.0\n"
            "notice       medium  security.missing_hsts     Security: HTTPS pages without a Strict-Transport-Security "
            "header.     1  20.0\n"
            "improvement  medium  meta_description.missing  Meta description: Pages with no meta description or an "
            "empty one.     1  20.0\n");
  // "2 errors" counts distinct findings, not hits: the two error findings have 4 hits between
  // them.
  EXPECT_EQ(r.err, "5 URLs crawled: 2 errors, 1 notices, 1 improvements\n"
                   "health score 20/100: 4 of 5 HTML pages have at least one error\n");
}

TEST_F(Queries, IssuesByKindAndAsJson) {
  // `--kind` narrows the rows, while the totals on stderr still describe the whole crawl.
  auto notices = data.run({"issues", "latest", "--kind", "notice"});
  EXPECT_NE(notices.out.find("security.missing_hsts"), std::string::npos);
  EXPECT_EQ(notices.out.find("h1.missing"), std::string::npos);
  EXPECT_EQ(notices.err.substr(0, notices.err.find('\n')), "5 URLs crawled: 2 errors, 1 notices, 1 improvements");

  auto json = data.run({"--json", "issues", "latest"});
  ASSERT_EQ(json.code, 0) << json.err;
  // With `--json` the summary lines are part of the document, so stderr stays empty.
  EXPECT_EQ(json.err, "");
  // rfind with position 0 can match just at the start, which makes this a prefix test; it pins the
  // key order and the indentation.
  EXPECT_EQ(json.out.rfind("{\n  \"total_urls\": 5,\n  \"issues\": [\n    {\n      \"id\": \"page_titles.missing\",\n"
                           "      \"tab\": \"page_titles\",\n      \"tab_label\": \"Titles\",\n      \"filter\": \"Missing\",\n"
                           "      \"kind\": \"error\",\n      \"impact\": \"high\",\n",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find("\"count\": 3,\n      \"percent\": 60.0,\n      \"plugin_id\": null,\n"
                          "      \"priority_sum\": null\n"),
            std::string::npos);
  EXPECT_NE(json.out.find("\"priority_source\": null,\n  \"priority_column\": null,\n  \"health\": {\n"
                          "    \"score\": 20,\n    \"level\": \"poor\",\n    \"pages\": 5,\n"
                          "    \"pages_with_errors\": 4,\n"),
            std::string::npos)
      << json.out;
  // The last value is an object, and exactly one newline ends the output.
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n}\n");
}

TEST_F(Queries, IssueUrls) {
  // Three pages have this finding; limit 2 drops p102. A hit without detail ends its line after
  // the URL, with no padding, where JSON writes null.
  auto r = data.run({"issues", "latest", "--id", "h1.missing", "--limit", "2", "--kind", "error"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "URL                     Detail\n"
                   "https://s.example/p100\n"
                   "https://s.example/p101  empty <h1>\n");
  // Rows shown come first, then the total before the limit was applied.
  EXPECT_EQ(r.err, "2 of 3 URL(s)\n");
  auto json = data.run({"--json", "issues", "latest", "--id", "h1.missing", "--limit", "1"});
  EXPECT_EQ(json.out, "{\n  \"issue_id\": \"h1.missing\",\n  \"hits\": [\n    {\n      \"issue_id\": \"h1.missing\",\n"
                      "      \"url\": \"https://s.example/p100\",\n      \"detail\": null\n    }\n  ],\n"
                      "  \"total\": 3,\n  \"offset\": 0,\n  \"limit\": 1\n}\n");
}

TEST_F(Queries, UrlsPagesTheTable) {
  // Offset 3 skips p100 to p102 and leaves two rows, shown as 4-5 because positions are printed
  // from one. The untitled page keeps a blank, padded title cell, so the later columns still line
  // up.
  auto r = data.run({"urls", "latest", "--sort", "address", "--limit", "2", "--offset", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "URL                         Status  Indexability  Title                            Depth  Words  ms\n"
                   "https://s.example/p103         200  Indexable     Title of https://s.example/p103      0      3   0\n"
                   "https://s.example/untitled     200  Indexable                                          0      3   0\n");
  EXPECT_EQ(r.err, "showing 4-5 of 5\n");
  // Past the end there are no rows, and both ends of the range show the offset itself instead of
  // 201-200.
  auto past = data.run({"urls", "latest", "--offset", "200"});
  EXPECT_EQ(past.err, "showing 200-200 of 5\n");
  // `--filter` takes a finding id and cuts the total to its 3 pages. A limit of 0 is raised to 1,
  // as the echoed limit shows.
  auto filtered = data.run({"--json", "urls", "latest", "--filter", "h1.missing", "--limit", "0"});
  EXPECT_NE(filtered.out.find("\"total\": 3,\n  \"offset\": 0,\n  \"limit\": 1\n}"), std::string::npos)
      << filtered.out;
  EXPECT_NE(filtered.out.find("\"blocked_by_robots\": false,"), std::string::npos);
  EXPECT_NE(filtered.out.find("\"resource_type\": \"html\","), std::string::npos);
}

TEST_F(Queries, UrlsRefusals) {
  // The name `logs` is a known tab, yet this command refuses it and points to the commands that do
  // read it.
  auto logs = data.run({"urls", "latest", "--tab", "logs"});
  EXPECT_EQ(logs.code, 1);
  EXPECT_EQ(logs.err,
            "error: the logs tab is the Bot hits table of the log import, not a list of crawled pages: read it with "
            "`logs summary` or export it with `export --tab logs` (MCP: export {tab: \"logs\"})\n");
  auto tab = data.run({"urls", "latest", "--tab", "nope"});
  // A prefix match on purpose: the list of tabs may grow at its end without breaking the test.
  EXPECT_EQ(tab.err.rfind("error: unknown tab 'nope'. Tabs: internal, external,", 0), 0u);
  auto missing = data.run({"issues", "nothing-like-it"});
  EXPECT_EQ(missing.err, "error: no crawl matches 'nothing-like-it' (see `brinvalk-cli crawls list`)\n");
}

}  // namespace
}  // namespace brinvalk::cli::test
