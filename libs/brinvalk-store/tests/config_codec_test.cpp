/*
 * Exercises the stored crawl configuration's JSON codec in both directions. Decoding is checked
 * for tolerance (absent, unknown and positional fields) and for strictness, where the start of the
 * error text is compared. Encoding is checked by decoding the text again and comparing whole
 * configs, so a field lost on either side shows up as inequality.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/store/codec/config.hpp"

using namespace brinvalk;
namespace codec = brinvalk::store::codec;

namespace {
// Success becomes "ok", so input that is wrongly accepted fails the text comparison instead of
// reading an absent error.
std::string error_of(std::string_view text) {
  auto r = codec::decode_config(text);
  return r ? std::string("ok") : r.error().message;
}
}  // namespace

TEST(StoredConfig, DefaultsFillWhatIsMissing) {
  auto def = codec::decode_config("{}");
  ASSERT_TRUE(def);
  EXPECT_EQ(*def, core::default_crawl_config());
  EXPECT_NE(def->user_agent.find(core::kVersion), std::string::npos);

  // Surrounding whitespace and the unknown key are accepted, an enum may be an object with a null
  // value, and a partly filled nested object keeps its siblings' defaults.
  auto some = codec::decode_config(
      " {\"start_urls\":[\"https://a/\"],\"user_agent\":\"old/1\",\"future\":{\"x\":[1]},"
      "\"robots\":{\"ignore\":null},\"thresholds\":{\"title_max_chars\":70}}\n ");
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(some->start_urls, std::vector<std::string>{"https://a/"});
  EXPECT_EQ(some->user_agent, "old/1");
  EXPECT_EQ(some->robots, core::RobotsMode::Ignore);
  EXPECT_EQ(some->thresholds.title_max_chars, 70u);
  EXPECT_EQ(some->thresholds.title_min_chars, 25u);
  EXPECT_EQ(some->threads, 4u);

  // Array form goes by position: the first element is the mode, and elements left off the end take
  // defaults.
  auto arr = codec::decode_config("[\"list\",[\"u\"]]");
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->mode, core::CrawlMode::List);
  EXPECT_EQ(arr->max_redirects, 10u);
}

TEST(StoredConfig, RoundTripsCompactly) {
  core::CrawlConfig c = core::default_crawl_config();
  c.start_urls = {"https://example.com/ \"q\""};
  c.max_urls = 500;
  c.max_rps = 2.5;
  c.proxy = "http://proxy:3128";
  c.headers = {{"X-A", "1"}, {"X-A", "2"}};
  c.auth = core::HttpAuth{"user", "secret"};
  c.custom_extractors = {{"sku", core::ExtractorKind::CssPath, ".sku", std::nullopt}};
  c.custom_scripts = {{"s", "return 1", true}};
  auto text = codec::encode_config(c);
  ASSERT_TRUE(text);
  auto tree = core::json::parse(*text);
  // Counts top-level keys, so adding or removing an encoded field changes this number.
  EXPECT_EQ(tree->as_object().size(), 50u);
  EXPECT_EQ(core::json::to_compact_text(*tree), *text);  // no whitespace outside strings
  EXPECT_NE(text->find("\"auth\":{\"type\":\"http\",\"username\":\"user\""), std::string::npos);
  EXPECT_EQ(*codec::decode_config(*text), c);

  core::CrawlConfig none = core::default_crawl_config();
  none.max_rps = std::nan("");
  auto t2 = *codec::encode_config(none);
  for (auto k : {"max_urls", "max_depth", "max_query_strings", "max_rps", "proxy", "auth"})
    EXPECT_NE(t2.find(std::string("\"") + k + "\":null"), std::string::npos) << k;
  // NaN was written as null and decodes to empty; left in place, it would compare unequal even to
  // itself.
  none.max_rps.reset();
  EXPECT_EQ(*codec::decode_config(t2), none);
}

TEST(StoredConfig, Failures) {
  EXPECT_EQ(error_of("{\"threads\":1,\"threads\":2}").substr(0, 25), "duplicate field `threads`");
  EXPECT_EQ(error_of("{} {}").substr(0, 19), "trailing characters");
  EXPECT_EQ(error_of("{}x").substr(0, 19), "trailing characters");
  EXPECT_EQ(error_of("{\"mode\":\"crawl\"}").substr(0, 24), "unknown variant `crawl`,");
  EXPECT_NE(error_of("{\"threads\":\"4\"}").find(" at line 1 column "), std::string::npos);
}
