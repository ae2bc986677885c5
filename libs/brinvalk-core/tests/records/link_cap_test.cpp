#include "brinvalk/core/records/link_cap.hpp"

#include <gtest/gtest.h>

#include <set>

namespace brinvalk::core {
namespace {

Link link(std::string to, LinkKind kind = LinkKind::Hyperlink, std::string anchor = {}) {
  Link l;
  l.from = "https://site.test/";
  l.to = std::move(to);
  l.kind = kind;
  l.anchor = std::move(anchor);
  return l;
}

// "to" of each link, with "!" for an image.
std::string shape(const std::vector<Link>& links) {
  std::string out;
  for (const auto& l : links) out += (out.empty() ? "" : " ") + l.to + (l.kind == LinkKind::Image ? "!" : "");
  return out;
}

TEST(LinkCap, RepeatsGoFirstAndEveryDistinctTargetStaysWhileThereIsRoom) {
  struct Case {
    std::vector<Link> links;
    std::size_t max;
    std::string kept;
    std::uint64_t dropped;
  } cases[] = {
      {{link("a"), link("b"), link("c")}, 0, "a b c", 0},  // no limit
      {{link("a"), link("b"), link("c")}, 3, "a b c", 0},
      {{link("a"), link("b"), link("c")}, 2, "a b", 1},  // more distinct targets than room: the first ones
      // The latest repeat makes room first; the kept ones stay in page order.
      {{link("a"), link("a"), link("b"), link("a"), link("c"), link("d")}, 4, "a b c d", 2},
      {{link("a"), link("a"), link("a"), link("b"), link("b"), link("c"), link("a")}, 3, "a b c", 4},
      // A link and an image to one URL are two targets.
      {{link("x"), link("x"), link("x", LinkKind::Image)}, 2, "x x!", 1},
  };
  for (auto& c : cases) {
    auto links = c.links;
    EXPECT_EQ(cap_links(links, c.max), c.dropped) << c.kept;
    EXPECT_EQ(shape(links), c.kept);
  }
}

TEST(LinkCap, APageOfTwelveThousandLinksToFiveHundredTargetsKeepsThemAll) {
  LinkCap cap(10000);
  for (int i = 0; i < 12000; ++i) {
    auto l = link("https://site.test/p" + std::to_string(i % 7 == 0 ? i % 500 : (i * 31) % 500), LinkKind::Hyperlink,
                  std::to_string(i));
    if (cap.admit(l.to, l.kind)) cap.push(std::move(l));
  }
  EXPECT_EQ(cap.dropped(), 2000u);
  auto kept = std::move(cap).take();
  ASSERT_EQ(kept.size(), 10000u);
  std::set<std::string> targets;
  long last = -1;
  for (const auto& l : kept) {
    targets.insert(l.to);
    EXPECT_LT(last, std::stol(l.anchor));  // page order
    last = std::stol(l.anchor);
  }
  EXPECT_EQ(targets.size(), 500u);
}

}  // namespace
}  // namespace brinvalk::core
