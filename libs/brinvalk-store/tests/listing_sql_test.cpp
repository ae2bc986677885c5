/*
 * Checks the SQL pieces that the broken-link, link-opportunity and bot-hit listings are built
 * from, and the assembly of response-time buckets. Some tests compare the SQL text itself, others
 * append it to a statement and run it on a small crawl file to see which rows it selects. Search
 * text reaches a statement as a bound parameter, while a sort column becomes part of the SQL text
 * and must therefore be one of a set of known names.
 */
#include <gtest/gtest.h>

#include "brinvalk/store/db.hpp"
#include "brinvalk/store/log/bot_report_sql.hpp"
#include "brinvalk/store/read/listing_sql.hpp"
#include "temp_dir.hpp"

using namespace brinvalk::store;
using read::BrokenLinkFilter;

TEST(ListingSql, ContainsPatternEscapesWildcards) {
  // Outer percent signs make it a contains match, and a backslash goes before each %, _ and
  // backslash of the input: 100% becomes %100\%%. The quote stays as it is, since the pattern is
  // bound and not written into the SQL. Empty input gives %%, which matches any text.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"100%", "%100\\%%"}, {"a_b", "%a\\_b%"}, {"\\", "%\\\\%"}, {"", "%%"}, {"é'x", "%é'x%"}};
  for (const auto& c : cases) EXPECT_EQ(read::contains_pattern(c.in), c.out) << c.in;
}

TEST(ListingSql, BrokenLinkConditions) {
  // Each filter adds to this text. A 404 or a 503 passes by the first half; a status of 0 counts
  // as broken only if the page was not blocked.
  const std::string base = "(p.status >= 400 OR (p.status = 0 AND p.blocked = 0))";
  auto none = read::broken_link_conditions("   ", BrokenLinkFilter::All);
  EXPECT_EQ(none.sql, base);
  EXPECT_TRUE(none.params.empty());

  auto server = read::broken_link_conditions("", BrokenLinkFilter::ServerError);
  EXPECT_EQ(server.sql, base + " AND p.status >= 500");
  EXPECT_TRUE(server.params.empty());

  auto search = read::broken_link_conditions("  /blog ", BrokenLinkFilter::Internal);
  // All three places use ?1, so a single bound pattern serves them. The source URL needs the
  // subquery because the link row is matched by from_id.
  EXPECT_EQ(search.sql, base + " AND p.is_internal != 0 AND (p.url LIKE ?1 ESCAPE '\\' OR l.anchor LIKE ?1 "
                               "ESCAPE '\\' OR l.from_id IN (SELECT id FROM urls WHERE url LIKE ?1 ESCAPE '\\'))");
  EXPECT_EQ(search.params, std::vector<std::string>{"%/blog%"});

  auto opp = read::link_opportunity_conditions(" \t");
  // A constant true condition lets the caller put the result after WHERE even when there is
  // nothing to search for.
  EXPECT_EQ(opp.sql, "1");
  EXPECT_EQ(read::link_opportunity_conditions(" 50% ").params, std::vector<std::string>{"%50\\%%"});
  // Text with a NUL byte in it gets a constant false condition and so finds nothing. The length is
  // passed because a string built from the literal alone would end at the NUL.
  EXPECT_EQ(read::link_opportunity_conditions(std::string("a\0", 2)).sql, "0");
}

