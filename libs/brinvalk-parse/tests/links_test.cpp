#include <gtest/gtest.h>

#include "brinvalk/parse/links.hpp"

namespace brinvalk::parse {
namespace {

using core::LinkPathType;

TEST(Links, PathTypesAndRelativeUrls) {
  struct Case {
    const char* raw;
    LinkPathType want;
  } cases[] = {
      {"//cdn.test/x", LinkPathType::ProtocolRelative}, {"/x", LinkPathType::RootRelative},
      {" /x", LinkPathType::RootRelative},              {"https://a.test/", LinkPathType::Absolute},
      {"mailto:a@b.test", LinkPathType::Absolute},      {"javascript:void(0)", LinkPathType::Absolute},
      {"x/y.html", LinkPathType::PathRelative},         {"", LinkPathType::PathRelative},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_path_type(c.raw), c.want) << c.raw;
  EXPECT_FALSE(is_relative_url("HTTPS://A.TEST/"));
  EXPECT_TRUE(is_relative_url("/page"));
  EXPECT_TRUE(is_relative_url("ftp://a.test/"));
  EXPECT_TRUE(is_relative_url(""));
}

TEST(Links, ResolutionTrimsAndDropsFragments) {
  auto cfg = core::default_crawl_config();
  LinkBase base("https://site.test/dir/page.html", cfg);
  EXPECT_EQ(base.resolve("  #top  "), std::nullopt);
  EXPECT_EQ(base.resolve(" /about "), "https://site.test/about");
  EXPECT_EQ(base.resolve("tel:123"), std::nullopt);
  base.apply_base_href("mailto:x@y.test");
  EXPECT_EQ(base.resolve("a"), "https://site.test/dir/a");
  base.apply_base_href("https://other.test/b/");
  EXPECT_EQ(base.resolve("a#f"), "https://other.test/b/a");
}

TEST(Links, LinkHeaderValues) {
  auto entries = parse_link_header(R"(<https://a.test/c>; rel="canonical", <https://a.test/de>; rel=alternate; hreflang=de)");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].url, "https://a.test/c");
  EXPECT_EQ(entries[0].params, (std::vector<std::pair<std::string, std::string>>{{"rel", "canonical"}}));
  EXPECT_EQ(entries[1].params,
            (std::vector<std::pair<std::string, std::string>>{{"rel", "alternate"}, {"hreflang", "de"}}));

  entries = parse_link_header(R"(<x>; title="a, <b>"; Rel=next, c, <y>)");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].params,
            (std::vector<std::pair<std::string, std::string>>{{"title", "a, <b>"}, {"rel", "next, c"}}));
  EXPECT_EQ(entries[1].url, "y");
  EXPECT_TRUE(entries[1].params.empty());
  EXPECT_TRUE(parse_link_header("no brackets; rel=next").empty());
}

}  // namespace
}  // namespace brinvalk::parse
