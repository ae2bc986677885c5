// The crawl configuration: defaults, the JSON form of the record and of its
// sub-records, and the reading errors users see in profiles and schedules.
#include "brinvalk/core/config/crawl_config.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "brinvalk/core/version.hpp"
#include "read_check.hpp"

using namespace brinvalk::core;
using checks::ErrorCase;
using checks::text_error;

namespace {

// The 50 values of the array form, without the closing bracket.
constexpr const char* kFifty =
    R"(["site",[],null,null,10,2000,52428800,10000,null,false,false,false,false,false,[],[],[],)"
    R"(true,true,true,false,false,true,false,false,false,false,"respect","ua","Brinvalk",4,)"
    R"(null,30,1,null,[],"session",null,{},"text_only",true,"desktop",false,{},[],[],[],[],[],[])";

// The expected text lists the members in writing order, so a new or moved member has to be placed
// here as well. The user agent is spliced in between two raw strings because it carries the
// version; it goes in unescaped, so the comparison holds only while it has no character that JSON
// would escape.
std::string default_text() {
  return std::string(R"({"mode":"site","start_urls":[],"max_urls":null,"max_depth":null,"max_redirects":10,)"
                     R"("max_url_length":2000,"max_page_bytes":52428800,"max_links_per_page":10000,)"
                     R"("max_query_strings":null,"crawl_subdomains":false,"crawl_outside_start_folder":false,)"
                     R"("check_outside_start_folder":false,"follow_internal_nofollow":false,)"
                     R"("follow_external_nofollow":false,"cdn_domains":[],"include":[],"exclude":[],)"
                     R"("crawl_images":true,"crawl_css":true,"crawl_js":true,"crawl_media":false,)"
                     R"("crawl_canonicals":false,"crawl_pagination":true,"crawl_hreflang":false,"crawl_amp":false,)"
                     R"("crawl_sitemaps":false,"store_html":false,"robots":"respect","user_agent":")") +
         default_user_agent() +
         R"(","robots_user_agent":"Brinvalk","threads":4,"max_rps":null,"timeout_secs":30,"retries_5xx":1,)"
         R"("proxy":null,"headers":[],"cookies":"session","auth":null,)"
         R"("url_rewrite":{"remove_all_parameters":false,"remove_parameters":[],"regex_replace":[],"lowercase":false},)"
         R"("render":"text_only","measure_performance":true,"performance_profile":"desktop",)"
         R"("accessibility_checks":false,"thresholds":{"title_max_chars":65,"title_min_chars":25,)"
         R"("title_max_px":600,"title_min_px":220,"desc_max_chars":160,"desc_min_chars":60,"desc_max_px":920,)"
         R"("desc_min_px":340,"h1_max_chars":65,"h2_max_chars":90,"url_max_chars":100,"alt_max_chars":125,)"
         R"("image_max_bytes":153600,"low_content_words":150,"high_outlinks":500,"high_crawl_depth":5,)"
         R"("slow_response_ms":1800,"near_duplicate_similarity":0.85,"page_weight_kb":3000,"max_requests":100,)"
         R"("geo_min_h2":5,"geo_toc_min_words":300,"geo_stale_days":365},"custom_searches":[],)"
         R"("custom_extractors":[],"custom_scripts":[],"issue_exclude_url_patterns":["/wp-admin/","/wp-login.php"],)"
         R"("content_include_selectors":[],"content_exclude_selectors":["nav","footer"]})";
}

// Reads a text that is expected to be valid. A refusal is recorded as a failure without stopping
// the test, and the caller goes on with an empty-braces CrawlConfig. The error is streamed only
// when the check fails, so it is not touched after a good read.
CrawlConfig read(std::string_view text) {
  auto r = json::from_text<CrawlConfig>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().display();
  return r ? *r : CrawlConfig{};
}

}  // namespace

