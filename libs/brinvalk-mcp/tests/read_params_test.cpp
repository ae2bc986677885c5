#include <gtest/gtest.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

json::Value args(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

template <class T>
std::string error_of(std::string_view text) {
  auto v = args(text);
  auto r = read_tool_params<T>(&v);
  return r ? std::string("ok") : r.error();
}

}  // namespace

TEST(ReadParams, ErrorTexts) {
  const std::string p(kToolParamsPrefix);
  struct Case {
    std::string got, want;
  } cases[] = {
      {error_of<StartCrawlParams>(R"({"max_depth":-1})"), p + "invalid value: integer `-1`, expected u32"},
      {error_of<StartCrawlParams>(R"({"max_depth":4294967296})"), p + "invalid value: integer `4294967296`, expected u32"},
      {error_of<StartCrawlParams>(R"({"max_depth":4294967295})"), "ok"},
      {error_of<MirrorJobParams>(R"({"job_id":"j","wait_seconds":2.5})"), p + "invalid type: floating point `2.5`, expected u64"},
      {error_of<StartCrawlParams>(R"({"max_urls":1e3})"), p + "invalid type: floating point `1000.0`, expected u64"},
      {error_of<StartCrawlParams>(R"({"threads":-1})"), p + "invalid value: integer `-1`, expected usize"},
      {error_of<StartCrawlParams>(R"({"mode":"Site"})"), p + "unknown variant `Site`, expected `site` or `list`"},
      {error_of<StartCrawlParams>(R"({"mode":{}})"), p + "invalid value: map, expected map with a single key"},
      {error_of<StartCrawlParams>(R"({"mode":["site"]})"), p + "invalid type: sequence, expected string or map"},
      {error_of<StartCrawlParams>(R"({"mode":{"list":null},"robots":{"ignore":null}})"), "ok"},
      {error_of<StartCrawlParams>(R"({"urls":"https://a/"})"), p + "invalid type: string \"https://a/\", expected a sequence"},
      {error_of<StartCrawlParams>(R"({"urls":["a",7]})"), p + "invalid type: integer `7`, expected a string"},
      {error_of<StartCrawlParams>(R"({"overrides":[]})"), p + "invalid type: sequence, expected a map"},
      {error_of<StartCrawlParams>(R"({"url":null,"threads":null,"Mode":5})"), "ok"},
      {error_of<ExportParams>(R"({"crawl_id":"c","tab":"url","format":{"ndjson":true}})"), p + "invalid type: boolean `true`, expected unit"},
      {error_of<ExportParams>(R"({"crawl_id":"c","tab":"url","format":{"pdf":1}})"),
       p + "unknown variant `pdf`, expected one of `csv`, `xlsx`, `json`, `ndjson`, `xml`"},
      // A word, or an object of one key: the URL of the kinds that carry one, null for the others.
      {error_of<BulkExportParams>(R"({"which":5})"), p + "invalid type: integer `5`, expected string or map"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":{"inlinks_of":"https://a/"}})"), "ok"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":{"cookies":null}})"), "ok"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":{"cookies":1}})"),
       p + "invalid type: integer `1`, expected unit"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":{"inlinks_of":null}})"),
       p + "invalid type: null, expected a string"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":{"cookies":null,"findings":null}})"),
       p + "invalid value: map, expected map with a single key"},
      {error_of<ReportParams>(R"({"crawl_id":"c","report":{"crawl_path":"https://a/"}})"), "ok"},
      {error_of<ReportParams>(R"({"crawl_id":"c","report":{"summary":null}})"),
       p + "unknown variant `summary`, expected one of `crawl_summary`, `redirect_map`, `redirect_hops`, "
           "`redirect_canonical_paths`, `redirects_ending_in_errors`, `canonical_hops`, "
           "`canonicals_to_non_indexable`, `hreflang_every_tag`, `hreflang_broken_targets`, "
           "`hreflang_targets_not_linked`, `hreflang_missing_return_tags`, `hreflang_return_language_mismatch`, "
           "`hreflang_return_non_canonical`, `hreflang_return_noindex`, `hreflang_invalid_codes`, "
           "`hreflang_duplicate_language`, `hreflang_no_self_tag`, `hreflang_non_canonical_page`, "
           "`hreflang_no_x_default`, `mixed_content`, `snippet_lengths`, `orphan_pages`, `structured_data`, "
           "`browser_console`, `response_header_inventory`, `cookie_inventory`, `crawl_path`"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c"})"), p + "missing field `which`"},
      {error_of<CrawlIdParams>(R"({"crawl_id":null})"), p + "invalid type: null, expected a string"},
      {error_of<CrawlIdParams>(R"({"Crawl_Id":"x","crawlId":5})"), p + "missing field `crawl_id`"},
      {error_of<DeleteCrawlParams>(R"({"confirm":null})"), p + "invalid type: null, expected a boolean"},
      {error_of<MirrorSiteParams>(R"({"wait":"2"})"), p + "invalid type: string \"2\", expected f64"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[["a"]]]]})"),
       p + "invalid length 1, expected struct ReasonParam with 2 elements"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[5]]]})"),
       p + "invalid type: integer `5`, expected struct ReasonParam"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[],1]]})"),
       p + "invalid length 3, expected fewer elements in array"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",null]]})"),
       p + "invalid type: null, expected a sequence"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","missing":null})"),
       p + "invalid type: null, expected a sequence"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":[["k","v"]]})"),
       p + "invalid length 2, expected struct CardPropertyParam with 3 elements"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[[]]})"),
       p + "invalid length 0, expected struct ScenarioParam with 3 elements"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[["n","need",3]]})"),
       p + "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ReadParams, PositionalAndKeyedFormsGiveTheSameRecord) {
  auto v = args(R"({"crawl_id":"c","scenario_id":"s","run_label":"r",
                    "products":[["u1"], {"url":"u2","reasons":[["t","q"],{"text":"t2","quote":"q2"}]}]})");
  auto r = read_tool_params<SubmitRecommendationParams>(&v);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->products.size(), 2u);
  EXPECT_TRUE(r->products[0].reasons.empty());
  ASSERT_EQ(r->products[1].reasons.size(), 2u);
  EXPECT_EQ(r->products[1].reasons[0].quote, "q");
  EXPECT_EQ(r->products[1].reasons[1].text, "t2");
  EXPECT_TRUE(r->missing.empty());
  EXPECT_FALSE(r->no_fit);

  auto s = args(R"({"crawl_id":"c","scenarios":[["n","need"],["n","need",null],["n","need",""]]})");
  auto sc = read_tool_params<ProposeScenariosParams>(&s);
  ASSERT_TRUE(sc) << sc.error();
  EXPECT_FALSE(sc->scenarios[0].scope);
  EXPECT_FALSE(sc->scenarios[1].scope);
  EXPECT_EQ(sc->scenarios[2].scope, std::optional<std::string>(""));
}

