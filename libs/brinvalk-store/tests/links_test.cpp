/*
 * Checks how links and link opportunities put into a store come back out: paged for one URL,
 * walked through visitors, filtered by kind or target, as URL ids, and as in-place views. Each
 * test fills a store of its own and often takes the result of one reader as the expected value of
 * another, so that different routes to the same rows must agree. Raw SQL through the fixture then
 * makes rows such as odd codes, links without a URL row and ids far apart. A visitor returns true
 * to go on; false ends the walk early, and the walk still reports success.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;

namespace {
// Sets the two ends and the anchor and leaves the other fields at the defaults of core::Link. A
// test that needs a kind, nofollow or a position sets it on the returned value before queueing it.
core::Link link(const std::string& from, const std::string& to, const std::string& anchor = "") {
  core::Link l;
  l.from = from;
  l.to = to;
  l.anchor = anchor;
  return l;
}
}  // namespace

TEST(Links, PagesOfOneUrlAndEveryLink) {
  StoreFixture f;
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/t", "1"), link("https://s/b", "https://s/t", "2"),
                                    link("https://s/a", "https://s/u", "3"), link("https://s/c", "https://s/t", "4")}));
  // The last two arguments are offset and limit. Three of the four links end at t, with anchors 1,
  // 2 and 4, so skipping one and taking one gives anchor 2, while total still counts all three.
  auto in = *f.store->query_links("https://s/t", LinkDirection::Inbound, 1, 1);
  EXPECT_EQ(in.total, 3);
  ASSERT_EQ(in.rows.size(), 1u);
  EXPECT_EQ(in.rows[0].anchor, "2");  // insertion order
  // A limit of 0 returns no rows but must still count them, which lets a caller ask for the total
  // alone.
  EXPECT_EQ(f.store->query_links("https://s/t", LinkDirection::Inbound, 0, 0)->total, 3);
  // Both extremes exceed SQLite's signed 64-bit integers. Wrapped to a negative number, the offset
  // would act as 0 and bring back the first rows instead of none; as a limit, the same value has
  // to mean everything.
  EXPECT_EQ(f.store->query_links("https://s/t", LinkDirection::Inbound, UINT64_MAX, 10)->rows.size(), 0u);
  EXPECT_EQ(f.store->query_links("https://s/a", LinkDirection::Outbound, 0, UINT64_MAX)->rows.size(), 2u);
  auto unknown = *f.store->query_links("https://s/none", LinkDirection::Outbound, 0, 10);
  EXPECT_EQ(unknown.total, 0);
  EXPECT_EQ(f.store->outlinks_of("https://s/t")->size(), 0u);
  EXPECT_EQ(f.store->inlinks_of("https://s/t")->size(), 3u);

  // Codes out of range fall back; NULL anchor is empty text.
  f.sql("UPDATE links SET kind=15, position=9, path_type=7, anchor=NULL WHERE anchor='1';"
        "UPDATE links SET kind=-1 WHERE anchor='2'");
  // The rows are told apart by insertion order here: index 0 is the link that had anchor 1, which
  // can't be found by its anchor once that is NULL, and index 1 is the one with anchor 2.
  auto odd = *f.store->inlinks_of("https://s/t");
  EXPECT_EQ(odd[0].kind, core::LinkKind::Hyperlink);
  EXPECT_EQ(odd[0].position, core::LinkPosition::Unknown);
  EXPECT_EQ(odd[0].path_type, core::LinkPathType::PathRelative);
  EXPECT_EQ(odd[0].anchor, "");
  EXPECT_EQ(odd[1].kind, core::LinkKind::Hyperlink);

  int seen = 0;
  // The first call makes seen 1, and 1 < 1 is false, so the walk ends after one link and still
  // succeeds.
  ASSERT_TRUE(f.store->all_links([&](const core::Link&) { return ++seen < 1; }));
  EXPECT_EQ(seen, 1);
  f.sql("UPDATE links SET kind='x' WHERE anchor='4'");
  // Text in the kind column is a failed read, unlike a number out of range, which falls back to
  // Hyperlink. The visitor accepts each link, so the failure can come only from reading the row.
  EXPECT_FALSE(f.store->all_links([](const core::Link&) { return true; }));
}

// Every link with the texts of its ends, in table order, whether the URL ids
// are dense (each text read once, found by id) or far apart (a join per
// link); a link whose end has no URL row is left out either way. The
// filtered walks (nofollowed, of some kinds, to some targets) keep that order.
TEST(Links, EveryLinkWithItsUrlsWhateverTheIds) {
  StoreFixture f;
  auto unfollowed = link("https://s/b", "https://s/a", "3");
  unfollowed.nofollow = true;
  auto image = link("https://s/", "https://s/b", "i");
  image.kind = core::LinkKind::Image;
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/b", "1"), link("https://s/b", "https://s/\xC3\xA9", "2"),
                                    link("https://s/a", "https://s/gone", "x"), unfollowed, image,
                                    link("https://s/", "https://s/a", "")}));
  enum class Walk { All, Nofollow, Images, ToA, ToB };
  auto read = [&](Walk walk) {
    std::vector<std::string> out;
    // push_back returns nothing, so the comma expression yields true and the walk goes on. An
    // empty anchor leaves a trailing space in the text, which the expected lists below repeat.
    auto keep = [&](const core::Link& l) { return out.push_back(l.from + " " + l.to + " " + l.anchor), true; };
    std::map<std::string, int> asked;
    // Builds the target predicate for links_to and counts in asked how often each URL text is put
    // to it. The target is captured by value, but asked by reference, so the counts outlive the
    // walk and can be checked after the switch.
    auto to = [&](const char* target) {
      return [&asked, target](std::string_view url) { return ++asked[std::string(url)], url == target; };
    };
    switch (walk) {
      case Walk::All: EXPECT_TRUE(f.store->all_links(keep)); break;
      case Walk::Nofollow: EXPECT_TRUE(f.store->nofollow_links(keep)); break;
      // No queued link is of kind Css, so asking for two kinds must give just the Image link.
      case Walk::Images: EXPECT_TRUE(f.store->links_of_kinds({core::LinkKind::Image, core::LinkKind::Css}, keep)); break;
      case Walk::ToA: EXPECT_TRUE(f.store->links_to(to("https://s/a"), keep)); break;
      case Walk::ToB: EXPECT_TRUE(f.store->links_to(to("https://s/b"), keep)); break;
    }
    // The predicate may be put to the same URL text at most twice in one walk, so its cost must
    // not grow with the number of links. For the walks without a predicate the map is empty and
    // nothing is checked.
    for (const auto& [url, n] : asked) EXPECT_LE(n, 2) << url;
    return out;
  };
  ASSERT_EQ(read(Walk::All).size(), 6u);
  // The link with anchor x stays in the table, but its target id now has no URL row. The walk
  // therefore drops from six links to the five listed below.
  f.sql("DELETE FROM urls WHERE url='https://s/gone'");
  std::vector<std::string> every = {"https://s/a https://s/b 1", "https://s/b https://s/\xC3\xA9 2",
                                    "https://s/b https://s/a 3", "https://s/ https://s/b i", "https://s/ https://s/a "};
  // Run once with dense ids and once with far ones. The link added in between is neither an Image
  // nor a Css link and points at neither a nor b, so the same expectations hold both times.
  auto check_filtered = [&] {
    EXPECT_EQ(read(Walk::Images), std::vector<std::string>{"https://s/ https://s/b i"});
    EXPECT_EQ(read(Walk::ToA), (std::vector<std::string>{"https://s/b https://s/a 3", "https://s/ https://s/a "}));
    EXPECT_EQ(read(Walk::ToB), (std::vector<std::string>{"https://s/a https://s/b 1", "https://s/ https://s/b i"}));
  };
  EXPECT_EQ(read(Walk::All), every);
  EXPECT_EQ(read(Walk::Nofollow), std::vector<std::string>{"https://s/b https://s/a 3"});
  check_filtered();
  // One id of 9000000 beside a handful of small ones makes the ids far apart. The new link is
  // inserted last, so it must come last in each walk that includes it; its anchor is not given and
  // reads as empty.
  f.sql("INSERT INTO urls(id, url) VALUES(9000000, 'https://s/far');"
        "INSERT INTO links(from_id, to_id, kind, nofollow) VALUES((SELECT id FROM urls WHERE url='https://s/a'), 9000000, 0, 1)");
  every.push_back("https://s/a https://s/far ");
  EXPECT_EQ(read(Walk::All), every);
  EXPECT_EQ(read(Walk::Nofollow), (std::vector<std::string>{"https://s/b https://s/a 3", "https://s/a https://s/far "}));
  check_filtered();
}

TEST(LinkOpportunities, SearchSortAndCount) {
  StoreFixture f;
  // Three kinds of source are needed for the sort: hub has a page with score 9, leaf a page whose
  // score is left unset, and gone has no page at all.
  auto hub = make_page("https://s/hub");
  hub.link_score = 9;
  f.queue({hub, make_page("https://s/leaf")});
  ASSERT_TRUE(f.store->replace_link_opportunities({
      {"https://s/leaf", "https://s/b", "kw", "50%_off", "ctx", false},
      {"https://s/hub", "https://s/c", "alpha", "a", "ctx", true},
      {"https://s/gone", "https://s/a", "beta", "50 and off", "ctx", false},
      {"https://s/leaf", "https://s/a", "gamma", "b", "ctx", false},
  }));
  auto targets = [](const LinkOpportunitiesPage& p) {
    std::vector<std::string> out;
    for (const auto& r : p.rows) out.push_back(r.target_url);
    return out;
  };
  // Highest source link score first; the rest (no page, no score: 0) by target, then source.
  auto page = *f.store->query_link_opportunities({}, 0, 10);
  // c leads through the score of its source hub. The two rows for a tie on target, so their
  // sources decide: gone comes before leaf.
  EXPECT_EQ(targets(page), (std::vector<std::string>{"https://s/c", "https://s/a", "https://s/a", "https://s/b"}));
  EXPECT_EQ(page.rows[1].source_url, "https://s/gone");
  EXPECT_TRUE(page.rows[0].via_redirect);

  // The search is trimmed, ignores case and takes % and _ literally. As wildcards they would also
  // match "50 and off", and total would be 2 instead of 1.
  auto found = *f.store->query_link_opportunities({"  50%_OFF ", {}}, 0, 10);
  EXPECT_EQ(found.total, 1);
  EXPECT_EQ(targets(found), std::vector<std::string>{"https://s/b"});
  // A search of blanks alone filters nothing, so its total equals the plain count, even with a
  // limit of 0.
  EXPECT_EQ(f.store->query_link_opportunities({" ", {}}, 0, 0)->total, *f.store->link_opportunity_count());

  // The false asks for descending order: kw, gamma, beta, alpha. Skipping one and taking two
  // leaves gamma and beta.
  auto by_keyword = *f.store->query_link_opportunities({"", LinkOpportunitySort{LinkOpportunitySortKey::Keyword, false}}, 1, 2);
  ASSERT_EQ(by_keyword.rows.size(), 2u);
  EXPECT_EQ(by_keyword.rows[0].keyword, "gamma");
  EXPECT_EQ(by_keyword.rows[1].keyword, "beta");

  std::vector<std::string> all;
  ASSERT_TRUE(f.store->all_link_opportunities([&](const LinkOpportunity& o) {
    all.push_back(o.target_url + " " + o.source_url);
    return true;
  }));
  // The full walk goes by target, then source, and ignores the link score: c, first in the default
  // listing, is last here.
  EXPECT_EQ(all, (std::vector<std::string>{"https://s/a https://s/gone", "https://s/a https://s/leaf",
                                           "https://s/b https://s/leaf", "https://s/c https://s/hub"}));
}

// The link graph's read: each URL once, then every link of all_links, in its
// order, by id; the seam's own form (for readers without ids) gives the same.
TEST(Links, ByIdEachUrlOnceThenEveryLinkInOrder) {
  StoreFixture f;
  auto listed = link("https://s/sitemap.xml", "https://s/t", "");
  listed.kind = core::LinkKind::Sitemap;
  auto followless = link("https://s/a", "https://x/", "");
  followless.nofollow = true;
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/t", "1"), listed, followless, link("https://s/t", "https://s/a", "2")}));
  std::vector<core::Link> expected;
  // This walk sets both the content and the order that the two id reads below have to reproduce.
  ASSERT_TRUE(f.store->all_links([&](const core::Link& l) { return expected.push_back(l), true; }));

  using Read = std::function<core::Status(const Visitor<UrlId>&, const Visitor<LinkIds>&)>;
  // The qualified call in the second entry runs the implementation of StoreReadSeam itself, even
  // where the store overrides it, so both forms go through the same checks.
  const std::vector<std::pair<const char*, Read>> reads = {
      {"store", [&](auto& u, auto& l) { return f.store->all_link_ids(u, l); }},
      {"seam", [&](auto& u, auto& l) { return f.store->StoreReadSeam::all_link_ids(u, l); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    std::map<std::int64_t, std::string> urls;
    std::vector<core::Link> got;
    bool url_after_link = false, repeated = false;
    ASSERT_TRUE(read(
        [&](const UrlId& u) {
          // A URL that arrives after a link has been collected breaks the order the read promises:
          // the link visitor resolves ids through the map at once, and at() throws for an id that
          // has not been announced yet.
          url_after_link |= !got.empty();
          // emplace reports false in second when the id is already in the map, which means the
          // same URL id was handed out twice.
          repeated |= !urls.emplace(u.id, std::string(u.url)).second;
          return true;
        },
        [&](const LinkIds& l) {
          core::Link back;
          back.from = urls.at(l.from);
          back.to = urls.at(l.to);
          back.kind = l.kind;
          back.nofollow = l.nofollow;
          // For a Sitemap link the sitemap text is the URL the link comes from; for other kinds it
          // is empty.
          EXPECT_EQ(l.sitemap, l.kind == core::LinkKind::Sitemap ? back.from : "");
          got.push_back(back);
          return true;
        }));
    EXPECT_FALSE(url_after_link);
    EXPECT_FALSE(repeated);
    ASSERT_EQ(got.size(), expected.size());
    // The fields are compared one by one because the links rebuilt from ids have no anchor, while
    // the expected ones do, so comparing whole links would fail.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].from, expected[i].from);
      EXPECT_EQ(got[i].to, expected[i].to);
      EXPECT_EQ(got[i].kind, expected[i].kind);
      EXPECT_EQ(got[i].nofollow, expected[i].nofollow);
    }
    // A false from either visitor stops the read, which still succeeds.
    int links = 0;
    // Stopping at the first URL must also skip the links, so the counter stays 0. It is not reset
    // afterwards: the next read counts 1, then 2, and stops there.
    EXPECT_TRUE(read([](const UrlId&) { return false; }, [&](const LinkIds&) { return ++links, true; }));
    EXPECT_EQ(links, 0);
    EXPECT_TRUE(read([](const UrlId&) { return true; }, [&](const LinkIds&) { return ++links < 2; }));
    EXPECT_EQ(links, 2);
  }
}

TEST(Links, OutlinksReadInPlaceAreTheStoredOnes) {
  StoreFixture f;
  // Sets fields that the other links leave at their defaults, so that a view which loses one of
  // them shows up when whole links are compared.
  auto full = link("https://s/a", "https://x/p", "more");
  full.kind = core::LinkKind::Image;
  full.alt = "a picture";
  full.target = "_blank";
  full.rel = "author";
  full.nofollow = full.in_rendered_only = true;
  full.position = core::LinkPosition::Footer;
  full.path_type = core::LinkPathType::ProtocolRelative;
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/t", "1"), link("https://s/b", "https://s/a", "2"),
                                    full, link("https://s/a", "https://s/t", "")}));
  const auto expected = *f.store->outlinks_of("https://s/a");
  ASSERT_EQ(expected.size(), 3u);

  using Read = std::function<core::Status(std::string_view, const Visitor<core::LinkView>&)>;
  const std::vector<std::pair<const char*, Read>> reads = {
      {"store", [&](auto url, auto& v) { return f.store->outlink_views(url, v); }},
      {"seam", [&](auto url, auto& v) { return f.store->StoreReadSeam::outlink_views(url, v); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    std::vector<core::Link> got;
    // owned() makes a core::Link of the view inside the visitor, so what is kept does not depend
    // on the view once the visitor has returned.
    ASSERT_TRUE(read("https://s/a", [&](const core::LinkView& l) { return got.push_back(l.owned()), true; }));
    EXPECT_EQ(got, expected);
    int seen = 0;
    EXPECT_TRUE(read("https://s/a", [&](const core::LinkView&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
    // An unknown URL is no error: the read succeeds without calling the visitor, so seen stays at
    // 2.
    EXPECT_TRUE(read("https://s/none", [&](const core::LinkView&) { return ++seen, true; }));
    EXPECT_EQ(seen, 2);
  }
  // Inbound, the URL asked for is each link's target.
  auto in = f.store->first_inlinks("https://s/a", UINT64_MAX);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->size(), 1u);
  EXPECT_EQ((*in)[0], link("https://s/b", "https://s/a", "2"));
}

// While a walk holds the URL texts, a page's outlinks name their targets from
// them and are the joined ones still: a URL added since is looked up on its
// own, a target without a URL row is left out, the kinds filter holds.
TEST(Links, OutlinksFromHeldUrlTextsAreTheJoinedOnes) {
  StoreFixture f;
  auto image = link("https://s/a", "https://x/p", "pic");
  image.kind = core::LinkKind::Image;
  image.alt = "a picture";
  image.nofollow = true;
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/t", "1"), link("https://s/b", "https://s/a", "2"),
                                    image, link("https://s/a", "https://s/t", "")}));
  auto held = f.store->hold_url_texts();
  ASSERT_TRUE(held);
  // Asking again while the texts are held gives the same ones back.
  EXPECT_EQ(f.store->hold_url_texts(), held);
  // Queued after the texts were taken, so the URL late is not among them and has to be looked up
  // separately.
  ASSERT_TRUE(f.store->queue_links({link("https://s/a", "https://s/late", "3")}));
  ASSERT_TRUE(f.store->flush());
  f.sql("INSERT INTO links(from_id, to_id, kind) VALUES((SELECT id FROM urls WHERE url='https://s/a'), 8888, 0)");
  const auto expected = *f.store->outlinks_of("https://s/a");
  // Four links leave a: anchors 1, pic and the empty one, then late. The row aimed at id 8888 has
  // no URL and doesn't count.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected[1].alt, "a picture");
  EXPECT_EQ(expected.back().to, "https://s/late");

  auto outlinks = [&](const std::vector<core::LinkKind>& kinds) {
    std::vector<core::Link> got;
    auto keep = [&](const core::LinkView& l) { return got.push_back(l.owned()), true; };
    EXPECT_TRUE(kinds.empty() ? f.store->outlink_views("https://s/a", keep)
                              : f.store->outlink_views_of_kinds("https://s/a", kinds, keep));
    return got;
  };
  // The order of the passes matters: the second one releases the texts, and both must give the
  // links that outlinks_of returned.
  for (const bool holding : {true, false}) {
    SCOPED_TRACE(holding);
    if (!holding) held.reset();
    EXPECT_EQ(outlinks({}), expected);
    EXPECT_EQ(outlinks({core::LinkKind::Image}), std::vector<core::Link>{expected[1]});
    int seen = 0;
    EXPECT_TRUE(f.store->outlink_views("https://s/a", [&](const core::LinkView&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
  }
}