TEST(CrawlConfigJson, DefaultsAreIndependentAndNameTheProduct) {
  CrawlConfig a = default_crawl_config();
  CrawlConfig b = default_crawl_config();
  EXPECT_EQ(a, b);
  // Changing the list in one copy must not show in the other, which would happen if both calls
  // handed out the same list.
  a.issue_exclude_url_patterns.push_back("/x");
  EXPECT_EQ(b.issue_exclude_url_patterns, (std::vector<std::string>{"/wp-admin/", "/wp-login.php"}));
  std::string ua = default_user_agent();
  // rfind with position 0 can match only at the start, so the result is 0 for the right prefix and
  // npos otherwise. The text after the plus sign is left open, apart from the closing bracket.
  EXPECT_EQ(ua.rfind("Mozilla/5.0 (compatible; Brinvalk/" + std::string(kVersion) + "; +", 0), 0u);
  EXPECT_EQ(ua.back(), ')');
  EXPECT_EQ(b.robots_user_agent, "Brinvalk");
}

TEST(CrawlConfigJson, EmptyObjectAndArrayReadAsTheDefaultsAndWriteEveryKey) {
  // No member is required: an object without keys and an array without elements both leave the
  // whole record at its defaults.
  EXPECT_EQ(read("{}"), default_crawl_config());
  EXPECT_EQ(read("[]"), default_crawl_config());
  EXPECT_EQ(*json::to_compact(default_crawl_config()), default_text());
  // The pretty form carries the same members.
  auto pretty = *json::to_pretty(default_crawl_config());
  // The 22 characters run from the opening brace to the indent of the second member, which fixes
  // the two-space indent and the space after the colon.
  EXPECT_EQ(pretty.substr(0, 22), "{\n  \"mode\": \"site\",\n  ");
  EXPECT_NE(pretty.find("\"thresholds\": {\n    \"title_max_chars\": 65,"), std::string::npos);
  EXPECT_EQ(read(pretty), default_crawl_config());
}

