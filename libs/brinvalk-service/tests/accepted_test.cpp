/*
 * Tests accepting findings, that is, marking them so that they no longer count. Each crawl test
 * builds a small crawl in a temporary directory, accepts or takes back findings, and watches the
 * effect through the acceptance list, the health score or the number of exported rows. Passing no
 * URL accepts a finding for the whole crawl, while a URL limits it to one page.
 */
#include <gtest/gtest.h>

#include "brinvalk/service/accepted.hpp"
#include "brinvalk/service/export_tasks.hpp"
#include "brinvalk/service/health.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::accepted {
namespace {

TEST(AcceptedChecks, FindingIdAndNote) {
  EXPECT_TRUE(check_finding_rule("page_titles.missing"));
  for (const char* bad : {"internal.html", "page_titles.nope", ""}) {
    auto r = check_finding_rule(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, std::string("'") + bad +
                                     "' is not a finding id: list them with `issues` (CLI) or list_issues (MCP) and "
                                     "use the id column");
  }
  // Holds 499 letters; the character added in front of it or the two added behind it decide on
  // which side of the limit a note falls.
  const std::string five_hundred(499, 'x');
  // The accented letter makes exactly 500 characters but 501 bytes, so this passes only if the
  // limit counts characters and is applied after trimming.
  EXPECT_EQ(*checked_note("  \u00e9" + five_hundred + " \n"), "\u00e9" + five_hundred);
  auto long_note = checked_note(five_hundred + "yz");
  ASSERT_FALSE(long_note);
  EXPECT_EQ(long_note.error().message, "the note is longer than 500 characters: shorten it");
}

TEST(AcceptedFindings, AddRemoveAndHealth) {
  testing::TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  auto crawl = testing::crawl_with(*svc, "c", {testing::html_page("https://site.test/"),
                                              testing::html_page("https://site.test/b")},
                                   {{"page_titles.missing", "https://site.test/b", std::nullopt}});
  // One of the two pages has the finding, which gives 50; accepting it brings the score to 100,
  // and taking that back must restore 50.
  EXPECT_EQ(health::compute_health_summary(*svc, *crawl)->score, 50);

  ASSERT_TRUE(accept_finding(*svc, *crawl, "page_titles.missing", std::nullopt, " first "));
  // Accepting the same finding with the same scope again replaces the note and adds no second
  // entry.
  ASSERT_TRUE(accept_finding(*svc, *crawl, "page_titles.missing", std::nullopt, "second"));
  auto list = list_accepted(*crawl);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].note, "second");
  EXPECT_EQ((*list)[0].urls, 1);
  EXPECT_EQ(health::compute_health_summary(*svc, *crawl)->score, 100);

  // The slash after "b" makes this a different URL from the stored page, unlike a missing slash at
  // the root.
  auto missing = accept_finding(*svc, *crawl, "page_titles.missing", "https://site.test/b/", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "https://site.test/b/ is not in this crawl");
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::Storage);

  // The acceptance was made for the whole crawl, so asking for one URL must not find it, nor
  // remove it.
  auto not_there = unaccept_finding(*svc, *crawl, "page_titles.missing", "https://site.test/b");
  ASSERT_FALSE(not_there);
  EXPECT_EQ(not_there.error().message,
            "page_titles.missing is not accepted for https://site.test/b: list the acceptances with `accepted list`");
  ASSERT_TRUE(unaccept_finding(*svc, *crawl, "page_titles.missing", std::nullopt));
  EXPECT_TRUE(list_accepted(*crawl)->empty());
  EXPECT_EQ(health::compute_health_summary(*svc, *crawl)->score, 50);
}

// A URL typed without the root slash or in capitals is the stored page's,
// for taking the acceptance back too.
TEST(AcceptedFindings, TypedUrlTakesTheStoredForm) {
  testing::TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  auto crawl = testing::crawl_with(*svc, "c", {testing::html_page("https://site.test/")},
                                   {{"page_titles.missing", "https://site.test/", std::nullopt}});
  // Each round ends by taking the acceptance back, so the next spelling starts from an empty list.
  for (const char* typed : {"https://site.test", "HTTPS://Site.Test/"}) {
    ASSERT_TRUE(accept_finding(*svc, *crawl, "page_titles.missing", std::string(typed), "")) << typed;
    auto list = list_accepted(*crawl);
    ASSERT_EQ(list->size(), 1u) << typed;
    EXPECT_EQ((*list)[0].url, std::optional<std::string>("https://site.test/")) << typed;
    EXPECT_EQ((*list)[0].urls, 1) << typed;
    EXPECT_EQ(health::compute_health_summary(*svc, *crawl)->score, 100) << typed;
    ASSERT_TRUE(unaccept_finding(*svc, *crawl, "page_titles.missing", std::string(typed))) << typed;
    EXPECT_TRUE(list_accepted(*crawl)->empty()) << typed;
  }
}

// An export of a finding lists what still counts: accepting it for one URL
// drops that URL, accepting it for the whole crawl drops every URL, not just
// leaving the pages its last word names (4xx here).
TEST(AcceptedFindings, ExportsLeaveAcceptedFindingsOut) {
  testing::TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  // Turns an ordinary page into a 404 response, so that both pages belong to the client error tab
  // filter.
  auto gone = [](const std::string& url) {
    auto p = testing::html_page(url);
    p.fetch.status = 404;
    p.fetch.status_text = "Not Found";
    return p;
  };
  const std::string id = "response_codes.client_error_4xx";
  auto crawl = testing::crawl_with(*svc, "c", {gone("https://site.test/a"), gone("https://site.test/b")},
                                   {{id, "https://site.test/a", "404"}, {id, "https://site.test/b", "404"}});
  // Writes the export and returns its row count. A failure returns 99, which matches none of the
  // counts expected below; ASSERT macros cannot be used in a lambda that returns a value.
  auto rows = [&] {
    auto n = exports::write_tab_export(*svc, *crawl, core::TabId::ResponseCodes, id, core::Format::Csv, false,
                                       dir.path() / "out.csv");
    EXPECT_TRUE(n) << (n ? "" : n.error().message);
    return n ? *n : 99;
  };
  EXPECT_EQ(rows(), 2u);
  ASSERT_TRUE(accept_finding(*svc, *crawl, id, "https://site.test/a", ""));
  EXPECT_EQ(rows(), 1u);
  // This acceptance is added beside the one for a single URL and does not replace it.
  ASSERT_TRUE(accept_finding(*svc, *crawl, id, std::nullopt, ""));
  EXPECT_EQ(rows(), 0u);
  // Both acceptances have to be taken back, each with the scope it was given, before the two rows
  // return.
  ASSERT_TRUE(unaccept_finding(*svc, *crawl, id, std::nullopt));
  ASSERT_TRUE(unaccept_finding(*svc, *crawl, id, "https://site.test/a"));
  EXPECT_EQ(rows(), 2u);
}

}  // namespace
}  // namespace brinvalk::service::accepted
