#include <gtest/gtest.h>

#include <functional>

#include "brinvalk/mirror/filter.hpp"
#include "brinvalk/mirror/util.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror::filter;
using Kind = FilterVerdict::Kind;

core::Url url(std::string_view text) { return *core::Url::parse(text); }

std::unique_ptr<UrlFilter> make(const std::function<void(core::MirrorOptions&)>& set,
                                std::initializer_list<const char*> seeds = {"https://shop.test/docs/guide/intro.html"}) {
  auto o = core::default_mirror_options();
  set(o);
  auto f = UrlFilter::build(o);
  EXPECT_TRUE(f.has_value());
  for (auto s : seeds) add_seed(**f, url(s));
  return std::move(*f);
}

struct Case {
  const char* url;
  bool requisite, seed, relative;
  FilterVerdict expected;
};

void check(const UrlFilter& f, std::initializer_list<Case> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(check_url(f, url(c.url), c.requisite, c.seed, c.relative), c.expected) << c.url;
}

const auto ok = FilterVerdict::accept();
const auto walk = FilterVerdict::traversal_only();
FilterVerdict no(const char* reason) { return FilterVerdict::reject(reason); }

TEST(UrlFilter, HostsAndDomains) {
  auto same_host = make([](auto&) {});
  check(*same_host, {
                        {"mailto:a@shop.test", false, false, false, no("unsupported scheme")},
                        {"ftp://shop.test/x", false, true, false, no("unsupported scheme")},
                        {"https://SHOP.test/x", false, false, false, ok},
                        {"https://shop.test:8443/x", false, false, false, no("different host (span_hosts is off)")},
                        {"https://shop.test./x", false, false, false, no("different host (span_hosts is off)")},
                        {"https://other.test/x", false, true, false, ok},
                    });
  auto spanning = make([](auto& o) {
    o.span_hosts = true;
    o.domains = {" .Shop.test"};
    o.exclude_domains = {"bad.shop.test"};
  });
  check(*spanning, {
                       {"https://shop.test/x", false, false, false, ok},
                       {"https://a.shop.test/x", false, false, false, ok},
                       {"https://myshop.test/x", false, false, false, no("domain not in the allowed list")},
                       {"https://x.bad.shop.test/x", false, false, false, no("excluded domain")},
                   });
  EXPECT_FALSE(domain_matches("shop.test", " ... "));
  EXPECT_FALSE(domain_matches("shop.test", "shop.test."));
  EXPECT_TRUE(domain_matches("shop.test.", "shop.test."));
}

TEST(UrlFilter, RegexesAndSeeds) {
  auto f = make([](auto& o) {
    o.accept_regex = "/keep/";
    o.reject_regex = "(?i)SECRET";
  });
  check(*f, {
                {"https://shop.test/secret/keep/", false, true, false, no("matches reject_regex")},
                {"https://shop.test/other", false, true, false, ok},
                {"https://shop.test/other", false, false, false, no("does not match accept_regex")},
                {"https://shop.test/keep/x", false, false, false, ok},
            });
  auto o = core::default_mirror_options();
  o.reject_regex = "a\"(b";
  auto bad = UrlFilter::build(o);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "config: invalid regex \"a\\\"(b\": missing ): a\"(b");
  o.reject_regex = "";
  auto empty = UrlFilter::build(o);
  ASSERT_TRUE(empty.has_value());
  add_seed(**empty, url("https://h/"));
  EXPECT_EQ(check_url(**empty, url("https://h/x"), false, false, false), no("matches reject_regex"));
}

TEST(UrlFilter, ParentDirectoriesAndRelativeOnly) {
  auto f = make([](auto& o) {
    o.no_parent = true;
    o.relative_only = true;
  });
  check(*f, {
                {"https://shop.test/docs/guide/part2.html", false, false, true, ok},
                {"https://shop.test/docs/guide/part2.html", false, false, false, no("absolute link (relative_only)")},
                {"https://shop.test/docs/other.html", false, false, true, no("outside the parent directory (no_parent)")},
                {"https://shop.test/docs/guidebook/x.html", false, false, true,
                 no("outside the parent directory (no_parent)")},
                {"https://shop.test/img/logo.png", true, false, false, ok},
            });
  auto dirs = make([](auto& o) {
    o.include_directories = {"docs/"};
    o.exclude_directories = {" /docs/private// "};
  });
  check(*dirs, {
                   {"https://shop.test/docs/a/b.html", false, false, false, ok},
                   {"https://shop.test/index.html", false, false, false, no("directory not included")},
                   {"https://shop.test/docs/private/x/y.html", false, false, false, no("directory excluded")},
                   {"https://shop.test/index.html", true, false, false, ok},
               });
  EXPECT_EQ(normalize_directory(" "), "/");
  EXPECT_TRUE(directory_matches_any({"/a"}, "/a/b/c", false));
  EXPECT_TRUE(directory_matches_any({"/a*"}, "/ab/c", false));
  EXPECT_FALSE(directory_matches_any({"/a*"}, "/x/ab", false));
  EXPECT_FALSE(directory_matches_any({"/"}, "", false));
  // Folded as a whole and then cut, a folder folds as it does alone: a final
  // sigma before a '/', a capital I with dot that becomes two characters.
  EXPECT_TRUE(directory_matches_any({"/οδος"}, "/ΟΔΟΣ/b", true));
  EXPECT_TRUE(directory_matches_any({"/i\u0307x*"}, "/İXa/b/c", true));
  EXPECT_FALSE(directory_matches_any({"/i\u0307x*"}, "/İXa/b/c", false));
  EXPECT_FALSE(directory_matches_any({"/b"}, "/a/b", false));
}