TEST(CrawlConfigJson, MissingKeysTakeTheDefaultsAndGivenOnesStay) {
  // Keys are matched with their letter case, so Mode is an unknown key and does not override mode.
  // The 0 for threads is a given value and must not be replaced by the default of 4.
  CrawlConfig c = read(R"({"mode":"list","start_urls":["https://a.test/"],"Mode":"site","threads":0})");
  CrawlConfig want = default_crawl_config();
  want.mode = CrawlMode::List;
  want.start_urls = {"https://a.test/"};
  want.threads = 0;
  EXPECT_EQ(c, want);

  // A word without a payload may also be given as an object with that word as its single key and
  // null as the value.
  EXPECT_EQ(read(R"({"mode":{ "list" : null }})").mode, CrawlMode::List);
  EXPECT_EQ(read(R"({"mode":"\u0073ite"})").mode, CrawlMode::Site);
  // Array elements fill the members in writing order; those past the end of the array keep their
  // defaults.
  EXPECT_EQ(read(R"(["list"])").mode, CrawlMode::List);
  EXPECT_FALSE(read(R"({"auth":null})").auth);
  // An empty list replaces the default list instead of merging with it.
  EXPECT_TRUE(read(R"({"issue_exclude_url_patterns":[]})").issue_exclude_url_patterns.empty());

  // The defaults also apply inside a sub-record: one threshold changes and the others stay.
  // Title_max_chars and x are unknown keys here, and the value of x may have any shape.
  Thresholds t = read(R"({"thresholds":{"title_max_chars":70,"Title_max_chars":1,"x":{}}})").thresholds;
  Thresholds want_t;
  want_t.title_max_chars = 70;
  EXPECT_EQ(t, want_t);
  // The second element lands on title_min_chars, the second threshold in writing order.
  EXPECT_EQ(read(R"({"thresholds":[70,30]})").thresholds.title_min_chars, 30u);
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold, so this limit needs a
  // 64-bit member.
  EXPECT_EQ(read(R"({"thresholds":{"image_max_bytes":4294967296}})").thresholds.image_max_bytes, 4294967296u);
  // All 50 elements of the array form; the 44th is the thresholds.
  CrawlConfig full = read(std::string(kFifty) + "]");
  EXPECT_EQ(full.thresholds, Thresholds{});
  EXPECT_EQ(full.user_agent, "ua");
  // The 50th element is an explicit empty list, which replaces the default of nav and footer.
  EXPECT_EQ(full.content_exclude_selectors, std::vector<std::string>{});

  UrlRewrite u = read(R"({"url_rewrite":{"lowercase":true}})").url_rewrite;
  EXPECT_TRUE(u.lowercase);
  EXPECT_FALSE(u.remove_all_parameters);
  EXPECT_TRUE(u.remove_parameters.empty());
}

TEST(CrawlConfigJson, FloatsAndOptionalValues) {
  // Whole numbers are accepted where a float is expected, but they are written back with a
  // fraction: 2 becomes 2.0 and 1 becomes 1.0.
  CrawlConfig c = read(R"({"max_rps":2,"thresholds":{"near_duplicate_similarity":1}})");
  ASSERT_TRUE(c.max_rps);
  EXPECT_EQ(*c.max_rps, 2.0);
  auto text = *json::to_compact(c);
  EXPECT_NE(text.find(R"("max_rps":2.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("near_duplicate_similarity":1.0,)"), std::string::npos);

  // A rate that is not finite is written as no cap.
  c.max_rps = std::nan("");
  EXPECT_FALSE(read(*json::to_compact(c)).max_rps);
  // A threshold that is not finite cannot be written: null would not read back.
  c.thresholds.near_duplicate_similarity = INFINITY;
  // max_rps is still NaN at this point, and the write above succeeded with it, so the refusal
  // comes from the threshold alone.
  EXPECT_FALSE(json::to_compact(c));
}

TEST(CrawlConfigJson, SubRecords) {
  // Mixes the object and array forms of the sub-records. The type of auth stands between its other
  // members, so the variant must not depend on the tag coming first. The note beside the
  // extractor's kind is an unknown key and is skipped.
  CrawlConfig c = read(R"({"auth":{"password":"p","type":"http","username":"u"},
    "headers":[["X-A","1"]],
    "custom_searches":[["s","needle",false,true]],
    "custom_extractors":[{"name":"e","kind":{"kind":"css_path","note":1},"expr":"h1"},["f",["regex"],"a+"]],
    "custom_scripts":[["js","return 1"]]})");
  ASSERT_TRUE(c.auth);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(std::get<HttpAuth>(*c.auth), (HttpAuth{"u", "p"}));
  EXPECT_EQ(c.headers, (std::vector<StringPair>{{"X-A", "1"}}));
  EXPECT_EQ(c.custom_searches, (std::vector<CustomSearch>{{"s", "needle", false, true}}));
  ASSERT_EQ(c.custom_extractors.size(), 2u);
  // The extractor has no attribute key, which reads as absent rather than as an empty string.
  EXPECT_EQ(c.custom_extractors[0], (CustomExtractor{"e", ExtractorKind::CssPath, "h1", std::nullopt}));
  EXPECT_EQ(c.custom_extractors[1].kind, ExtractorKind::Regex);
  // The array gives only the name and the code; the third member of a script is optional and reads
  // as false.
  EXPECT_EQ(c.custom_scripts, (std::vector<CustomScript>{{"js", "return 1", false}}));

  auto text = *json::to_compact(c);
  // Writing uses a fixed order with the tag first, whatever order was read.
  EXPECT_NE(text.find(R"("auth":{"type":"http","username":"u","password":"p"})"), std::string::npos);
  // The skipped note is not written back, and the absent attribute appears as null.
  EXPECT_NE(text.find(R"({"name":"e","kind":{"kind":"css_path"},"expr":"h1","attribute":null})"), std::string::npos);

  CrawlConfig k = read(R"({"auth":{"type":"cookies","cookies":[],"x":5}})");
  EXPECT_EQ(std::get<CookieAuth>(*k.auth).cookies.size(), 0u);
  // In the array form of a tagged record the first element is the tag and the rest are the members
  // of that variant, here the single list of cookies.
  k = read(R"({"auth":["cookies",[["sid","1"]]]})");
  EXPECT_EQ(std::get<CookieAuth>(*k.auth).cookies, (std::vector<StringPair>{{"sid", "1"}}));
}