TEST(ReadParams, AbsentArgumentsReadAsEmptyAndPromptPrefixes) {
  auto absent = read_tool_params<CrawlIdParams>(nullptr);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "failed to deserialize parameters: missing field `crawl_id`");
  EXPECT_TRUE(read_tool_params<StartCrawlParams>(nullptr));

  auto missing = read_prompt_args<CrawlArg>(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Missing required parameters: missing field `crawl_id`");
  auto bad = args(R"({"crawl_id":1})");
  EXPECT_EQ(read_prompt_args<CrawlArg>(&bad).error(),
            "Failed to parse parameters: invalid type: integer `1`, expected a string");
}

TEST(ReadParams, ValuesKeepTheirKinds) {
  auto v = args(R"({"wait":2,"level":0,"quota":18446744073709551615,"options":{"b":[1],"a":null},"urls":[]})");
  auto r = read_tool_params<MirrorSiteParams>(&v);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->wait, 2.0);
  EXPECT_EQ(r->quota, 18446744073709551615ull);
  ASSERT_TRUE(r->options);
  ASSERT_EQ(r->options->size(), 2u);
  EXPECT_EQ((*r->options)[0].first, "b");
  ASSERT_TRUE(r->urls);
  EXPECT_TRUE(r->urls->empty());
}

TEST(ConfigOverrides, MergeByFieldName) {
  const brinvalk::core::CrawlConfig base;
  auto obj = [](std::string_view text) {
    auto v = json::from_text<JsonObject>(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonObject{};
  };

  auto unknown = apply_config_overrides("CrawlConfig", base, obj(R"({"thread":8,"crawl_subdomains":true,"Max_urls":1})"));
  ASSERT_FALSE(unknown);
  auto form = json::to_value(base);
  ASSERT_TRUE(form);
  std::vector<std::string> keys;
  for (const auto& [k, v] : form->as_object()) keys.push_back(k);
  ASSERT_EQ(keys.size(), 50u);
  std::sort(keys.begin(), keys.end());
  std::string want = "unknown CrawlConfig field(s): thread, Max_urls. Valid fields: ";
  for (std::size_t i = 0; i < keys.size(); ++i) want += (i ? ", " : "") + keys[i];
  EXPECT_EQ(unknown.error(), want);

  auto typed = apply_config_overrides("CrawlConfig", base, obj(R"({"threads":"8"})"));
  ASSERT_FALSE(typed);
  EXPECT_TRUE(typed.error().starts_with("invalid CrawlConfig value: invalid type: string \"8\"")) << typed.error();

  auto pair = apply_config_overrides("CrawlConfig", base, obj(R"({"headers":[["a","b","c"]]})"));
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error(), "invalid CrawlConfig value: invalid length 3, expected fewer elements in array");

  auto ok = apply_config_overrides("CrawlConfig", base, obj(R"({"threads":8,"include":[]})"));
  ASSERT_TRUE(ok) << ok.error();
  auto expect = base;
  expect.threads = 8;
  EXPECT_EQ(*ok, expect);
  auto same = apply_config_overrides("CrawlConfig", base, JsonObject{});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, base);

  // A nested record given in part takes its own defaults for the rest.
  auto changed = base;
  changed.thresholds.title_min_chars = 1;
  auto nested = apply_config_overrides("CrawlConfig", changed, obj(R"({"thresholds":{"title_max_chars":70}})"));
  ASSERT_TRUE(nested) << nested.error();
  brinvalk::core::Thresholds defaults;
  defaults.title_max_chars = 70;
  EXPECT_EQ(nested->thresholds, defaults);
}
