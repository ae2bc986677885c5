/*
 * Pins how the JSON arguments of tools and prompts become typed records, and the exact wording of
 * each refusal tested. Table cases run JSON text through args and read_tool_params inside
 * error_of, which boils the result down to "ok" or the error; other tests look into the record
 * itself. Configuration patches take another road: apply_config_overrides first refuses unknown
 * top-level names, then applies the patch to a base and reports wrong values in the same wording.
 * Unknown keys of a tool record are ignored instead, so a misspelt optional argument passes
 * silently while a misspelt required one shows up as missing.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

// Turns the JSON text of a case into a value. Text that does not parse marks the test as failed
// but does not stop it: a default value is returned so that the remaining cases still run. A
// strange error from such a case is then a consequence of the bad text, not of the reader.
json::Value args(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Reduces a read to one string that a table can compare. "ok" says that the record was read, not
// what it holds, so a default applied wrongly would pass here; the tests that open the record
// cover that.
template <class T>
std::string error_of(std::string_view text) {
  auto v = args(text);
  // Arguments go in by pointer because a request may carry none, which callers express as nullptr.
  // The parsed value therefore needs a name and has to live until the read is done.
  auto r = read_tool_params<T>(&v);
  return r ? std::string("ok") : r.error();
}

}  // namespace

// Wrong input falls into two groups of wording. "invalid type" means the JSON kind does not fit,
// "invalid value" that the kind fits but the value does not: -1 is an integer, yet no u32. The
// largest u32 is 2^32 - 1 = 4294967295, which passes, and 4294967296 is refused. A number written
// with a fraction or an exponent counts as floating point even when it is whole, so 1e3 is quoted
// as `1000.0` and refused for a u64.
TEST(ReadParams, ErrorTexts) {
  // Null means "not given" for an optional field such as url or threads, but it is a value of the
  // wrong kind for the others: {"crawl_id":null} is reported as a unit value, not as a missing
  // field. The same goes for fields that may be left out yet have a plain default, such as
  // confirm.
  const std::string p(kToolParamsPrefix);
  // Records inside lists may be written as arrays, with the fields by position. Too few elements
  // name the record and its full length, as ["a"] does for ReasonParam with 2 elements; too many
  // give "expected fewer elements in array". The full length is quoted even where trailing fields
  // may be left out: a ScenarioParam takes two elements, but an empty array is told to expect 3.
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
       p + "invalid type: unit value, expected a string"},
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
      {error_of<CrawlIdParams>(R"({"crawl_id":null})"), p + "invalid type: unit value, expected a string"},
      {error_of<CrawlIdParams>(R"({"Crawl_Id":"x","crawlId":5})"), p + "missing field `crawl_id`"},
      {error_of<DeleteCrawlParams>(R"({"confirm":null})"), p + "invalid type: unit value, expected a boolean"},
      {error_of<MirrorSiteParams>(R"({"wait":"2"})"), p + "invalid type: string \"2\", expected f64"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[["a"]]]]})"),
       p + "invalid length 1, expected struct ReasonParam with 2 elements"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[5]]]})"),
       p + "invalid type: integer `5`, expected struct ReasonParam"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[],1]]})"),
       p + "invalid length 3, expected fewer elements in array"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",null]]})"),
       p + "invalid type: unit value, expected a sequence"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","missing":null})"),
       p + "invalid type: unit value, expected a sequence"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":[["k","v"]]})"),
       p + "invalid length 2, expected struct CardPropertyParam with 3 elements"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[[]]})"),
       p + "invalid length 0, expected struct ScenarioParam with 3 elements"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[["n","need",3]]})"),
       p + "invalid type: integer `3`, expected a string"},
  };
  // A failed comparison does not end the loop, so one changed wording shows up in every row it
  // touches.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A nested record gives the same fields whether written as an object or as an array, and the two
// forms may be mixed within one list. The order of the fields in a record is therefore part of
// what callers depend on: swapping text and quote would silently exchange them in every positional
// call.
TEST(ReadParams, PositionalAndKeyedFormsGiveTheSameRecord) {
  // The first product stops after its URL, and its reasons read as an empty list. The second holds
  // one positional and one keyed reason, so ["t","q"] has to give text "t" and quote "q".
  auto v = args(R"({"crawl_id":"c","scenario_id":"s","run_label":"r",
                    "products":[["u1"], {"url":"u2","reasons":[["t","q"],{"text":"t2","quote":"q2"}]}]})");
  auto r = read_tool_params<SubmitRecommendationParams>(&v);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->products.size(), 2u);
  EXPECT_TRUE(r->products[0].reasons.empty());
  ASSERT_EQ(r->products[1].reasons.size(), 2u);
  EXPECT_EQ(r->products[1].reasons[0].quote, "q");
  EXPECT_EQ(r->products[1].reasons[1].text, "t2");
  // Lists and flags left out take their defaults here, an empty list and false. Writing null for
  // missing, products or no_fit is refused, as the tables show, so leaving a field out and giving
  // null are not interchangeable.
  EXPECT_TRUE(r->missing.empty());
  EXPECT_FALSE(r->no_fit);

  // Three ways to give no useful scope: left out, null and an empty string. The first two leave
  // the optional unset, the last one sets it to "". Code that treats an empty scope as none has to
  // do so itself, after the read.
  auto s = args(R"({"crawl_id":"c","scenarios":[["n","need"],["n","need",null],["n","need",""]]})");
  auto sc = read_tool_params<ProposeScenariosParams>(&s);
  ASSERT_TRUE(sc) << sc.error();
  EXPECT_FALSE(sc->scenarios[0].scope);
  EXPECT_FALSE(sc->scenarios[1].scope);
  EXPECT_EQ(sc->scenarios[2].scope, std::optional<std::string>(""));
}

TEST(ReadParams, AbsentArgumentsReadAsEmptyAndPromptPrefixes) {
  // A null pointer reads like an empty object. A record with a required field then fails on that
  // field, while StartCrawlParams, where nothing is required at this stage, is read successfully.
  auto absent = read_tool_params<CrawlIdParams>(nullptr);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "failed to deserialize parameters: missing field `crawl_id`");
  EXPECT_TRUE(read_tool_params<StartCrawlParams>(nullptr));
  // The arguments are an object: an array is not read by position.
  auto listed = args(R"(["20260101-000000-example.com", 5])");
  // Arrays stand for records inside lists but not at the top level, so the second element, 5, is
  // never looked at. The error carries the name of the record type, which makes renaming such a
  // type a change of the text that clients see.
  EXPECT_EQ(read_tool_params<CrawlStatusParams>(&listed).error(),
            "failed to deserialize parameters: invalid type: sequence, expected struct CrawlStatusParams");
  auto text = args(R"("x")");
  EXPECT_EQ(read_tool_params<ListCrawlsParams>(&text).error(),
            "failed to deserialize parameters: invalid type: string \"x\", expected struct ListCrawlsParams");

  auto missing = read_prompt_args<CrawlArg>(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Missing required parameters: missing field `crawl_id`");
  // A value of the wrong kind is described after the prefix exactly as for tools; the prompt
  // reader differs in the prefix.
  auto bad = args(R"({"crawl_id":1})");
  EXPECT_EQ(read_prompt_args<CrawlArg>(&bad).error(),
            "Failed to parse parameters: invalid type: integer `1`, expected a string");
  auto listed_args = args(R"(["c"])");
  EXPECT_EQ(read_prompt_args<CrawlArg>(&listed_args).error(),
            "Failed to parse parameters: invalid type: sequence, expected struct CrawlArg");
}

TEST(ReadParams, ValuesKeepTheirKinds) {
  // The quota is 2^64 - 1, the largest u64. A double cannot hold it and would round it up to 2^64,
  // so this value shows that integers are not passed through floating point on the way.
  auto v = args(R"({"wait":2,"level":0,"quota":18446744073709551615,"options":{"b":[1],"a":null},"urls":[]})");
  auto r = read_tool_params<MirrorSiteParams>(&v);
  ASSERT_TRUE(r) << r.error();
  // An integer is accepted where an f64 is wanted, so 2 becomes 2.0. The reverse does not hold:
  // 2.0 is refused for a u64.
  EXPECT_EQ(r->wait, 2.0);
  EXPECT_EQ(r->quota, 18446744073709551615ull);
  ASSERT_TRUE(r->options);
  // The free-form options keep their null entry and the order of the text, "b" before "a".
  // Dropping the null here would hide it from whatever checks the options later.
  ASSERT_EQ(r->options->size(), 2u);
  EXPECT_EQ((*r->options)[0].first, "b");
  // An empty list is given, not absent: the optional is set and its content is empty.
  ASSERT_TRUE(r->urls);
  EXPECT_TRUE(r->urls->empty());
}

// A text met where a number belongs is quoted with every character that does
// not show as itself escaped, so an invisible one in a pasted id can be seen.
TEST(ReadParams, QuotedTextShowsCharactersThatCannotBePrinted) {
  // The texts are sent as wait_seconds, a u64, because a refusal is what makes the reader quote a
  // string. Everything between this start and the end below is the quoted text, so a row compares
  // its escaping and nothing else.
  const std::string p = std::string(kToolParamsPrefix) + "invalid type: string \"";
  const std::string end = "\", expected u64";
  struct Case {
    std::string_view json_text, shown;
  } cases[] = {
      {R"(a\"b\\c)", R"(a\"b\\c)"},
      {R"(\u0000\t\n\r)", R"(\0\t\n\r)"},
      {R"(a\u0001\u007f\u0085b)", R"(a\u{1}\u{7f}\u{85}b)"},
      {R"(id\u200b)", R"(id\u{200b})"},            // zero-width space
      {R"(\ufeffid)", R"(\u{feff}id)"},            // byte order mark
      {R"(a\u00adb)", R"(a\u{ad}b)"},              // soft hyphen
      {R"(a\u00a0b\u3000c)", R"(a\u{a0}b\u{3000}c)"},  // spaces other than the plain one
      {R"(a\u2028b\u2029c)", R"(a\u{2028}b\u{2029}c)"},
      {R"(\ue000\u0378)", R"(\u{e000}\u{378})"},     // private use, unassigned
      {R"(a b é😀 ж)", R"(a b é😀 ж)"},
  };
  for (const auto& c : cases) {
    // The row is pasted between the quotes as it stands, so a new row has to be valid inside a
    // JSON string; otherwise args fails before any quoting is tested.
    std::string text = R"({"crawl_id":"c","wait_seconds":")" + std::string(c.json_text) + "\"}";
    EXPECT_EQ(error_of<CrawlStatusParams>(text), p + std::string(c.shown) + end) << c.json_text;
  }
}
TEST(ConfigOverrides, MergeByFieldName) {
  // The base that patches are laid over. It stays const, and apply_config_overrides returns a
  // changed copy in its result, so the cases below do not influence one another.
  const brinvalk::core::CrawlConfig base;
  // Parses a patch. On a parse failure it returns an empty patch, which changes nothing and would
  // be accepted, so the expectation inside is what makes the test fail.
  auto obj = [](std::string_view text) {
    auto v = json::from_text<JsonObject>(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonObject{};
  };

  // Names are matched exactly, with case: "Max_urls" is unknown. The message lists the unknown
  // names in the order of the patch and leaves out crawl_subdomains, which exists. All unknown
  // names are collected, so a caller can correct them in one go.
  auto unknown = apply_config_overrides("CrawlConfig", base, obj(R"({"thread":8,"crawl_subdomains":true,"Max_urls":1})"));
  ASSERT_FALSE(unknown);
  // The expected list of names is taken from the JSON form of the configuration rather than
  // written out, so it follows the fields as that form spells them.
  auto form = json::to_value(base);
  ASSERT_TRUE(form);
  std::vector<std::string> keys;
  for (const auto& [k, v] : form->as_object()) keys.push_back(k);
  // This count is written by hand. Adding a field to the JSON form of CrawlConfig, or removing
  // one, fails here until the number is changed with it.
  ASSERT_EQ(keys.size(), 50u);
  // The message lists the valid names sorted, while the JSON form has an order of its own. The
  // sort compares bytes, which would put capitals before small letters.
  std::sort(keys.begin(), keys.end());
  std::string want = "unknown CrawlConfig field(s): thread, Max_urls. Valid fields: ";
  for (std::size_t i = 0; i < keys.size(); ++i) want += (i ? ", " : "") + keys[i];
  EXPECT_EQ(unknown.error(), want);

  auto typed = apply_config_overrides("CrawlConfig", base, obj(R"({"threads":"8"})"));
  ASSERT_FALSE(typed);
  // The comparison stops after the quoted value and leaves the rest of the sentence open.
  EXPECT_TRUE(typed.error().starts_with("invalid CrawlConfig value: invalid type: string \"8\"")) << typed.error();

  auto pair = apply_config_overrides("CrawlConfig", base, obj(R"({"headers":[["a","b","c"]]})"));
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error(), "invalid CrawlConfig value: invalid length 3, expected fewer elements in array");

  // A null where a value is needed is named as the other tool arguments name it.
  auto nulled = apply_config_overrides("CrawlConfig", base, obj(R"({"thresholds":null})"));
  ASSERT_FALSE(nulled);
  EXPECT_EQ(nulled.error(), "invalid CrawlConfig value: invalid type: unit value, expected struct Thresholds");
  // The error names the kind wanted by the inner field, usize, but not the field or the path to
  // it. A caller who patches several values has to find the one that was null.
  auto nested_null = apply_config_overrides("CrawlConfig", base, obj(R"({"thresholds":{"title_max_chars":null}})"));
  ASSERT_FALSE(nested_null);
  EXPECT_EQ(nested_null.error(), "invalid CrawlConfig value: invalid type: unit value, expected usize");

  // The empty include list equals the one the base already has, so the expected configuration
  // differs from the base in threads alone.
  auto ok = apply_config_overrides("CrawlConfig", base, obj(R"({"threads":8,"include":[]})"));
  ASSERT_TRUE(ok) << ok.error();
  auto expect = base;
  expect.threads = 8;
  EXPECT_EQ(*ok, expect);
  // A patch without fields is valid and yields a configuration equal to the base, so callers need
  // no special case for it.
  auto same = apply_config_overrides("CrawlConfig", base, JsonObject{});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, base);

  // A nested record given in part takes its own defaults for the rest.
  auto changed = base;
  // The base gets a title_min_chars of 1 and the patch sets title_max_chars to 70. In the result
  // title_min_chars is back at its default and not 1: the merge works on top-level fields, so
  // "thresholds" replaces the whole record of the base. A caller who wants to keep earlier
  // thresholds has to send them again.
  changed.thresholds.title_min_chars = 1;
  auto nested = apply_config_overrides("CrawlConfig", changed, obj(R"({"thresholds":{"title_max_chars":70}})"));
  ASSERT_TRUE(nested) << nested.error();
  brinvalk::core::Thresholds defaults;
  defaults.title_max_chars = 70;
  EXPECT_EQ(nested->thresholds, defaults);
}

// Presence rules, number kinds, nested lists and positional records, record by record.
TEST(ReadParams, EdgeCasesOfEveryRecord) {
  // The order of complaints is fixed. Keys are read as they stand in the text, and the first bad
  // one ends the read: {"max_depth":-1,"url":5} names the -1. Missing fields come last, so
  // {"wait_seconds":-1} names the integer although crawl_id is absent. If several are missing, the
  // first of the record is named: an empty CompareParams asks for old_crawl_id, and once that is
  // given, for new_crawl_id. When a key is given twice the later one counts: 5 then "a" is fine,
  // "a" then 5 is not.
  const std::string p(kToolParamsPrefix);
  // The reader judges kinds, not sense. 500 threads, a wait of 300 seconds, a tab called "nosuch",
  // an availability of "soon" and a profile whose threads is "x" are all "ok" here. A tool that
  // needs limits or known names has to check them after the read. Keys are not trimmed or folded
  // either: " crawl_id" and "crawl-id" are just unknown keys, and whatever they hold is skipped,
  // however deeply nested.
  struct Case {
    // Enumerated fields take a word or an object with a single key. The number of keys is judged
    // first, so {"site":null,"list":null} is a bad map although both names are known. Then the
    // name is looked up, with case, and then the value behind it: {"pdf":1} fails on the name,
    // {"list":0} on the value, which has to be null for a plain word. With two names the message
    // says "`xml` or `image`", with more it says "one of".
    std::string got, want;
  } cases[] = {
      {error_of<CrawlIdParams>(R"({"crawl_id":5,"crawl_id":"a"})"), "ok"},
      {error_of<CrawlIdParams>(R"({"crawl_id":"a","crawl_id":5})"), p + "invalid type: integer `5`, expected a string"},
      {error_of<CrawlIdParams>(R"({"crawl_id":true})"), p + "invalid type: boolean `true`, expected a string"},
      {error_of<CrawlIdParams>(R"({" crawl_id":"a","crawl-id":"b","0":1,"":2})"), p + "missing field `crawl_id`"},
      {error_of<CrawlIdParams>(R"({"crawl_id":"a","x":[{"a":[[{}]]}]})"), "ok"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":3.0})"), p + "invalid type: floating point `3.0`, expected u64"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":-1})"), p + "invalid value: integer `-1`, expected u64"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":300})"), "ok"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":"a\"b\\c\td\u0001\n\r"})"),
       p + "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\\n\\r\", expected u64"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":10.5e0})"), p + "invalid type: floating point `10.5`, expected u64"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":[]})"), p + "invalid type: sequence, expected u64"},
      {error_of<CrawlStatusParams>(R"({"crawl_id":"c","wait_seconds":{}})"), p + "invalid type: map, expected u64"},
      {error_of<CrawlStatusParams>(R"({"wait_seconds":-1})"), p + "invalid value: integer `-1`, expected u64"},
      {error_of<StartCrawlParams>(R"({"max_depth":-1,"url":5})"), p + "invalid value: integer `-1`, expected u32"},
      {error_of<StartCrawlParams>(R"({"mode":{"list":0}})"), p + "invalid type: integer `0`, expected unit"},
      {error_of<StartCrawlParams>(R"({"mode":{"list":{}}})"), p + "invalid type: map, expected unit"},
      {error_of<StartCrawlParams>(R"({"mode":{"list":[]}})"), p + "invalid type: sequence, expected unit"},
      {error_of<StartCrawlParams>(R"({"mode":{"site":null,"list":null}})"), p + "invalid value: map, expected map with a single key"},
      {error_of<StartCrawlParams>(R"({"mode":true})"), p + "invalid type: boolean `true`, expected string or map"},
      {error_of<StartCrawlParams>(R"({"mode":3})"), p + "invalid type: integer `3`, expected string or map"},
      {error_of<StartCrawlParams>(R"({"mode":"SITE"})"), p + "unknown variant `SITE`, expected `site` or `list`"},
      {error_of<StartCrawlParams>(R"({"robots":"x"})"), p + "unknown variant `x`, expected one of `respect`, `ignore`, `ignore_but_report`"},
      {error_of<StartCrawlParams>(R"({"threads":500,"max_urls":10000})"), "ok"},
      {error_of<StartCrawlParams>(R"({"max_urls":10.0})"), p + "invalid type: floating point `10.0`, expected u64"},
      {error_of<StartCrawlParams>(R"({"max_urls":1e4})"), p + "invalid type: floating point `10000.0`, expected u64"},
      {error_of<StartCrawlParams>(R"({"render_js":"true"})"), p + "invalid type: string \"true\", expected a boolean"},
      {error_of<ExportParams>(R"({"crawl_id":"c","format":{"pdf":null}})"), p + "unknown variant `pdf`, expected one of `csv`, `xlsx`, `json`, `ndjson`, `xml`"},
      {error_of<ExportParams>(R"({"crawl_id":"c","tabs":5})"), p + "missing field `tab`"},
      {error_of<ExportParams>(R"({"crawl_id":"c","tab":"nosuch","format":null})"), "ok"},
      {error_of<ExportParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<NgramsParams>(R"({"crawl_id":"c","min_n":2.0})"), p + "invalid type: floating point `2.0`, expected usize"},
      {error_of<NgramsParams>(R"({"crawl_id":"c","min_n":-1})"), p + "invalid value: integer `-1`, expected usize"},
      {error_of<NgramsParams>(R"({"crawl_id":"c","source":"body"})"), p + "unknown variant `body`, expected one of `text`, `headings`, `anchors`"},
      {error_of<NgramsParams>(R"({"crawl_id":"c","skip_stopwords":"false"})"), p + "invalid type: string \"false\", expected a boolean"},
      {error_of<NgramsParams>(R"({"crawl_id":"c","urls":null,"source":null,"max_n":10,"limit":1000})"), "ok"},
      {error_of<CompareParams>(R"({})"), p + "missing field `old_crawl_id`"},
      {error_of<CompareParams>(R"({"old_crawl_id":"a"})"), p + "missing field `new_crawl_id`"},
      {error_of<CompareParams>(R"({"old_crawl_id":"a","new_crawl_id":"a","limit":-1})"), p + "invalid value: integer `-1`, expected usize"},
      {error_of<SerpPreviewParams>(R"({})"), "ok"},
      {error_of<SerpPreviewParams>(R"({"description":5})"), p + "invalid type: integer `5`, expected a string"},
      {error_of<SetConfigParams>(R"({})"), p + "missing field `profile`"},
      {error_of<SetConfigParams>(R"({"profile":"p"})"), p + "missing field `config`"},
      {error_of<SetConfigParams>(R"({"profile":"p","config":null})"), p + "invalid type: unit value, expected a map"},
      {error_of<SetConfigParams>(R"({"profile":"p","config":[]})"), p + "invalid type: sequence, expected a map"},
      {error_of<SetConfigParams>(R"({"profile":"p","config":{},"replace":"x"})"), p + "invalid type: string \"x\", expected a boolean"},
      {error_of<SetConfigParams>(R"({"config":{},"profile":5})"), p + "invalid type: integer `5`, expected a string"},
      {error_of<SetConfigParams>(R"({"config":{"threads":"x"},"profile":"p","replace":null})"), "ok"},
      {error_of<GetConfigParams>(R"({})"), "ok"},
      {error_of<GetConfigParams>(R"({"defaults":1})"), p + "invalid type: integer `1`, expected a boolean"},
      {error_of<MirrorJobParams>(R"({})"), p + "missing field `job_id`"},
      {error_of<MirrorJobParams>(R"({"job_id":null})"), p + "invalid type: unit value, expected a string"},
      {error_of<MirrorJobParams>(R"({"job_id":5})"), p + "invalid type: integer `5`, expected a string"},
      {error_of<MirrorSiteParams>(R"({"level":4294967296})"), p + "invalid value: integer `4294967296`, expected u32"},
      {error_of<MirrorSiteParams>(R"({"concurrency":-2})"), p + "invalid value: integer `-2`, expected usize"},
      {error_of<MirrorSiteParams>(R"({"quota":-2})"), p + "invalid value: integer `-2`, expected u64"},
      {error_of<MirrorSiteParams>(R"({"options":null,"offline":null})"), "ok"},
      {error_of<ListCardsParams>(R"({"crawl_id":"c","limit":500,"filter":null,"zz":[{}]})"), "ok"},
      {error_of<ListCardsParams>(R"({"crawl_id":"c","limit":20.0})"), p + "invalid type: floating point `20.0`, expected u64"},
      {error_of<GetCardParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<GetCardParams>(R"({"crawl_id":"c"})"), p + "missing field `url`"},
      {error_of<GetCardParams>(R"({"crawl_id":"c","url":"u","text_offset":-1})"), p + "invalid value: integer `-1`, expected u64"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u"})"), p + "missing field `properties`"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":null})"), p + "invalid type: unit value, expected a sequence"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":[]})"), "ok"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":[{"key":"k","value":5,"quote":"q"}]})"), p + "invalid type: integer `5`, expected a string"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":[{"key":"k","value":"5"}]})"), p + "missing field `quote`"},
      {error_of<ProposeCardPropertiesParams>(R"({"crawl_id":"c","url":"u","properties":["k"]})"), p + "invalid type: string \"k\", expected struct CardPropertyParam"},
      {error_of<SearchCardsParams>(R"({"crawl_id":"c","min_price":"1"})"), p + "invalid type: string \"1\", expected f64"},
      {error_of<SearchCardsParams>(R"({"crawl_id":"c","min_price":10,"availability":"soon"})"), "ok"},
      {error_of<ListScenariosParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<SubmitRecommendationParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s"})"), p + "missing field `run_label`"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","no_fit":null})"), p + "invalid type: unit value, expected a boolean"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","no_fit":"true"})"), p + "invalid type: string \"true\", expected a boolean"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":null})"), p + "invalid type: unit value, expected a sequence"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[{}]})"), p + "missing field `url`"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[{"url":"u","reasons":[{"text":"t"}]}]})"), p + "missing field `quote`"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","missing":[1]})"), p + "invalid type: integer `1`, expected a string"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[[]]})"), p + "invalid length 0, expected struct RecommendationParam with 2 elements"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[["a","b","c"]]]]})"), p + "invalid length 3, expected fewer elements in array"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[[1,"b","c"]]]]})"), p + "invalid type: integer `1`, expected a string"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[["u",[[1]]]]})"), p + "invalid type: integer `1`, expected a string"},
      {error_of<SubmitRecommendationParams>(R"({"crawl_id":"c","scenario_id":"s","run_label":"r","products":[5]})"), p + "invalid type: integer `5`, expected struct RecommendationParam"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c"})"), p + "missing field `scenarios`"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[{"name":"n"}]})"), p + "missing field `need`"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[{"name":"n","need":"x","products":["u"],"scope":null}]})"), "ok"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[true]})"), p + "invalid type: boolean `true`, expected struct ScenarioParam"},
      {error_of<ProposeScenariosParams>(R"({"crawl_id":"c","scenarios":[["n","need","s","x"]]})"), p + "invalid length 4, expected fewer elements in array"},
      {error_of<ImportLogsParams>(R"({"crawl_id":"c"})"), p + "missing field `paths`"},
      {error_of<ImportLogsParams>(R"({"crawl_id":"c","paths":null})"), p + "invalid type: unit value, expected a sequence"},
      {error_of<ImportLogsParams>(R"({"crawl_id":"c","paths":[]})"), "ok"},
      {error_of<ImportLogsParams>(R"({"crawl_id":"c","paths":[],"format":"W3C"})"), p + "unknown variant `W3C`, expected one of `auto`, `combined`, `w3c`"},
      {error_of<ImportDataParams>(R"({"crawl_id":"c","path":"p","url_column":-1})"), p + "invalid value: integer `-1`, expected usize"},
      {error_of<ListIssuesParams>(R"({"crawl_id":"c","kind":"warning"})"), p + "unknown variant `warning`, expected one of `error`, `notice`, `improvement`"},
      {error_of<ListIssuesParams>(R"({"crawl_id":"c","min_impact":{"high":null},"tab":"zz"})"), "ok"},
      {error_of<ListFiltersParams>(R"({"crawl_id":null,"include_empty":"true"})"), p + "invalid type: string \"true\", expected a boolean"},
      {error_of<ResumeCrawlParams>(R"({"crawl_id":null,"path":null})"), "ok"},
      {error_of<UnacceptFindingParams>(R"({"crawl_id":"c"})"), p + "missing field `issue_id`"},
      {error_of<IssueUrlsParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<OpenCrawlParams>(R"({"crawl_id":"x"})"), p + "missing field `path`"},
      {error_of<ListCrawlsParams>(R"({"crawl_id":5,"limit":null})"), "ok"},
      {error_of<DeleteCrawlParams>(R"({})"), "ok"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","columns":"url"})"), p + "invalid type: string \"url\", expected a sequence"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","columns":null,"sort_desc":null})"), "ok"},
      {error_of<UrlDetailsParams>(R"({"crawl_id":"c","url":"u","link_sample":1.5})"), p + "invalid type: floating point `1.5`, expected u64"},
      {error_of<LinksParams>(R"({"crawl_id":"c"})"), p + "missing field `url`"},
      {error_of<AcceptFindingParams>(R"({"crawl_id":"c","issue_id":null})"), p + "invalid type: unit value, expected a string"},
      {error_of<SitemapParams>(R"({"crawl_id":"c","kind":"html"})"), p + "unknown variant `html`, expected `xml` or `image`"},
      {error_of<SitemapParams>(R"({"crawl_id":"c","include_patterns":null,"gzip":null,"include_images":1})"), p + "invalid type: integer `1`, expected a boolean"},
  };
  // Positional records are read from left to right, and the length is judged where the reading
  // gets to. So [1,"b","c"] as a reason fails on the integer and not on the extra element, and [1]
  // fails on the integer and not on being too short, while ["a","b","c"] fails on its length.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The lists and enumerations of a patch are read with the configuration itself.
TEST(ConfigOverrides, ListsAndEnumerationsInsidePatches) {
  // Patches are refused with the same sentences as tool arguments, behind a prefix that names the
  // configuration. The differences lie in types that only occur here, such as pairs and paths.
  const brinvalk::core::CrawlConfig base;
  auto obj = [](std::string_view text) {
    auto v = json::from_text<JsonObject>(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonObject{};
  };
  // Counterpart of error_of for patches: "ok" or the error text. It works on the shared base,
  // which stays unchanged between calls.
  auto err = [&](std::string_view text) {
    auto r = apply_config_overrides("CrawlConfig", base, obj(text));
    return r ? std::string("ok") : r.error();
  };
  const std::string p = "invalid CrawlConfig value: ";
  // A header is a pair and not a record, so the message speaks of a tuple of size 2 where a record
  // would be named. For the same reason the keyed form a record may take is refused below: an
  // object is simply a map.
  EXPECT_EQ(err(R"({"headers":[["a"]]})"), p + "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(err(R"({"headers":[[]]})"), p + "invalid length 0, expected a tuple of size 2");
  // This array is too long as well, but its first element is read first and ends the attempt.
  EXPECT_EQ(err(R"({"headers":[[1,"b","c"]]})"), p + "invalid type: integer `1`, expected a string");
  EXPECT_EQ(err(R"({"headers":[{"a":"b","c":"d"}]})"), p + "invalid type: map, expected a tuple of size 2");
  // One bad pair refuses the whole patch, even after a good one.
  EXPECT_EQ(err(R"({"headers":[["a","b"],["a",2]]})"), p + "invalid type: integer `2`, expected a string");
  EXPECT_EQ(err(R"({"custom_scripts":["x"]})"), p + "invalid type: string \"x\", expected struct CustomScript");
  EXPECT_EQ(err(R"({"custom_searches":[5]})"), p + "invalid type: integer `5`, expected struct CustomSearch");
  // Null clears what is optional and nothing else. The include list is not optional and has to be
  // emptied with [], while auth and max_depth in the next case accept null.
  EXPECT_EQ(err(R"({"include":null})"), p + "invalid type: unit value, expected a sequence");
  EXPECT_EQ(err(R"({"robots":{"ignore":null},"auth":null,"max_depth":null,"max_rps":2})"), "ok");
  // Words are spelled as the message lists them: "java_script" has an underscore, so the usual
  // spelling is unknown.
  EXPECT_EQ(err(R"({"render":"javascript"})"), p + "unknown variant `javascript`, expected `text_only` or `java_script`");
  // The wording shows that cookies is an enumeration and not a record: an empty object lacks its
  // single key, whereas an empty record would take defaults or name a missing field.
  EXPECT_EQ(err(R"({"cookies":{}})"), p + "invalid value: map, expected map with a single key");
  EXPECT_EQ(err(R"({"performance_profile":{"mobile":1}})"), p + "invalid type: integer `1`, expected unit");
  EXPECT_EQ(err(R"({"mode":7})"), p + "invalid type: integer `7`, expected string or map");
  // The pair rules hold at depth too, here for a list of pairs inside a nested record.
  EXPECT_EQ(err(R"({"url_rewrite":{"regex_replace":[["a"]]}})"), p + "invalid length 1, expected a tuple of size 2");
  // Nested configuration records can be given by position like those of the tools, so the order of
  // their fields matters as well.
  EXPECT_EQ(err(R"({"url_rewrite":[true,[],[],false]})"), "ok");
  // Unknown names are refused at the top level of a patch alone. Inside a nested record they are
  // ignored, so a misspelt threshold has no effect and gives no error.
  EXPECT_EQ(err(R"({"thresholds":{"zz":1}})"), "ok");

  // The same function serves the mirror options. Its first argument is the name that appears in
  // the messages, and the base decides which fields exist.
  const brinvalk::core::MirrorOptions mbase;
  auto merr = [&](std::string_view text) {
    auto r = apply_config_overrides("MirrorOptions", mbase, obj(text));
    return r ? std::string("ok") : r.error();
  };
  // Path fields have a wording of their own, "path string", where ordinary text fields expect "a
  // string".
  EXPECT_EQ(merr(R"({"directory_prefix":5})"), "invalid MirrorOptions value: invalid type: integer `5`, expected path string");
  EXPECT_EQ(merr(R"({"load_cookies":5})"), "invalid MirrorOptions value: invalid type: integer `5`, expected path string");
  EXPECT_EQ(merr(R"({"restrict_file_names":"dos"})"),
            "invalid MirrorOptions value: unknown variant `dos`, expected one of `auto`, `unix`, `windows`, `nocontrol`, "
            "`ascii`, `lowercase`, `uppercase`");
  EXPECT_EQ(merr(R"({"restrict_file_names":{"unix":null},"level":null,"wait":1})"), "ok");
  // cut_dirs exists and is left out of the complaint between its two unknown neighbours. The
  // comparison ends after the first valid name, so names sorted behind "accept" can change without
  // touching this case.
  EXPECT_TRUE(merr(R"({"xx":1,"cut_dirs":1,"yy":2})").starts_with("unknown MirrorOptions field(s): xx, yy. Valid fields: accept, "));
}

// The reading rules on the export, crawl-management, query and prompt records:
// presence, kinds, the key that stands first, nulls, empty lists and prompt prefixes.
TEST(ReadParams, RulesOnExportManagementQueryAndPromptRecords) {
  // The two SitemapParams rows with the same keys in opposite order belong together: gzip and kind
  // are both wrong, and the message follows whichever is written first. An empty crawl_id passes,
  // since presence and kind are all that is asked of it here.
  const std::string p(kToolParamsPrefix);
  // Long enough to show further down that the reader hands a note on whole, without shortening it.
  const std::string note(2000, 'n');
  struct Case {
    std::string got, want;
  } cases[] = {
      {error_of<BulkExportParams>(R"({})"), p + "missing field `crawl_id`"},
      {error_of<BulkExportParams>(R"({"Crawl_Id":"c","which":"link_graph"})"), p + "missing field `crawl_id`"},
      {error_of<BulkExportParams>(R"({"crawl_id":null,"which":"link_graph"})"), p + "invalid type: unit value, expected a string"},
      {error_of<BulkExportParams>(R"({"crawl_id":"","which":"link_graph","url":null,"x":{"y":[null]}})"), "ok"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":"link_graph","format":"CSV"})"),
       p + "unknown variant `CSV`, expected one of `csv`, `xlsx`, `json`, `ndjson`, `xml`"},
      {error_of<BulkExportParams>(R"({"crawl_id":"c","which":"link_graph","format":3})"),
       p + "invalid type: integer `3`, expected string or map"},
      {error_of<ReportParams>(R"({"crawl_id":"c","report":"crawl_summary","format":{"ndjson":null},"dir":null})"), "ok"},
      {error_of<ReportParams>(R"({"crawl_id":"c"})"), p + "missing field `report`"},
      {error_of<SitemapParams>(R"({"crawl_id":"c","gzip":"true"})"), p + "invalid type: string \"true\", expected a boolean"},
      {error_of<SitemapParams>(R"({"crawl_id":"c","include_patterns":"a"})"), p + "invalid type: string \"a\", expected a sequence"},
      {error_of<SitemapParams>(R"({"crawl_id":"c","exclude_patterns":["a",7]})"), p + "invalid type: integer `7`, expected a string"},
      {error_of<SitemapParams>(R"({"gzip":"x","kind":"html"})"), p + "invalid type: string \"x\", expected a boolean"},
      {error_of<SitemapParams>(R"({"kind":"html","gzip":"x"})"), p + "unknown variant `html`, expected `xml` or `image`"},
      {error_of<OpenCrawlParams>(R"({"path":null})"), p + "invalid type: unit value, expected a string"},
      {error_of<DeleteCrawlParams>(R"({"confirm":"true"})"), p + "invalid type: string \"true\", expected a boolean"},
      {error_of<ImportDataParams>(R"({"crawl_id":"c","path":"p","url_column":2.0})"), p + "invalid type: floating point `2.0`, expected usize"},
      {error_of<ImportDataParams>(R"({"name":"n"})"), p + "missing field `crawl_id`"},
      {error_of<ImportDataParams>(R"({"crawl_id":"c","path":"p","priority_column":-3})"), p + "invalid value: integer `-3`, expected usize"},
      {error_of<ImportLogsParams>(R"({"crawl_id":"c","paths":"a.log"})"), p + "invalid type: string \"a.log\", expected a sequence"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","sort_desc":1})"), p + "invalid type: integer `1`, expected a boolean"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","offset":-5})"), p + "invalid value: integer `-5`, expected u64"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","limit":"50"})"), p + "invalid type: string \"50\", expected u64"},
      {error_of<QueryUrlsParams>(R"({"crawl_id":"c","limit":100000,"columns":["all"],"tab":"nosuch"})"), "ok"},
      {error_of<UrlDetailsParams>(R"({"crawl_id":"c"})"), p + "missing field `url`"},
      {error_of<LinksParams>(R"({"crawl_id":"c","url":"u","limit":-1})"), p + "invalid value: integer `-1`, expected u64"},
      {error_of<ListIssuesParams>(R"({"crawl_id":"c","min_impact":"High"})"), p + "unknown variant `High`, expected one of `low`, `medium`, `high`"},
      {error_of<AcceptFindingParams>(R"({"crawl_id":"c"})"), p + "missing field `issue_id`"},
      {error_of<AcceptFindingParams>(R"({"note":"n"})"), p + "missing field `crawl_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // The parsed text ends with this call while the record is used after it, so the record must not
  // point into the JSON.
  auto read = [](std::string_view text) {
    auto v = args(text);
    return read_tool_params<SitemapParams>(&v);
  };
  // An empty list and an absent one stay distinguishable: include_patterns is set without
  // elements, exclude_patterns is not set at all.
  auto empty = read(R"({"crawl_id":"c","include_patterns":[]})");
  ASSERT_TRUE(empty) << empty.error();
  ASSERT_TRUE(empty->include_patterns);
  EXPECT_TRUE(empty->include_patterns->empty());
  EXPECT_FALSE(empty->exclude_patterns);
  EXPECT_FALSE(empty->gzip);

  auto limit = args(R"({"limit":0})");
  // Zero is a given value and is not taken for an absent limit.
  EXPECT_EQ(read_tool_params<ListCrawlsParams>(&limit)->limit, std::optional<std::uint64_t>(0));
  auto deleting = read_tool_params<DeleteCrawlParams>(nullptr);
  ASSERT_TRUE(deleting);
  // Nothing is required for the read to succeed, and confirm then stands at false. A successful
  // read is therefore no sign that a crawl was named or the deletion confirmed; both have to be
  // looked at afterwards.
  EXPECT_FALSE(deleting->crawl_id || deleting->path || deleting->confirm);
  auto accept = args(R"({"crawl_id":"c","issue_id":"page_titles.missing","url":null,"note":")" + note + "\"}");
  auto accepted = read_tool_params<AcceptFindingParams>(&accept);
  ASSERT_TRUE(accepted) << accepted.error();
  // Null leaves the optional url unset, the same as leaving it out.
  EXPECT_FALSE(accepted->url);
  EXPECT_EQ(accepted->note, note);

  // Prompts: the prefix tells whether the request carried arguments.
  auto no_args = read_prompt_args<AuditArgs>(nullptr);
  ASSERT_TRUE(no_args);
  // Prompts whose arguments are optional accept a request without any, and the fields stay unset.
  EXPECT_FALSE(no_args->crawl_id || no_args->url);
  EXPECT_TRUE(read_prompt_args<FixFindingsArgs>(nullptr));
  // An empty object counts as arguments, so the missing field gets the parse prefix. With nullptr
  // the same field is announced by "Missing required parameters" instead.
  auto empty_object = args("{}");
  EXPECT_EQ(read_prompt_args<CrawlArg>(&empty_object).error(), "Failed to parse parameters: missing field `crawl_id`");
  // One set of arguments, two outcomes: crawl_id is optional in AuditArgs, where null leaves it
  // unset, and required in CrawlArg, where null is a value of the wrong kind. The extra url does
  // not disturb CrawlArg.
  auto null_id = args(R"({"crawl_id":null,"url":"https://a/"})");
  EXPECT_FALSE(read_prompt_args<AuditArgs>(&null_id)->crawl_id);
  EXPECT_EQ(read_prompt_args<CrawlArg>(&null_id).error(), "Failed to parse parameters: invalid type: unit value, expected a string");
  auto label = args(R"({"crawl_id":"c","run_label":""})");
  // An empty label stays an empty label. Code that wants to treat it as absent has to test for
  // that itself.
  EXPECT_EQ(read_prompt_args<RunArgs>(&label)->run_label, std::optional<std::string>(""));
}