TEST(CrawlConfigJson, ReadingErrors) {
  // One value more than the record has members; the array form may be short but not long.
  std::string fifty_one = std::string(kFifty) + ",1]";
  // There are 23 thresholds, so the 24th value is one too many. The 18th is written as 1.0 because
  // it stands in the place of near_duplicate_similarity, the one float among them.
  std::string thresholds24 = R"({"thresholds":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1.0,1,1,1,1,1,1]})";
  // Unknown keys are ignored but their values still have to be valid JSON, as the three zz and x
  // cases show. Integer members refuse any number written as a float, even a whole one: 7e1 is
  // reported as 70.0. In the array form of auth the reported length leaves out the tag, so
  // ["http","u"] has length 1. A pair with a third element is reported as trailing characters in
  // headers but as a length inside auth.
  ErrorCase cases[] = {
      {R"({"threads":4,"threads":4})", "duplicate field `threads`"},
      {"{\"zz\":\"\xff\"}", "invalid unicode code point"},
      {R"({"zz":1e400})", "number out of range"},
      {R"({"mode":"List"})", "unknown variant `List`, expected `site` or `list`"},
      {R"({"mode":{"list":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"robots":"Respect"})",
       "unknown variant `Respect`, expected one of `respect`, `ignore`, `ignore_but_report`"},
      {R"({"cookies":"keep"})", "unknown variant `keep`, expected one of `session`, `persistent`, `none`"},
      {R"({"render":"js"})", "unknown variant `js`, expected `text_only` or `java_script`"},
      {R"({"performance_profile":"tablet"})", "unknown variant `tablet`, expected `desktop` or `mobile`"},
      {R"({"robots":{"respect":null,"ignore":null}})", "expected value"},
      {R"({"robots":{}})", "expected value"},
      {R"({"robots":{1:null}})", "key must be a string"},
      {R"({"robots":{"respect" null}})", "expected `:`"},
      {R"({"robots":{"respect":0}})", "invalid type: integer `0`, expected unit"},
      {R"({"robots":[]})", "expected value"},
      {R"({"max_urls":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"max_urls":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"max_depth":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"threads":"4"})", "invalid type: string \"4\", expected usize"},
      {R"({"url_rewrite":null})", "invalid type: null, expected struct UrlRewrite"},
      {R"({"thresholds":null})", "invalid type: null, expected struct Thresholds"},
      {R"({"thresholds":"x"})", "invalid type: string \"x\", expected struct Thresholds"},
      {R"({"headers":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"headers":[["a","b","c"]]})", "trailing characters"},
      {R"({"headers":{}})", "invalid type: map, expected a sequence"},
      {R"({"headers":["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"("site")", "invalid type: string \"site\", expected struct CrawlConfig"},
      {"null", "invalid type: null, expected struct CrawlConfig"},
      {"{} x", "trailing characters"},
      {fifty_one.c_str(), "trailing characters"},
      // Thresholds
      {R"({"thresholds":{"title_max_chars":1,"title_max_chars":1}})", "duplicate field `title_max_chars`"},
      {R"({"thresholds":{"title_max_px":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"thresholds":{"title_max_chars":70.0}})", "invalid type: floating point `70.0`, expected usize"},
      {R"({"thresholds":{"title_max_chars":7e1}})", "invalid type: floating point `70.0`, expected usize"},
      {R"({"thresholds":{"high_crawl_depth":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"thresholds":{"image_max_bytes":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"thresholds":{"low_content_words":null}})", "invalid type: null, expected usize"},
      {R"({"thresholds":{"x":"unterminated}})", "EOF while parsing a string"},
      {thresholds24.c_str(), "trailing characters"},
      // URL rewriting and the user's rules
      {R"({"url_rewrite":{"regex_replace":[["a"]]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"url_rewrite":{"regex_replace":[["a","b","c"]]}})", "trailing characters"},
      {R"({"url_rewrite":{"lowercase":true,"lowercase":true}})", "duplicate field `lowercase`"},
      {R"({"custom_searches":null})", "invalid type: null, expected a sequence"},
      {R"({"custom_searches":[{"name":"a","pattern":"b","is_regex":true}]})", "missing field `must_contain`"},
      {R"({"custom_searches":[{"name":"a","pattern":"b","must_contain":true}]})", "missing field `is_regex`"},
      {R"({"custom_searches":[["a","b",true]]})", "invalid length 3, expected struct CustomSearch with 4 elements"},
      {R"({"custom_searches":[5]})", "invalid type: integer `5`, expected struct CustomSearch"},
      {R"({"custom_extractors":[{"name":"e","kind":"css_path","expr":"h1"}]})",
       "invalid type: string \"css_path\", expected internally tagged enum ExtractorKind"},
      {R"({"custom_extractors":[{"name":"e","kind":{"kind":"css_path"}}]})", "missing field `expr`"},
      {R"({"custom_extractors":[["e",{"kind":"regex"}]]})",
       "invalid length 2, expected struct CustomExtractor with 4 elements"},
      {R"({"custom_extractors":[{"name":"e","kind":{"kind":"xpath"},"expr":"a"}]})",
       "unknown variant `xpath`, expected one of `x_path`, `css_path`, `regex`"},
      {R"({"custom_extractors":[{"name":"e","kind":{"kind":"regex","kind":"regex"},"expr":"a"}]})",
       "duplicate field `kind`"},
      {R"({"custom_extractors":[{"name":"e","kind":{},"expr":"a"}]})", "missing field `kind`"},
      {R"({"custom_extractors":[{"name":"e","kind":["regex","x"],"expr":"a"}]})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"custom_scripts":[{"name":"s"}]})", "missing field `code`"},
      // Authentication
      {R"({"auth":{"type":"http","username":"u"}})", "missing field `password`"},
      {R"({"auth":{"type":"http"}})", "missing field `username`"},
      {R"({"auth":{"type":"HTTP","username":"u","password":"p"}})",
       "unknown variant `HTTP`, expected `http` or `cookies`"},
      {R"({"auth":{"username":"u"}})", "missing field `type`"},
      {R"({"auth":{"type":"cookies"}})", "missing field `cookies`"},
      {R"({"auth":{"type":"cookies","cookies":[["a"]]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"auth":{"type":"cookies","cookies":[["a","b","c"]]}})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"auth":{"type":"cookies","cookies":{}}})", "invalid type: map, expected a sequence"},
      {R"({"auth":{"type":"http","username":1,"password":"p"}})", "invalid type: integer `1`, expected a string"},
      {R"({"auth":"http"})", "invalid type: string \"http\", expected internally tagged enum AuthConfig"},
      {R"({"auth":[]})", "missing field `type`"},
      {R"({"auth":["http","u"]})", "invalid length 1, expected struct variant AuthConfig::Http with 2 elements"},
      {R"({"auth":["http","u","p","x"]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"auth":["cookies"]})", "invalid length 0, expected struct variant AuthConfig::Cookies with 1 element"},
      {R"({"auth":["cookies",[],[]]})", "invalid length 2, expected 1 element in sequence"},
  };
  // The input is streamed so that a failing row of the table can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(text_error<CrawlConfig>(c.text), c.want) << c.text;
}

TEST(StartUrls, CopiesShareOneListUntilOneChanges) {
  CrawlConfig a;
  a.start_urls = {"https://a.test/", "https://b.test/"};
  CrawlConfig b = a;
  // Equal data pointers show that the copy took no storage of its own; it shares the list of the
  // original.
  EXPECT_EQ(b.start_urls.data(), a.start_urls.data());
  b.start_urls.push_back("https://c.test/");
  // The first change through b gives b its own list. Without that step the new address would also
  // turn up in a.
  EXPECT_NE(b.start_urls.data(), a.start_urls.data());
  EXPECT_EQ(a.start_urls, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  EXPECT_EQ(b.start_urls.size(), 3u);
  EXPECT_FALSE(a == b);
  // edit gives access to the underlying list for changes the wrapper does not offer itself.
  // Removing the third address makes the contents equal again, and equality goes by contents,
  // since the two lists have had separate storage from the push_back on.
  b.start_urls.edit().pop_back();
  EXPECT_TRUE(a == b);
  // Emptying b must leave the two addresses of a alone.
  b.start_urls.clear();
  EXPECT_TRUE(b.start_urls.empty());
  EXPECT_EQ(a.start_urls.size(), 2u);
}