// The conditions against real rows: blocked targets are never broken, and
// search text with quotes and wildcards matches literally.
TEST(ListingSql, BrokenLinkConditionsSelectTheRightRows) {
  TempDir dir;
  auto conn = *create_crawl_file(dir.file("a.brinvalk"), nullptr);
  // Page ids equal the URL ids, which the join on to_id below relies on. All five links start at
  // page 1. The URL of page 5 ends in one quote, doubled here for SQL, and holds both LIKE
  // wildcards.
  ASSERT_TRUE(conn.exec(
      "INSERT INTO urls VALUES(1,'https://s/'),(2,'https://s/gone'),(3,'https://s/blocked'),"
      "(4,'https://x/err'),(5,'https://s/100%_off'''),(6,'https://s/caf%C3%A9');"
      "INSERT INTO pages(id,url,status,blocked,is_internal) VALUES(1,'https://s/',200,0,1),"
      "(2,'https://s/gone',404,0,1),(3,'https://s/blocked',0,1,1),(4,'https://x/err',503,0,0),"
      "(5,'https://s/100%_off''',0,0,1),(6,'https://s/caf%C3%A9',410,0,1);"
      "INSERT INTO links(from_id,to_id,kind,anchor) VALUES(1,2,0,'old'),(1,3,0,'robots'),"
      "(1,4,0,'partner'),(1,5,0,'sale'),(1,6,0,'menu');"));
  auto urls = [&](std::string_view search, BrokenLinkFilter f) {
    auto c = read::broken_link_conditions(search, f);
    auto st = conn.prepare("SELECT p.url FROM pages p JOIN links l ON l.to_id=p.id WHERE " + c.sql +
                           " ORDER BY p.url");
    // SQL parameters are numbered from 1, the vector from 0.
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_TRUE(st->bind(int(i + 1), c.params[i]));
    std::vector<std::string> out;
    EXPECT_TRUE(st->each([&](const sqlite::Row& r) { out.push_back(*r.text(0)); }));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(urls("", BrokenLinkFilter::All),
            (V{"https://s/100%_off'", "https://s/caf%C3%A9", "https://s/gone", "https://x/err"}));
  // The stored URL is percent-encoded and its anchor is "menu", so the typed é can match only if
  // the search also tries its encoded form, %C3%A9.
  EXPECT_EQ(urls("café", BrokenLinkFilter::All), (V{"https://s/caf%C3%A9"}));
  EXPECT_EQ(urls("", BrokenLinkFilter::NoResponse), (V{"https://s/100%_off'"}));
  EXPECT_EQ(urls("", BrokenLinkFilter::External), (V{"https://x/err"}));
  EXPECT_EQ(urls("", BrokenLinkFilter::ClientError), (V{"https://s/caf%C3%A9", "https://s/gone"}));
  EXPECT_EQ(urls("%_off'", BrokenLinkFilter::All), (V{"https://s/100%_off'"}));
  EXPECT_EQ(urls("o_d", BrokenLinkFilter::All), V{});  // "_" is no wildcard
  EXPECT_EQ(urls("OLD", BrokenLinkFilter::All), (V{"https://s/gone"}));  // anchor, any case
  EXPECT_EQ(urls("https://s/", BrokenLinkFilter::All).size(), 4u);       // source URL matches all
  // Cut off at the NUL, the search would be "gone" and would find a row.
  EXPECT_EQ(urls(std::string("gone\0x", 6), BrokenLinkFilter::All), V{});
}

TEST(ListingSql, BotHitReportPieces) {
  // Gives either the ORDER BY text or the error message, so that good and bad columns are compared
  // alike.
  auto order = [](std::optional<std::string_view> col, bool desc) {
    auto r = log::bot_hit_report_order(col, desc);
    return r ? *r : r.error().message;
  };
  EXPECT_EQ(order(std::nullopt, true), "hits DESC, url ASC");
  // With no column named, the direction is ignored: false still sorts by hits descending. The URL
  // breaks ties, which keeps the order of equal rows fixed.
  EXPECT_EQ(order("  ", false), "hits DESC, url ASC");
  EXPECT_EQ(order(" hits ", false), "hits ASC, url ASC");
  EXPECT_EQ(order("errors", true), "errors DESC, url ASC");
  // The cast avoids integer division, which would make 1 error in 4 hits 0 rather than 0.25, and
  // NULLIF turns a division by zero hits into NULL.
  EXPECT_EQ(order("error_share", false), "CAST(errors AS REAL) / NULLIF(hits, 0) ASC, url ASC");
  EXPECT_EQ(order("Hits", false), "cannot sort by 'Hits': not a bot hits column");
  EXPECT_EQ(order("url; DROP TABLE pages", false),
            "cannot sort by 'url; DROP TABLE pages': not a bot hits column");

  EXPECT_EQ(log::bot_hit_report_body(log::BotHitFilter::NeverHit, false).find("WITH"), std::string::npos);
  EXPECT_NE(log::bot_hit_report_body(log::BotHitFilter::Ai, true).find("WHERE bot_id=?1 GROUP BY url"),
            std::string::npos);

  TempDir dir;
  auto conn = *create_crawl_file(dir.file("a.brinvalk"), nullptr);
  // c has a page and hits from two bots, z has hits but no page, and a and b have pages but no
  // hits.
  ASSERT_TRUE(conn.exec(
      "INSERT INTO pages(id,url,status,indexability) VALUES(1,'https://s/b',200,0),(2,'https://s/a',200,0),"
      "(3,'https://s/c',301,1);"
      "INSERT INTO bot_hits VALUES('https://s/c','googlebot','search',3,0,5,0,3,0,0,10,0),"
      "('https://s/c','gptbot','ai',2,0,9,2,0,0,0,10,1),('https://s/z','gptbot','ai',1,0,7,0,0,1,0,10,0);"));
  auto rows = [&](log::BotHitFilter f, bool bot) {
    std::string sql = log::bot_hit_report_body(f, bot) + " ORDER BY " + *log::bot_hit_report_order({}, false);
    auto st = conn.prepare(sql);
    // The statement has a ?1 only when it is built for one bot, and binding a parameter that isn't
    // there fails.
    if (bot) {
      EXPECT_TRUE(st->bind(1, "gptbot"));
    }
    std::vector<std::string> out;
    EXPECT_TRUE(st->each([&](const sqlite::Row& r) {
      EXPECT_EQ(r.column_count(), 12);
      // Column 1 is the sum of hits and column 8 tells whether the URL has a page: c gives 5:1
      // from 3 + 2 hits, and 2:1 for gptbot alone.
      out.push_back(*r.text(0) + ":" + std::to_string(*r.int64(1)) + ":" + std::to_string(*r.int64(8)));
    }));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(rows(log::BotHitFilter::All, false), (V{"https://s/c:5:1", "https://s/z:1:0"}));
  EXPECT_EQ(rows(log::BotHitFilter::NotInCrawl, false), (V{"https://s/z:1:0"}));
  EXPECT_EQ(rows(log::BotHitFilter::HitNotIndexable, false), (V{"https://s/c:5:1"}));
  EXPECT_EQ(rows(log::BotHitFilter::HitDespiteRobots, true), (V{"https://s/c:2:1"}));
  EXPECT_EQ(rows(log::BotHitFilter::BotError, false), (V{"https://s/z:1:0"}));
  EXPECT_EQ(rows(log::BotHitFilter::NeverHit, false), (V{"https://s/a:0:1", "https://s/b:0:1"}));
}

TEST(ListingSql, ResponseTimeBuckets) {
  using B = read::ResponseTimeBucket;
  // Two bounds make three buckets, so there is one count more than there are bounds, and the last
  // bucket has no upper end.
  EXPECT_EQ(read::assemble_response_time_buckets({100, 200}, {5, 7, 1}),
            (std::vector<B>{{0, 100, 5}, {100, 200, 7}, {200, std::nullopt, 1}}));
  // Without bounds or counts there is still one open bucket from 0, holding 0.
  EXPECT_EQ(read::assemble_response_time_buckets({}, {}), (std::vector<B>{{0, std::nullopt, 0}}));
}
