/*
 * Checks how a small in-memory crawl turns into chains of redirects, meta refreshes and
 * canonicals, and how those chains become report rows. Each crawl-based test fills a Crawl, has
 * build_chain_index read it, and then walks the index from single starts with build_chain_rows or
 * from all starts with all_chains. The single walk serves as the reference: the batch walk, the
 * streamed hop table and the per-chain summaries are compared with chains or tables built in
 * memory. The tests share no state, as each builds its own crawl and index.
 */
#include <gtest/gtest.h>

#include <random>

#include "brinvalk/export/chains.hpp"
#include "crawl_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
using namespace brinvalk::exports::chains;
using namespace fixture;

namespace {

core::PageRecord with_canonical(core::PageRecord p, const std::string& canonical) {
  p.data->canonicals = {canonical};
  return p;
}

// Takes the whole refresh content, delay included, as in "0; url=/c". It sets a different field
// from with_canonical, so the two can be nested to give one page both kinds of step.
core::PageRecord with_refresh(core::PageRecord p, const std::string& content) {
  p.data->meta_refresh = content;
  return p;
}

}  // namespace

// One crawl holds a case for each way a chain can end: at an answered page, at a page that gave no
// answer, at a URL that was not crawled, or in a loop of one or two pages.
TEST(Chains, WalksRedirectsRefreshesAndCanonicals) {
  Crawl crawl;
  crawl.add(redirected("https://s.test/a", 301, "/b"))  // to a crawled 200 page
      .add(page("https://s.test/b"))
      .add(redirected("https://s.test/loop1", 301, "/loop2"))
      .add(redirected("https://s.test/loop2", 302, "/loop1"))
      .add(redirected("https://s.test/self", 301, "/self"))
      .add(with_refresh(page("https://s.test/refresh"), "0; url=/c"))
      .add(with_canonical(page("https://s.test/c"), "/canon"))
      .add(redirected("https://s.test/m", 301, "/c"))
      .add(redirected("https://s.test/gone", 301, "/never-crawled"))
      .add(redirected("https://s.test/dead", 301, "/noanswer"))
      .add(resource("https://s.test/noanswer", 0, core::ResourceType::Html))
      .add(with_canonical(page("https://s.test/fragment"), "https://s.test/fragment#top"))
      .add(with_canonical(page("https://s.test/local"), "file:///build/local.html"));
  auto index = build_chain_index(crawl.read());
  ASSERT_TRUE(index);
  // A canonical that differs from its own page only by a fragment points back to that page, so it
  // must leave no step in the index; otherwise the page would look like a canonical loop.
  EXPECT_FALSE(index->nodes.contains("https://s.test/fragment"));
  EXPECT_FALSE(index->nodes.contains("https://s.test/local"));  // no engine follows it

  auto walk = [&](const std::string& url, std::uint16_t status, ChainMode mode) {
    return build_chain_rows(*index, url, status, mode);
  };
  Chain a = walk("https://s.test/a", 301, ChainMode::Redirects);
  EXPECT_EQ(a.hops, (std::vector<ChainHop>{{"https://s.test/b", 301, HopKind::HttpRedirect}}));
  EXPECT_EQ(a.final_status, 200);
  EXPECT_FALSE(a.is_loop);

  Chain loop = walk("https://s.test/loop1", 301, ChainMode::Redirects);
  // The hop that returns to the start is counted: loop1 to loop2, then loop2 to loop1, makes two
  // hops and leaves the start as the final URL. By the same count, a page redirecting to itself
  // has one hop.
  EXPECT_EQ(loop.hops.size(), 2u);
  EXPECT_TRUE(loop.is_loop);
  EXPECT_EQ(loop.final_url, "https://s.test/loop1");
  Chain self = walk("https://s.test/self", 301, ChainMode::Redirects);
  EXPECT_EQ(self.hops.size(), 1u);
  EXPECT_TRUE(self.is_loop);

  Chain refresh = walk("https://s.test/refresh", 200, ChainMode::Redirects);
  // A hop pairs the target's URL with the status of the page it leaves, so the 200 here belongs to
  // /refresh. The walk stops at /c although /c has a canonical, because this mode does not follow
  // canonicals.
  EXPECT_EQ(refresh.hops, (std::vector<ChainHop>{{"https://s.test/c", 200, HopKind::MetaRefresh}}));
  EXPECT_TRUE(walk("https://s.test/refresh", 200, ChainMode::Canonicals).hops.empty());
  // The mode applies from the first step: /c has a canonical, but the only way from /m to it is a
  // redirect, so the canonical walk ends before it starts.
  EXPECT_TRUE(walk("https://s.test/m", 301, ChainMode::Canonicals).hops.empty());

  Chain mixed = walk("https://s.test/m", 301, ChainMode::RedirectsThenCanonicals);
  EXPECT_EQ(mixed.hops, (std::vector<ChainHop>{{"https://s.test/c", 301, HopKind::HttpRedirect},
                                               {"https://s.test/canon", 200, HopKind::Canonical}}));
  EXPECT_EQ(mixed.final_status, std::nullopt);

  // A URL absent from the crawl has no status, while a crawled one that gave no answer has status
  // 0. The table relies on the difference to tell "Not Crawled" from "No Response".
  EXPECT_EQ(walk("https://s.test/gone", 301, ChainMode::Redirects).final_status, std::nullopt);
  EXPECT_EQ(walk("https://s.test/dead", 301, ChainMode::Redirects).final_status, 0);

  auto table = chain_table({mixed, walk("https://s.test/dead", 301, ChainMode::Redirects),
                            walk("https://s.test/gone", 301, ChainMode::Redirects)});
  // Eight columns describe the chain and three more each hop, so the widest chain sets the width:
  // 8 + 3 × 2 = 14 for the two hops of /m.
  EXPECT_EQ(table.headers.size(), 14u);
  // In the hop columns the status is the target's own, unlike ChainHop::status: /c shows 200 here,
  // though its hop holds the 301 of /m. One-hop chains are padded with three empty cells to the
  // width of the table.
  EXPECT_EQ(lines(table.rows),
            (std::vector<std::string>{
                "https://s.test/m|301|Mixed (HTTP Redirect, Canonical)|2|False|https://s.test/canon||Not Crawled|"
                "https://s.test/c|200|HTTP Redirect|https://s.test/canon||Canonical",
                "https://s.test/dead|301|HTTP Redirect|1|False|https://s.test/noanswer|0|No Response|"
                "https://s.test/noanswer|0|HTTP Redirect|||",
                "https://s.test/gone|301|HTTP Redirect|1|False|https://s.test/never-crawled||Not Crawled|"
                "https://s.test/never-crawled||HTTP Redirect|||"}));
  // The joined text does not show cell types, so these two checks pin them: an unknown final
  // status is an empty cell, and no answer is the number 0.
  EXPECT_EQ(table.rows[0][6], E());
  EXPECT_EQ(table.rows[1][6], I(0));

  // The driver: starts by URL then status, chains without hops dropped.
  auto all = all_chains(*index, ChainMode::Redirects);
  std::vector<std::string> starts;
  for (const auto& c : all) starts.push_back(c.url);
  EXPECT_EQ(starts, (std::vector<std::string>{"https://s.test/a", "https://s.test/dead", "https://s.test/gone",
                                              "https://s.test/loop1", "https://s.test/loop2", "https://s.test/m",
                                              "https://s.test/refresh", "https://s.test/self"}));
}