TEST(UrlFilter, AcceptAndRejectLists) {
  auto f = make([](auto& o) {
    o.accept = {"jpg,png", ""};
    o.recursive = true;
  });
  check(*f, {
                {"https://shop.test/a/photo.JPG", false, false, false, no("not in accept list")},
                {"https://shop.test/a/photo.JPG", true, false, false, no("not in accept list")},
                {"https://shop.test/a/photo.jpg", true, false, false, ok},
                {"https://shop.test/a/page.html", false, false, false, walk},
                {"https://shop.test/a/section", false, false, false, walk},
                {"https://shop.test/a/page.html", true, false, false, no("not in accept list")},
                {"https://shop.test/a/", false, false, false, ok},
            });
  EXPECT_EQ(f->accept_patterns, (std::vector<std::string>{"jpg", "png"}));
  auto folded = make([](auto& o) {
    o.accept = {"jpg"};
    o.ignore_case = true;
  });
  check(*folded, {{"https://shop.test/a/photo.JPG", false, false, false, ok}});
  auto reject_first = make([](auto& o) {
    o.accept = {"zip"};
    o.reject = {"*.zip"};
  });
  check(*reject_first, {{"https://shop.test/f.zip", false, false, false, no("matches reject list")}});
  EXPECT_TRUE(name_allowed(*reject_first, "", std::nullopt));
  EXPECT_TRUE(name_allowed(*reject_first, "?x", '?'));
  EXPECT_FALSE(name_allowed(*reject_first, "file.zip?x=1", '?'));
  EXPECT_FALSE(name_allowed(*reject_first, "file.pdf@x=1", '@'));
  // Only a query is cut off: without one, '?' and '@' belong to the name.
  auto pages = make([](auto& o) { o.accept = {"html"}; });
  EXPECT_TRUE(name_allowed(*pages, "about@me.html", std::nullopt));
  EXPECT_TRUE(name_allowed(*pages, "what?.html", std::nullopt));
  EXPECT_TRUE(name_allowed(*pages, "page.html?x=1", '?'));
  EXPECT_FALSE(name_allowed(*pages, "search.php?q=1.html", '?'));
  EXPECT_TRUE(looks_like_page("a.PHP"));
  EXPECT_FALSE(looks_like_page("a.png"));
}

TEST(Glob, Patterns) {
  using mirror::util::glob_match;
  struct G {
    const char* pattern;
    const char* text;
    bool fold, path, expected;
  };
  const G cases[] = {
      {"a*c", "abc", false, false, true},   {"a*c", "ac", false, false, true},
      {"a*c", "abd", false, false, false},  {"[!a]x", "bx", false, false, true},
      {"[!a]x", "ax", false, false, false}, {"[^a]x", "bx", false, false, true},
      {"[]]", "]", false, false, true},     {"[a", "[a", false, false, true},
      {"[a", "a", false, false, false},     {"a*", "a/b", false, true, false},
      {"a*", "a/b", false, false, true},    {"a?b", "a/b", false, true, false},
      {"[a-c]", "b", false, false, true},   {"[a-]", "-", false, false, true},
      {"\\*", "*", false, false, true},     {"\\*", "x", false, false, false},
      {"a\\", "a\\", false, false, true},   {"**.html", "x.html", false, false, true},
      {"É*", "éa", true, false, true},      {"É*", "éa", false, false, false},
      {"?", "é", false, false, true},       {"*/b", "a/b", false, true, true},
      {"a*b*c", "aXbYbc", false, false, true}, {"", "", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text, c.fold, c.path), c.expected) << c.pattern << " ~ " << c.text;
}

}  // namespace
