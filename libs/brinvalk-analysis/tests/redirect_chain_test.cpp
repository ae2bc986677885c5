#include <gtest/gtest.h>

#include "brinvalk/analysis/redirect_chain.hpp"

namespace brinvalk::analysis::structure {
namespace {

core::PageRecord page_with_hops(std::vector<core::RedirectHop> hops, std::uint16_t status, std::string final_url) {
  core::PageRecord p;
  p.url = hops.empty() ? "https://a.example/" : hops.front().url;
  p.fetch.redirect_chain = std::move(hops);
  p.fetch.status = status;
  p.fetch.final_url = std::move(final_url);
  return p;
}

TEST(RedirectChain, FollowedHops) {
  const auto chain = walk_redirect_chain(page_with_hops(
      {{"https://a.example/A", 301, "/B"}, {"https://a.example/B", 302, "https://a.example/C"}}, 200,
      "https://a.example/C"));
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->hops, (std::vector<ChainHop>{{"https://a.example/A", 301}, {"https://a.example/B", 302}}));
  EXPECT_EQ(chain->final_url, "https://a.example/C");
  EXPECT_EQ(chain->final_status, 200);
  EXPECT_FALSE(chain->is_loop);

  const auto to_404 = walk_redirect_chain(page_with_hops({{"https://a.example/A", 301, "/gone"}}, 404, ""));
  EXPECT_EQ(to_404->final_status, 404);
  EXPECT_EQ(to_404->final_url, "/gone");  // no final URL: the Location as received
  const auto stopped = walk_redirect_chain(page_with_hops({{"https://a.example/A", 301, "/B"}}, 301, ""));
  EXPECT_EQ(stopped->final_status, std::nullopt);
  // A crawled redirect keeps its first hop's status; the chain's end has its own.
  auto crawled =
      page_with_hops({{"https://a.example/A", 301, "https://b.example/B"}, {"https://b.example/B", 301, "/C"}}, 301,
                     "https://b.example/C");
  for (auto [end, final_status] : std::vector<std::pair<std::uint16_t, std::optional<std::uint16_t>>>{
           {404, 404}, {200, 200}, {302, std::nullopt}, {0, std::nullopt}}) {
    crawled.fetch.redirect_end_status = end;
    EXPECT_EQ(walk_redirect_chain(crawled)->final_status, final_status) << end;
  }

  // Stopped at the redirect limit: the last request was the last hop's own
  // URL, and the chain points at where that hop sends.
  auto limited = page_with_hops({{"https://a.example/A", 301, "/B"}, {"https://a.example/B", 301, "/C"}}, 301,
                                "https://a.example/B");
  limited.fetch.error = {{core::FetchErrorKind::Other, "too many redirects (limit 1)"}};
  const auto at_limit = walk_redirect_chain(limited);
  EXPECT_EQ(at_limit->final_url, "https://a.example/C");
  EXPECT_FALSE(at_limit->is_loop);
  EXPECT_EQ(at_limit->final_status, std::nullopt);
}

TEST(RedirectChain, Loops) {
  // The last hop points back at A (fragment ignored).
  auto back = page_with_hops({{"https://a.example/A", 301, "/B"}, {"https://a.example/B", 301, " /A#top "}}, 301, "");
  EXPECT_TRUE(walk_redirect_chain(back)->is_loop);
  EXPECT_EQ(walk_redirect_chain(back)->final_status, std::nullopt);
  // Two hops that differ only in their fragments are one URL.
  auto repeat = page_with_hops({{"https://a.example/A#1", 301, "/A"}, {"https://a.example/A#2", 301, "/C"}}, 200, "");
  EXPECT_TRUE(walk_redirect_chain(repeat)->is_loop);

  // "Too many redirects": only a circle among the hops counts.
  back.fetch.error = {{core::FetchErrorKind::Other, "TOO MANY REDIRECTS followed"}};
  EXPECT_FALSE(walk_redirect_chain(back)->is_loop);
  repeat.fetch.error = back.fetch.error;
  EXPECT_TRUE(walk_redirect_chain(repeat)->is_loop);
  // "Redirect loop" makes any chain a loop.
  auto plain = page_with_hops({{"https://a.example/A", 301, "/B"}}, 200, "https://a.example/B");
  plain.fetch.error = {{core::FetchErrorKind::Other, "Redirect Loop detected"}};
  EXPECT_TRUE(walk_redirect_chain(plain)->is_loop);
}

TEST(RedirectChain, UnfollowedRedirectIsOneHop) {
  auto p = page_with_hops({}, 301, "https://a.example/final");
  p.url = "https://a.example/old";
  p.fetch.headers = {{"Content-Type", "text/html"}, {"LOCATION", "/x"}, {"location", "/y"}};
  const auto chain = walk_redirect_chain(p);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->hops, (std::vector<ChainHop>{{"https://a.example/old", 301}}));
  EXPECT_EQ(chain->final_url, "/x");
  EXPECT_FALSE(chain->is_loop);
  EXPECT_EQ(chain->final_status, std::nullopt);

  p.fetch.status = 302;
  p.fetch.headers = {{"Location", "https://a.example/old#other"}};
  EXPECT_TRUE(walk_redirect_chain(p)->is_loop);
  p.fetch.headers.clear();
  EXPECT_EQ(walk_redirect_chain(p)->final_url, "https://a.example/final");

  for (std::uint16_t status : {0, 200, 299, 400}) {
    p.fetch.status = status;
    EXPECT_EQ(walk_redirect_chain(p), std::nullopt) << status;
  }
  for (std::uint16_t status : {300, 399}) {
    p.fetch.status = status;
    EXPECT_TRUE(walk_redirect_chain(p)) << status;
  }
}

}  // namespace
}  // namespace brinvalk::analysis::structure