// The table written row by row holds the rows of the table built from every
// chain, and only the chains it keeps set its width.
TEST(Chains, HopTableWrittenChainByChain) {
  Crawl crawl;
  crawl.add(redirected("https://s.test/m", 301, "/c"))
      .add(with_canonical(page("https://s.test/c"), "/canon"))
      .add(redirected("https://s.test/z", 301, "/b"))
      .add(page("https://s.test/b"))
      .add(redirected("https://s.test/gone", 301, "/never-crawled"));
  auto index = build_chain_index(crawl.read());
  ASSERT_TRUE(index);
  auto all = all_chains(*index, ChainMode::RedirectsThenCanonicals);
  ASSERT_EQ(all.size(), 4u);  // c, gone, m, z
  // Also pins /m at position 2, which the filtered comparison below relies on when it leaves out
  // all[2].
  EXPECT_EQ(all[2].hops.size(), 2u);  // m, the widest

  auto every = chain_hop_table(*index, ChainMode::RedirectsThenCanonicals);
  auto built = chain_table(all);
  EXPECT_EQ(every.headers, built.headers);
  EXPECT_EQ(lines(rows_of(std::move(every))), lines(built.rows));

  bool (*one_hop)(const ChainSummary&) = [](const ChainSummary& c) { return c.hops == 1; };
  // The filter drops /m, the only chain with two hops, so the width falls to 8 + 3 = 11 columns.
  // The index is moved in, so nothing after this may read it; the expected rows come from the
  // chains already held in all.
  auto kept = chain_hop_table(std::move(*index), ChainMode::RedirectsThenCanonicals, one_hop);
  EXPECT_EQ(kept.headers.size(), 11u);
  EXPECT_EQ(lines(rows_of(std::move(kept))), lines(chain_table({all[0], all[1], all[3]}).rows));
}

