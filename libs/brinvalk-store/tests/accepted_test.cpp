/*
 * Tests how a crawl store keeps accepted findings apart from live ones. Accepting a rule, for the
 * whole crawl or for one URL, moves its matching issue rows from the live count to the
 * issues_shelved table, and removing the entry brings back the rows that no other entry covers.
 * The tests follow rows through accepting, later writes, reanalysis and import into a new crawl,
 * and end with a file that lacks both tables.
 */
#include <gtest/gtest.h>

#include "brinvalk/store/files.hpp"
#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

struct Findings : StoreFixture {
  Findings() {
    queue({make_page("https://s/a"), make_page("https://s/b")});
    EXPECT_TRUE(store->queue_issues({{"title.long", "https://s/a", "x"},
                                     {"title.long", "https://s/a", "y"},
                                     {"title.long", "https://s/b", std::nullopt},
                                     {"h1.missing", "https://s/a", std::nullopt}}));
    // Queued rows are written out here, so raw SQL such as shelved() and a second connection to
    // the file can see them.
    EXPECT_TRUE(store->flush());
  }
  std::int64_t live(const std::string& id) { return *store->count_issue_rows(id); }
  std::int64_t shelved() { return count("SELECT COUNT(*) FROM issues_shelved"); }
};

}  // namespace

TEST(AcceptedFindings, RuleWideAndPerUrlEntries) {
  Findings f;
  ASSERT_TRUE(f.store->accept_finding("title.long", std::nullopt, "fine"));
  EXPECT_EQ(f.live("title.long"), 0);
  // Shelving counts rows, so both findings on /a count: 2 on /a + 1 on /b = 3.
  EXPECT_EQ(f.shelved(), 3);
  ASSERT_TRUE(f.store->accept_finding("title.long", std::string("https://s/a"), "first"));
  // Accepting the same rule and URL again replaces the note instead of adding a second entry; the
  // list stays at two.
  ASSERT_TRUE(f.store->accept_finding("title.long", std::string("https://s/a"), "second"));
  auto list = *f.store->list_accepted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].url, std::nullopt);
  // An entry's urls counts distinct URLs, not rows: three shelved rows on /a and /b give 2.
  EXPECT_EQ(list[0].urls, 2);
  EXPECT_EQ(list[1].url, "https://s/a");
  EXPECT_EQ(list[1].note, "second");
  EXPECT_EQ(list[1].urls, 1);

  // Removing the per-URL entry moves nothing back; removing the rule-wide one
  // brings back every URL but the one still accepted.
  EXPECT_TRUE(*f.store->remove_accepted("title.long", std::string("https://s/a")));
  EXPECT_EQ(f.live("title.long"), 0);
  ASSERT_TRUE(f.store->accept_finding("title.long", std::string("https://s/a"), "again"));
  EXPECT_TRUE(*f.store->remove_accepted("title.long", std::nullopt));
  // Only the row on /b returns; the two on /a stay shelved under their own entry, hence 1 live and
  // 2 shelved.
  EXPECT_EQ(f.live("title.long"), 1);
  EXPECT_EQ(f.shelved(), 2);
  // Removing an entry that does not exist succeeds with false; it is not an error.
  EXPECT_FALSE(*f.store->remove_accepted("title.long", std::nullopt));
  EXPECT_FALSE(*f.store->remove_accepted("title.long", std::string("https://s/none")));

  EXPECT_EQ(f.store->accept_finding("h1.missing", std::string("https://s/none"), "").error().message,
            "https://s/none is not in this crawl");
  // A URL only linked to is in the crawl.
  core::Link link;
  link.from = "https://s/a";
  link.to = "https://s/linked";
  // No flush follows, so accepting has to recognise the link's target while the link has only been
  // queued.
  ASSERT_TRUE(f.store->queue_links({link}));
  ASSERT_TRUE(f.store->accept_finding("h1.missing", std::string("https://s/linked"), ""));
}

