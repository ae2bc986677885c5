/*
 * Exercises the service's small helpers directly, with no service opened and no crawl run: tab
 * keys, viewport choice, crawl labels and file names, target comparison, directory sizes, and page
 * records rebuilt from table rows. Many cases are plain calls with the expected value beside them.
 * The size and claim tests work on real files, each in a TempDir of its own. Claims depend on the
 * order of calls, because a claim takes a name that the next one must then avoid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/page_table.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/service/viewport.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

TEST(TabKeys, CodesToKeys) {
  EXPECT_EQ(queries::tab_key(0), "internal");
  EXPECT_EQ(queries::tab_key(3), "response_codes");
  EXPECT_EQ(queries::tab_key(6), "meta_description");
  EXPECT_EQ(queries::tab_key(29), "logs");
  // A code such as 200 falls back to the key of code 0 instead of failing.
  EXPECT_EQ(queries::tab_key(200), "internal");
}

TEST(Viewport, ExplicitWinsElsePhoneOrDesktop) {
  // Differs from the desktop default below only in its fourth field, so a helper that ignored the
  // explicit viewport would fail the comparison.
  renderer::Viewport odd{1.0, 1366, 768, true, false};
  EXPECT_EQ(renderer::viewport_for_options(odd, false), odd);
  EXPECT_EQ(renderer::viewport_for_options(std::nullopt, true), (renderer::Viewport{2.625, 412, 915, true, true}));
  EXPECT_EQ(renderer::viewport_for_options(std::nullopt, false), (renderer::Viewport{1.0, 1366, 768, false, false}));
}

TEST(CrawlNames, LabelsFromNamesOrTheFirstHost) {
  core::CrawlConfig site;
  site.start_urls = {"http://127.0.0.1:8080/start", "https://other.test/"};
  // Only the first start URL is read, and its scheme, port and path are dropped.
  EXPECT_EQ(crawls::crawl_label(std::nullopt, site), "127.0.0.1");
  // The outer spaces are stripped. Inside, " / " becomes three hyphens because runs are not
  // merged, while "ä", two bytes in UTF-8, becomes a single one: replacement goes by character,
  // not by byte.
  EXPECT_EQ(crawls::crawl_label(std::string("  Shop audit / März "), site), "Shop-audit---M-rz");
  // Nothing of this name survives the stripping, so the label falls back to the host as if no name
  // were given.
  EXPECT_EQ(crawls::crawl_label(std::string("%%%"), site), "127.0.0.1");
  core::CrawlConfig no_host;
  no_host.start_urls = {"not a url"};
  EXPECT_EQ(crawls::crawl_label(std::nullopt, no_host), "crawl");
  EXPECT_EQ(crawls::slug_from_name("..a.b-"), "a.b");
  // Cut to 80 after the stripping, so the cut may end in "-".
  EXPECT_EQ(crawls::slug_from_name(" " + std::string(100, 'x') + " "), std::string(80, 'x'));
  // The leading dot goes first, which leaves 79 x, a hyphen for the space and the y: 81
  // characters. The cut to 80 then drops the y and leaves the hyphen at the end.
  EXPECT_EQ(crawls::slug_from_name("." + std::string(79, 'x') + " y"), std::string(79, 'x') + "-");
  EXPECT_EQ(crawls::crawl_file_stem(testing::fixed_time(), "x"), "20240305-140709-x");
}

TEST(CrawlNames, SameTarget) {
  core::CrawlConfig a;
  a.start_urls = {"https://a.test/", "https://a.test/x"};
  core::CrawlConfig b = a;
  b.start_urls = {"https://a.test/"};
  EXPECT_TRUE(crawls::same_crawl_target(a, b));
  // Site mode compares the first start URL alone: b now starts at what is only the second URL of
  // a, so the targets differ.
  b.start_urls = {"https://a.test/x"};
  EXPECT_FALSE(crawls::same_crawl_target(a, b));
  // Two site configurations without a start URL name no target.
  core::CrawlConfig none_a, none_b;
  none_a.start_urls.clear();
  none_b.start_urls.clear();
  EXPECT_FALSE(crawls::same_crawl_target(none_a, none_b));
  // List mode compares all the URLs but not their order, so the reversed pair still matches.
  a.mode = b.mode = core::CrawlMode::List;
  b.start_urls = {"https://a.test/x", "https://a.test/"};
  EXPECT_TRUE(crawls::same_crawl_target(a, b));
  b.start_urls.push_back("https://a.test/x");  // a duplicate counts
  EXPECT_FALSE(crawls::same_crawl_target(a, b));
  // Unlike site mode, two empty lists do count as the same target.
  none_a.mode = none_b.mode = core::CrawlMode::List;
  EXPECT_TRUE(crawls::same_crawl_target(none_a, none_b));
  // The URLs are equal again, which leaves the mode as the only difference.
  b.start_urls = a.start_urls;
  b.mode = core::CrawlMode::Site;
  EXPECT_FALSE(crawls::same_crawl_target(a, b));
}

TEST(CrawlFiles, DirectorySizeCountsLinksNotTheirTargets) {
  testing::TempDir tmp;
  auto write = [](const std::filesystem::path& p, std::size_t n) { std::ofstream(p) << std::string(n, 'a'); };
  write(tmp / "big", 100'000);
  std::filesystem::create_directories(tmp / "tree" / "a" / "b");
  write(tmp / "tree" / "one", 10);
  write(tmp / "tree" / "a" / "b" / "two", 20);
  // Following this link would add the 100,000 bytes of a file outside the tree; following the next
  // one would lead back into the tree itself without end.
  std::filesystem::create_symlink(tmp / "big", tmp / "tree" / "link");
  std::filesystem::create_symlink(tmp / "tree", tmp / "tree" / "a" / "loop");
  // A symbolic link's own size is the length of the target path it stores, so the total is 10 + 20
  // bytes of files plus the two path lengths.
  const auto link_size = (tmp / "big").native().size() + (tmp / "tree").native().size();
  EXPECT_EQ(crawls::directory_size(tmp / "tree"), 30 + link_size);
  // A path that is a plain file, or is not there at all, counts as 0 and raises no error.
  EXPECT_EQ(crawls::directory_size(tmp / "big"), 0u);
  EXPECT_EQ(crawls::directory_size(tmp / "missing"), 0u);
}

TEST(CrawlNames, ClaimsTakeTheNextFreeName) {
  testing::TempDir tmp;
  // The "crawls" folder does not exist yet; the first claim has to create it.
  auto first = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  auto second = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  // A directory blocks a name just as a file does, so the third claim skips -3 and gets -4.
  std::filesystem::create_directories(tmp / "crawls" / "20240305-140709-a.test-3.brinvalk");
  auto fourth = crawls::claim_crawl_file(tmp / "crawls", "20240305-140709-a.test");
  ASSERT_TRUE(first && second && fourth);
  EXPECT_EQ(first->filename(), "20240305-140709-a.test.brinvalk");
  EXPECT_EQ(second->filename(), "20240305-140709-a.test-2.brinvalk");
  EXPECT_EQ(fourth->filename(), "20240305-140709-a.test-4.brinvalk");
}

// A process that ends while a crawl is set up leaves neither the empty
// placeholder nor the half-built file beside it; a built crawl file stays.
TEST(CrawlNames, AbandonedClaimsLeaveNothingBehind) {
  testing::TempDir tmp;
  const auto folder = tmp / "crawls";
  auto built = crawls::claim_crawl_file(folder, "20240305-140709-built");
  auto pending = crawls::claim_crawl_file(folder, "20240305-140709-list");
  ASSERT_TRUE(built && pending);
  auto write = [](const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  };
  write(*built, "a crawl file");
  // Settling comes after the content is written and takes this file out of what
  // abandon_unsettled_claims removes; pending is never settled.
  crawls::settle_claim(*built);
  // Half-built files carry the claimed name between a leading dot and a ".creating" ending, and
  // their log adds "-wal" to that. The ".notes" file shares the start of the name but not that
  // ending, so a cleanup that matched the prefix alone would wrongly delete it.
  const std::string half = "." + pending->filename().string() + ".0123456789abcdef.creating";
  write(folder / half, "half a crawl file");
  write(folder / (half + "-wal"), "its log");
  write(folder / ("." + pending->filename().string() + ".notes"), "not ours");

  crawls::abandon_unsettled_claims();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".20240305-140709-list.brinvalk.notes", "20240305-140709-built.brinvalk"}));
}

// A table row stands for its page where the record is not read: a page that
// was never parsed has no page data (its counts are empty, not 0), and empty
// texts count as none.
TEST(PageRecordFromRow, PageDataOnlyForParsedPages) {
  auto row = [](core::ResourceType type, std::uint16_t status) {
    store::PageRow r;
    r.url = "https://s/x";
    r.resource_type = type;
    r.status = status;
    return r;
  };
  struct Case {
    const char* name;
    store::PageRow row;
    bool has_data;
  };
  auto titled = row(core::ResourceType::Image, 200);
  titled.title = "Logo";
  auto counted = row(core::ResourceType::Html, 0);
  counted.word_count = 12;
  auto parsed_error = row(core::ResourceType::Html, 404);
  // A stored count of 0 is still a count: it marks this 404 page as parsed, while the same row
  // without one yields no page data.
  parsed_error.word_count = 0;
  const Case cases[] = {
      {"image", row(core::ResourceType::Image, 200), false},
      {"no answer", row(core::ResourceType::Html, 0), false},
      {"unknown type", row(core::ResourceType::Unknown, 0), false},
      {"HTML error page left unparsed", row(core::ResourceType::Html, 404), false},
      {"HTML error page that was parsed", parsed_error, true},
      {"a file with a title", titled, true},
      {"no answer with a word count", counted, true},
  };
  for (const auto& c : cases) {
    auto r = queries::page_record_from_row(c.row);
    EXPECT_EQ(r.data.has_value(), c.has_data) << c.name;
    // Stops before the index below could read an empty list. The one header is expected whether or
    // not the row has page data.
    ASSERT_EQ(r.fetch.headers.size(), 1u) << c.name;
    EXPECT_EQ(r.fetch.headers[0].first, queries::kCrawledAtHeader) << c.name;
  }

  auto page = row(core::ResourceType::Html, 200);
  page.status_text = "";
  page.title = "";
  page.h1 = "Heading";
  page.lang = "";
  // 1 | 32 is 33, which must read back as the words for bits 1 and 32, in that order.
  page.robots_flags = 1 | 32;
  auto r = queries::page_record_from_row(page);
  EXPECT_EQ(r.fetch.status_text, "OK");
  // A row without its own text reads the phrase of the common codes only.
  const std::pair<std::uint16_t, std::string_view> phrases[] = {{404, "Not Found"},
                                                                {451, "Unavailable For Legal Reasons"},
                                                                {504, "Gateway Timeout"},
                                                                {418, ""},
                                                                {206, ""},
                                                                {0, ""}};
  for (auto [status, phrase] : phrases) {
    auto bare = page;
    bare.status = status;
    bare.status_text.reset();
    EXPECT_EQ(queries::page_record_from_row(bare).fetch.status_text, phrase) << status;
  }
  // A row's own text wins, even for a code that has no phrase of its own here.
  auto custom = page;
  custom.status = 418;
  custom.status_text = "Custom";
  EXPECT_EQ(queries::page_record_from_row(custom).fetch.status_text, "Custom");
  ASSERT_TRUE(r.data);
  EXPECT_TRUE(r.data->titles.empty());
  EXPECT_EQ(r.data->h1, std::vector<std::string>{"Heading"});
  EXPECT_EQ(r.data->lang, std::nullopt);
  EXPECT_EQ(r.data->word_count, 0u);
  EXPECT_EQ(r.data->directives.meta_robots, (std::vector<std::string>{"noindex", "noimageindex"}));
  EXPECT_TRUE(r.data->directives.noindex);
  EXPECT_FALSE(r.data->directives.nofollow);

  // Only the two flags of their own set the booleans; "none" stays a word.
  page.robots_flags = 2 | 4 | 8;
  r = queries::page_record_from_row(page);
  ASSERT_TRUE(r.data);
  EXPECT_EQ(r.data->directives.meta_robots, (std::vector<std::string>{"nofollow", "none", "noarchive"}));
  // Bit 4 adds the word "none" but implies nothing further; nofollow is true only because bit 2 is
  // set as well.
  EXPECT_FALSE(r.data->directives.noindex);
  EXPECT_TRUE(r.data->directives.nofollow);
  EXPECT_FALSE(r.data->directives.none);
}

}  // namespace
}  // namespace brinvalk::service