// A fragment in a Location or refresh target never reaches the server: the
// chain goes on at, ends at or loops back to the page without it.
TEST(Chains, TargetsWithFragmentsLeadToTheirPages) {
  Crawl crawl;
  crawl.add(redirected("https://s.test/old", 301, "/new#section"))
      .add(page("https://s.test/new"))
      .add(redirected("https://s.test/via", 301, "/refresh#top"))
      .add(with_refresh(page("https://s.test/refresh"), "0; url=/new"))
      .add(redirected("https://s.test/loop1", 301, "/loop2"))
      .add(redirected("https://s.test/loop2", 302, "/loop1#frag"));
  auto index = build_chain_index(crawl.read());
  ASSERT_TRUE(index);
  auto walk = [&](const std::string& url) { return build_chain_rows(*index, url, 301, ChainMode::Redirects); };

  Chain old = walk("https://s.test/old");
  // The reported URL keeps the fragment as the redirect gave it; only the lookup of the page
  // ignores it, which is how the 200 of /new is found.
  EXPECT_EQ(old.final_url, "https://s.test/new#section");
  EXPECT_EQ(old.final_status, 200);
  EXPECT_FALSE(old.is_loop);

  Chain via = walk("https://s.test/via");
  EXPECT_EQ(via.hops, (std::vector<ChainHop>{{"https://s.test/refresh#top", 301, HopKind::HttpRedirect},
                                             {"https://s.test/new", 200, HopKind::MetaRefresh}}));
  EXPECT_EQ(via.final_status, 200);

  Chain loop = walk("https://s.test/loop1");
  EXPECT_EQ(loop.hops.size(), 2u);
  EXPECT_TRUE(loop.is_loop);
  // The loop closes on /loop1, so the final status is that page's 301, not the 302 of the last
  // page left.
  EXPECT_EQ(loop.final_status, 301);
}

// A Location header keeps the server's spelling; the crawl stores the page it
// leads to under the normalised URL.
TEST(Chains, TargetsSpelledOtherwiseLeadToTheirPages) {
  Crawl crawl;
  core::PageRecord gone = page("https://s.test/gone%2Fx");
  // A status other than 200 shows that the final status is read from this record; a failed lookup
  // would give no status at all.
  gone.fetch.status = 404;
  crawl.add(redirected("https://s.test/old", 301, "/gone%2fx"))
      .add(std::move(gone))
      .add(redirected("https://s.test/l1", 301, "/l%32?"))
      .add(redirected("https://s.test/l2", 302, "/l1"));
  auto index = build_chain_index(crawl.read());
  ASSERT_TRUE(index);
  // Passes 301 for every start, which is why the chain from /l2, a 302, is built by a direct call
  // further down.
  auto walk = [&](const std::string& url) { return build_chain_rows(*index, url, 301, ChainMode::Redirects); };

  Chain old = walk("https://s.test/old");
  EXPECT_EQ(old.final_url, "https://s.test/gone%2fx");
  EXPECT_EQ(old.final_status, 404);

  Chain loop = walk("https://s.test/l1");
  EXPECT_EQ(loop.hops.size(), 2u);
  EXPECT_TRUE(loop.is_loop);
  // The reports walk every start at once, and find the same ends.
  EXPECT_EQ(all_chains(*index, ChainMode::Redirects),
            (std::vector<Chain>{walk("https://s.test/l1"),
                                build_chain_rows(*index, "https://s.test/l2", 302, ChainMode::Redirects), old}));
}

TEST(Chains, TableOfNoChainsHasOneHopOfColumns) {
  auto table = chain_table({});
  EXPECT_EQ(table.headers.size(), 11u);
  EXPECT_EQ(table.headers.back(), "Hop 1 Type");
  EXPECT_TRUE(table.rows.empty());
}

