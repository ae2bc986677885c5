/*
 * Checks how robots directives from meta content and X-Robots-Tag values add up in one
 * core::Directives. Most tests call the parsing functions directly, and the last sends a whole
 * response through parse_page so that both sources meet in one result. Flags reduces a result to
 * four booleans, so a table row also states what must stay unset.
 */
#include <gtest/gtest.h>

#include "brinvalk/parse/directives.hpp"
#include "page_helpers.hpp"

namespace brinvalk::parse {
namespace {

struct Flags {
  // The tables fill these by position, so the order must match flags() and every row.
  bool noindex, nofollow, none, noarchive;
};
Flags flags(const core::Directives& d) { return {d.noindex, d.nofollow, d.none, d.noarchive}; }
bool operator==(Flags a, Flags b) {
  return a.noindex == b.noindex && a.nofollow == b.nofollow && a.none == b.none && a.noarchive == b.noarchive;
}

TEST(Directives, MetaValues) {
  struct Case {
    const char* content;
    Flags want;
  } cases[] = {
      {"NoIndex, NoFollow", {true, true, false, false}},
      {"none", {true, true, true, false}},
      {"index, follow", {false, false, false, false}},
      {"all", {false, false, false, false}},
      {"nocache", {false, false, false, true}},
      {"otherbot: noindex", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    core::Directives d;
    apply_meta_robots(d, c.content, false);
    EXPECT_TRUE(flags(d) == c.want) << c.content;
  }
  // Both calls add to one object: noindex from the first survives the second, whose true argument
  // sets outside_head.
  core::Directives d;
  apply_meta_robots(d, " NoIndex ", false);
  apply_meta_robots(d, "max-snippet: 50, MAX-IMAGE-PREVIEW: LARGE, max-video-preview:-1", true);
  EXPECT_EQ(d.meta_robots, (std::vector<std::string>{"noindex", "max-snippet: 50, max-image-preview: large, max-video-preview:-1"}));
  EXPECT_EQ(d.max_snippet, "50");
  EXPECT_EQ(d.max_image_preview, "large");
  EXPECT_EQ(d.max_video_preview, "-1");
  EXPECT_TRUE(d.noindex && d.outside_head);
}

TEST(Directives, UnavailableAfterKeepsItsDate) {
  // The comma inside the date does not end the value, but the text after it gains a space, and the
  // next value keeps its leading one.
  EXPECT_EQ(parse_robots_values("unavailable_after: Sat, 25 Dec 2025 15:00:00 GMT, noindex"),
            (std::vector<std::string>{"unavailable_after: Sat,  25 Dec 2025 15:00:00 GMT", " noindex"}));
  core::Directives d;
  parse_directives(d, "unavailable_after: Sat, 25 Dec 2025 15:00:00 GMT, noindex", "");
  EXPECT_EQ(d.unavailable_after, "Sat,  25 Dec 2025 15:00:00 GMT");
  EXPECT_TRUE(d.noindex);
}

// A scope covers the values after it until the next scope: in "googlebot: noindex,otherbot:
// nofollow,noarchive" the noarchive belongs to otherbot, so an empty agent gets noindex alone.
// Agent names match whatever their case.
TEST(Directives, HeaderScopes) {
  struct Case {
    const char* value;
    const char* agent;
    Flags want;
  } cases[] = {
      {"googlebot: noindex, nofollow", "Brinvalk", {true, true, false, false}},
      {"otherbot: noindex, nofollow", "", {false, false, false, false}},
      {"otherbot: noindex, nofollow", "OtherBot", {true, true, false, false}},
      {"googlebot: noindex,otherbot: nofollow,noarchive", "", {true, false, false, false}},
      {"noarchive, googlebot: noindex", "", {false, false, false, true}},
      {"robots: none", "", {true, true, true, false}},
      {"", "", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    core::Directives d;
    parse_directives(d, c.value, c.agent);
    EXPECT_TRUE(flags(d) == c.want) << c.value << " / " << c.agent;
    // An empty or wholly ignored value is still recorded.
    EXPECT_EQ(d.x_robots.size(), 1u);
  }
}

TEST(Directives, HeaderAndMetaTogether) {
  auto f = testing::html_response("<body><meta name=robots content=noindex></body>");
  f.headers = {{"X-Robots-Tag", " NOARCHIVE "}};
  // The meta stands in the body, which is what sets outside_head.
  auto p = parse_page(f, testing::plain_config());
  EXPECT_TRUE(p.directives.noindex && p.directives.noarchive && p.directives.outside_head);
  EXPECT_EQ(p.directives.x_robots, (std::vector<std::string>{"noarchive"}));
}

}  // namespace
}  // namespace brinvalk::parse