TEST(AcceptedFindings, LaterFindingsAndNewCrawlsAreShelved) {
  Findings f;
  // A rule can be accepted before it has any finding; the entry then covers 0 URLs and catches
  // rows written later.
  ASSERT_TRUE(f.store->accept_finding("content.thin", std::nullopt, ""));
  EXPECT_EQ(f.store->list_accepted()->front().urls, 0);
  ASSERT_TRUE(f.store->queue_issues({{"content.thin", "https://s/b", std::nullopt}}));
  ASSERT_TRUE(f.store->flush());
  EXPECT_EQ(f.live("content.thin"), 0);
  EXPECT_EQ(f.store->list_accepted()->front().urls, 1);

  // A new crawl takes over the list; its URLs are known before they are crawled.
  auto peek = *peek_crawl_config(f.path);
  EXPECT_EQ(peek.page_count, 2u);
  TempDir other;
  auto next = *CrawlStore::create(other.file("next.brinvalk"), core::default_crawl_config());
  ASSERT_TRUE(next->import_accepted_findings({}));
  // Imports add up: the empty list is allowed, and this entry is still there after the next
  // import, which makes two in the list.
  ASSERT_TRUE(next->import_accepted_findings(peek.accepted));
  ASSERT_TRUE(next->import_accepted_findings({{"h1.missing", "https://s/new", "n", 77, 0}}));
  ASSERT_TRUE(next->queue_page(make_page("https://s/new")));
  ASSERT_TRUE(next->queue_issues({{"h1.missing", "https://s/new", std::nullopt},
                                  {"content.thin", "https://s/new", std::nullopt}}));
  EXPECT_EQ(*next->count_issue_rows("h1.missing"), 0);
  EXPECT_EQ(*next->count_issue_rows("content.thin"), 0);
  auto list = *next->list_accepted();
  ASSERT_EQ(list.size(), 2u);
  // The imported entry keeps its own time, 77, instead of taking the time of the import.
  EXPECT_EQ(list[1].at, 77);
}

TEST(AcceptedFindings, ReanalysisShelvesTheFindingsItWritesAgain) {
  Findings f;
  ASSERT_TRUE(f.store->accept_finding("title.long", std::nullopt, ""));
  ASSERT_TRUE(f.store->accept_finding("h1.missing", std::string("https://s/a"), ""));
  // Three title.long rows from the rule-wide entry plus one h1.missing row on /a.
  EXPECT_EQ(f.shelved(), 4);
  // The analysis clears its prefixes, shelf included, and writes its findings again:
  // those still found go back to the shelf, the one no longer found is gone.
  ASSERT_TRUE(f.store->replace_findings({"title."}, {{"title.long", "https://s/a", "x"}, {"title.long", "https://s/b", std::nullopt}},
                                        std::nullopt));
  EXPECT_EQ(f.live("title.long"), 0);
  // The two title.long rows written again plus the h1.missing row, which the "title." prefix does
  // not touch.
  EXPECT_EQ(f.shelved(), 3);
  auto list = *f.store->list_accepted();
  ASSERT_EQ(list.size(), 2u);
  // Index 1 is title.long: h1.missing stands before it in the list although it was accepted later.
  EXPECT_EQ(list[1].urls, 2) << "the rule-wide entry";
}

TEST(AcceptedFindings, FileFromBeforeAcceptancesReadWhereItCannotBeMigrated) {
  Findings f;
  {
    // A bare connection drops the tables while the fixture's store stays open, and the block
    // closes it before the file is opened again.
    auto w = open_connection(f.path, ConnectionRole::Writer);
    ASSERT_TRUE(w->exec("DROP TABLE accepted; DROP TABLE issues_shelved;"));
  }
  // The fixture's handle holds the file's writer, so this one only reads
  // and cannot add the tables.
  auto reader = CrawlStore::open(f.path);
  ASSERT_TRUE(reader) << reader.error().display();
  ASSERT_FALSE((*reader)->has_writer());
  auto list = (*reader)->list_accepted();
  ASSERT_TRUE(list) << list.error().display();
  // Absent tables read as nothing accepted and nothing shelved, not as an SQL error, and the live
  // rows still count in full.
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(*(*reader)->has_shelved_issues("title.long"));
  EXPECT_EQ(*(*reader)->count_issue_rows("title.long"), 3);
}