// The chains of all starts, read from one walk of the crawl's steps, are the
// chains that walking each start to its end gives: on crawls of loops, chains
// that run into loops, redirects recorded several to a page, fragments,
// refreshes and canonicals, in every mode.
TEST(Chains, EveryStartWalkedOnceGivesTheChainsOfEachWalk) {
  // The fixed seed gives the same number sequence on every run, so a failure can be repeated from
  // the round and mode it prints.
  std::mt19937 random(7);
  // Gives 0 to n - 1, so n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    const int n = 2 + pick(12);
    auto url = [&](int i) {
      std::string u = "https://s.test/p" + std::to_string(i);
      if (pick(6) == 0) u += "#f";
      return u;
    };
    Crawl crawl;
    for (int i = 0; i < n; ++i) {
      const std::string self = "https://s.test/p" + std::to_string(i);
      switch (pick(5)) {
        case 0: {
          // Pages are numbered 0 to n - 1 but targets run to n + 1, so some chains leave the
          // crawl. With n = 2, p0 and p1 exist while p2 and p3 can only be targets.
          core::PageRecord r = redirected(self, 301, url(pick(n + 2)), pick(3) == 0 ? 404 : 200);
          // Redirects the fetch followed before it gave up or arrived.
          for (int k = pick(3); k > 0; --k) r.fetch.redirect_chain.push_back(core::RedirectHop{url(pick(n)), 302, url(pick(n + 2))});
          crawl.add(std::move(r));
          break;
        }
        case 1: crawl.add(with_canonical(page(self), url(pick(n + 2)))); break;
        case 2: crawl.add(with_refresh(page(self), "0; url=" + url(pick(n + 2)))); break;
        case 3: crawl.add(with_refresh(with_canonical(page(self), url(pick(n + 2))), "0; url=" + url(pick(n + 2)))); break;
        default: crawl.add(pick(2) ? page(self) : resource(self, 0, core::ResourceType::Html)); break;
      }
    }
    for (ChainMode mode : {ChainMode::Redirects, ChainMode::Canonicals, ChainMode::RedirectsThenCanonicals}) {
      auto index = build_chain_index(crawl.read());
      ASSERT_TRUE(index);
      std::vector<Chain> walked;
      std::vector<ChainStart> starts = index->starts;
      // Matches the order all_chains gives, by URL and then status, since the vectors are compared
      // element by element. Being stable, the sort keeps equal starts in their index order.
      std::stable_sort(starts.begin(), starts.end(), [](const ChainStart& a, const ChainStart& b) {
        return a.url != b.url ? a.url < b.url : a.status < b.status;
      });
      for (const auto& s : starts)
        if (Chain c = build_chain_rows(*index, s.url, s.status, mode); !c.hops.empty()) walked.push_back(std::move(c));
      ASSERT_EQ(all_chains(*index, mode), walked) << "round " << round << " mode " << int(mode);
      std::size_t k = 0;
      ASSERT_TRUE(for_each_chain_summary(*index, mode, [&](const ChainSummary& s) -> core::Status {
        // Summaries must arrive in the order of walked. One too many makes at() throw, and one too
        // few is caught by the count after the walk.
        const Chain& c = walked.at(k++);
        // These stay EXPECT checks because a fatal ASSERT returns without a value, which a lambda
        // returning core::Status cannot do.
        EXPECT_EQ(s.url, c.url);
        EXPECT_EQ(s.hops, c.hops.size());
        EXPECT_EQ(s.is_loop, c.is_loop);
        EXPECT_EQ(s.first_hop, c.hops.front());
        EXPECT_EQ(s.second_status, c.hops.size() >= 2 ? std::optional<std::uint16_t>(c.hops[1].status) : std::nullopt);
        EXPECT_EQ(s.final_url, c.final_url);
        EXPECT_EQ(s.final_status, c.final_status);
        // Everything that is not a canonical counts as a redirect here, meta refreshes included.
        auto has = [&](bool canonical) {
          return std::any_of(c.hops.begin(), c.hops.end(),
                             [&](const ChainHop& h) { return (h.kind == HopKind::Canonical) == canonical; });
        };
        EXPECT_EQ(s.has_canonical, has(true));
        EXPECT_EQ(s.has_redirect, has(false));
        return {};
      }));
      EXPECT_EQ(k, walked.size());
    }
  }
}
