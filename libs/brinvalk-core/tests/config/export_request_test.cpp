// Export requests, presets, sitemap and cards options: their JSON forms as
// schedules and stored copies hold them, read mostly from parsed values.
#include "brinvalk/core/config/export_request.hpp"

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "read_check.hpp"

using namespace brinvalk::core;
using checks::ErrorCase;
using checks::text_error;
using checks::value_error;

namespace {

// Takes the route of stored copies: the text is parsed to a json value first and the record is
// read from that value. This route treats repeated keys and surplus elements differently from
// json::from_text. The text must be valid JSON, because the value is used right after a check that
// does not stop the test. T needs a default constructor for the result after a failed read.
template <class T>
T from_value_text(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = json::from_value<T>(*v);
  EXPECT_TRUE(r) << text << ": " << r.error().display();
  return r ? *r : T{};
}

// Ten of the 13 members, without the braces, so that callers can append more before closing the
// object. Left out are target_countries, content_include and content_exclude, the three that may
// be missing. The cases below search this text for the limit of 5, so that value must stay unique
// here.
constexpr const char* kTenCardKeys =
    R"("markdown":true,"llms":true,"openai_feed":false,"merchant_feed":false,"jsonld":false,"seller_name":"",)"
    R"("store_country":"","include_unverified_price":false,"llms_section_limit":5,"links_to_markdown":false)";

}  // namespace

TEST(ExportSpecJson, RequestsReadWithTheirDefaults) {
  // Only kind and dir are given; the format falls back to csv and the mark to false. The {date}
  // part of the folder is kept as plain text by reading and writing.
  auto spec = from_value_text<ExportSpec>(R"({"kind":{"bulk":"broken_links"},"dir":"/out/{date}"})");
  // The inner parentheses protect the comma from the macro. A bulk word that carries no URL reads
  // with an empty one.
  EXPECT_EQ(spec.kind, ExportKind{(BulkExport{BulkExportKind::BrokenLinks, ""})});
  EXPECT_EQ(spec.format, Format::Csv);
  EXPECT_FALSE(spec.csv_bom);
  EXPECT_EQ(*json::to_compact(spec),
            R"({"kind":{"bulk":"broken_links"},"format":"csv","dir":"/out/{date}","csv_bom":false})");

  // A key repeated in the text: the last value wins.
  EXPECT_EQ(
      from_value_text<ExportSpec>(R"({"kind":{"bulk":"cookies"},"format":"json","dir":"d","format":"xml"})").format,
      Format::Xml);
  // The array order is kind, format, dir, csv_bom, and the last may be left out.
  EXPECT_EQ(from_value_text<ExportSpec>(R"([{"report":"crawl_summary"},"xlsx","d"])").format, Format::Xlsx);

  // inlinks_of carries a URL, so it is written as an object with the word as its key instead of as
  // a bare string.
  auto inlinks = from_value_text<ExportSpec>(R"({"kind":{"bulk":{"inlinks_of":"https://a.test/"}},"dir":"d"})");
  EXPECT_EQ(inlinks.kind, ExportKind{(BulkExport{BulkExportKind::InlinksOf, "https://a.test/"})});
  // A word without a payload reads the same as a bare string and as an object with a null value.
  EXPECT_EQ(from_value_text<ExportSpec>(R"({"kind":{"report":{"crawl_summary":null}},"dir":"d"})"),
            from_value_text<ExportSpec>(R"({"kind":{"report":"crawl_summary"},"dir":"d"})"));

  // The tab payload: a missing filter and a null filter are both absent.
  auto tab = from_value_text<ExportSpec>(R"({"kind":{"tab":{"tab":"response_codes"}},"dir":"d"})");
  EXPECT_EQ(tab, from_value_text<ExportSpec>(R"({"kind":{"tab":{"tab":"response_codes","filter":null}},"dir":"d"})"));
  // Writing makes the absent filter explicit as null instead of dropping the key.
  EXPECT_NE(json::to_compact(tab)->find(R"({"tab":{"tab":"response_codes","filter":null}})"), std::string::npos);
}

TEST(ExportSpecJson, PresetsReadTheirItemsLeniently) {
  // Every member of a preset has a default, so even an empty object is a complete preset.
  ExportPreset empty = from_value_text<ExportPreset>("{}");
  EXPECT_EQ(empty, ExportPreset{});
  EXPECT_EQ(empty.name, "export");
  EXPECT_EQ(*json::to_compact(empty), R"({"name":"export","items":[],"format":"csv","csv_bom":false})");

  // The list holds three items, but sitemap is not an item kind. That entry is dropped without an
  // error, which leaves two, with the report moving up to index 1.
  ExportPreset p = from_value_text<ExportPreset>(
      R"({"name":"weekly","items":[{"tab":{"tab":"h1","filter":"missing"}},{"sitemap":{}},{"report":"orphan_pages"}]})");
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0], ExportItem{(TabExport{TabId::H1, "missing"})});
  EXPECT_EQ(p.items[1], ExportItem{(Report{ReportKind::OrphanPages, ""})});
  // The leniency belongs to the preset's list: the same item read on its own is refused.
  EXPECT_EQ(value_error<ExportItem>(R"({"sitemap":{}})"),
            "unknown variant `sitemap`, expected one of `tab`, `bulk`, `report`");
  EXPECT_EQ(from_value_text<ExportPreset>(R"(["p"])").format, Format::Csv);
}

TEST(ExportSpecJson, EveryWordWritesAndReadsBack) {
  std::vector<ExportSpec> specs;
  // The loop runs over the word table, so a word added to the enumeration is covered without a
  // change here. The cast relies on the enumerators counting up from 0 in table order. The index
  // modulo 5 cycles through the five formats, and even indexes set the byte order mark.
  for (std::size_t i = 0; i < std::size(json::EnumInfo<BulkExportKind>::words); ++i)
    specs.push_back({BulkExport{BulkExportKind(i), "https://a.test/p"}, Format(i % 5), "d", i % 2 == 0});
  for (std::size_t i = 0; i < std::size(json::EnumInfo<ReportKind>::words); ++i)
    specs.push_back({Report{ReportKind(i), "https://a.test/p"}, Format::Csv, "d", false});
  // Tabs are counted by kTabCount; each is tried with an absent filter, which has to come back as
  // absent.
  for (std::size_t i = 0; i < kTabCount; ++i) specs.push_back({TabExport{TabId(i), std::nullopt}, Format::Json, "d"});
  specs.push_back({SitemapOptions{}, Format::Xml, "d"});
  specs.push_back({CardsExportOptions{}, Format::Csv, "d"});
  // The preset has its own format, different from that of the request around it, so mixing up the
  // two would show in the comparison.
  specs.push_back({ExportPreset{"p", {TabExport{}, BulkExport{}, Report{}}, Format::Ndjson, true}, Format::Xlsx, "d"});
  // Taken by reference because the URL of some entries is cleared before they are written and
  // compared.
  for (auto& s : specs) {
    // The URL travels only with the words that carry one.
    if (auto* b = std::get_if<BulkExport>(&s.kind);
        b && b->kind != BulkExportKind::InlinksOf && b->kind != BulkExportKind::OutlinksOf)
      b->url.clear();
    // Of the reports only crawl_path carries a URL. For the others a URL left in place would be
    // lost in writing, and the comparison would fail.
    if (auto* r = std::get_if<Report>(&s.kind); r && r->kind != ReportKind::CrawlPath) r->url.clear();
    auto text = json::to_pretty(s);
    ASSERT_TRUE(text);
    auto value = json::parse(*text);
    ASSERT_TRUE(value);
    auto back = json::from_value<ExportSpec>(*value);
    ASSERT_TRUE(back) << *text << ": " << back.error().display();
    // Compares the whole record, so a member that is lost or changed on the way through text and
    // value shows up here.
    EXPECT_EQ(*back, s) << *text;
  }
  // Two different words may share one title, so a title cannot be used to find its word again.
  EXPECT_EQ(bulk_export_title(BulkExportKind::AllOutlinks), bulk_export_title(BulkExportKind::LinkGraph));
  EXPECT_EQ(bulk_export_title(BulkExportKind::Screenshots), "Screenshots");
  // Titles and labels are not the JSON words: crawl_path and logs are shown to the user under
  // quite different names.
  EXPECT_EQ(report_title(ReportKind::CrawlPath), "How this URL was found");
  EXPECT_EQ(tab_label(TabId::Logs), "Bot hits");
}

TEST(ExportSpecJson, RequestErrors) {
  // A missing format or csv_bom takes its default, but an explicit null is refused. Object kinds
  // need exactly one key: none and two give the same message. In the array form a missing format
  // is filled in before dir is found missing, so an array of one element reports length 2, just
  // like an array of two.
  ErrorCase cases[] = {
      {R"({"kind":{"bulk":"cookies"}})", "missing field `dir`"},
      {R"({"dir":"d"})", "missing field `kind`"},
      {R"({"kind":"bulk","dir":"d"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"kind":"tab","dir":"d"})", "invalid type: unit variant, expected struct variant"},
      {R"({"kind":{"bulk":"cookies","report":"crawl_summary"},"dir":"d"})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":{},"dir":"d"})", "invalid value: map, expected map with a single key"},
      {R"({"kind":5,"dir":"d"})", "invalid type: integer `5`, expected string or map"},
      {R"({"kind":{"bulk":"inlinks_of"},"dir":"d"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"kind":{"bulk":{"inlinks_of":1}},"dir":"d"})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":{"report":{"crawl_summary":1}},"dir":"d"})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":{"report":{"crawl_summary":true}},"dir":"d"})", "invalid type: boolean `true`, expected unit"},
      {R"({"kind":{"tab":"x"},"dir":"d"})", "invalid type: string \"x\", expected struct variant"},
      {R"({"kind":{"tab":["h1",null]},"dir":"d"})", "invalid type: sequence, expected struct variant"},
      {R"({"kind":{"tab":{"filter":"f"}},"dir":"d"})", "missing field `tab`"},
      {R"({"kind":{"tab":{"tab":"h1","filter":1}},"dir":"d"})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":{"preset":{"items":null}},"dir":"d"})", "invalid type: null, expected a sequence"},
      {R"({"kind":{"preset":{"name":null}},"dir":"d"})", "invalid type: null, expected a string"},
      {R"({"kind":{"preset":["p",[],"csv",false,5]},"dir":"d"})", "invalid length 5, expected fewer elements in array"},
      {R"({"kind":{"preset":5},"dir":"d"})", "invalid type: integer `5`, expected struct ExportPreset"},
      {R"({"kind":{"bulk":"cookies"},"format":"CSV","dir":"d"})",
       "unknown variant `CSV`, expected one of `csv`, `xlsx`, `json`, `ndjson`, `xml`"},
      {R"({"kind":{"bulk":"cookies"},"format":null,"dir":"d"})", "invalid type: null, expected string or map"},
      {R"({"kind":{"bulk":"cookies"},"csv_bom":null,"dir":"d"})", "invalid type: null, expected a boolean"},
      {R"({"kind":{"bulk":"cookies"},"dir":1})", "invalid type: integer `1`, expected path string"},
      {R"({"kind":{"bulk":"cookies"},"dir":null})", "invalid type: null, expected path string"},
      {"[]", "invalid length 0, expected struct ExportSpec with 4 elements"},
      {R"([{"bulk":"cookies"}])", "invalid length 2, expected struct ExportSpec with 4 elements"},
      {R"([{"bulk":"cookies"},"csv"])", "invalid length 2, expected struct ExportSpec with 4 elements"},
      {R"([{"bulk":"cookies"},"csv","d",false,1])", "invalid length 5, expected fewer elements in array"},
      {R"("bulk")", "invalid type: string \"bulk\", expected struct ExportSpec"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error<ExportSpec>(c.text), c.want) << c.text;
  // Unknown words list every word of their enumeration.
  EXPECT_EQ(value_error<ExportSpec>(R"({"kind":{"bulk":"all_links"},"dir":"d"})")
                .rfind("unknown variant `all_links`, expected one of `link_graph`, `all_outlinks`, ", 0),
            0u);
  // Looks at the end of the list; together with the check above, which looks at the start, it
  // catches a list that is cut short.
  EXPECT_NE(value_error<TabExport>(R"({"tab":"Internal"})").find("`custom_js`, `performance`, `geo`, `logs`"),
            std::string::npos);
  // value_error gives the text ok when the read succeeds. The object form with null is accepted
  // for tab words too.
  EXPECT_EQ(value_error<TabExport>(R"({"tab":{"h1":null}})"), "ok");

  // Report names are read byte for byte: no other letter case, no bulk or
  // older names; the refusal lists the names.
  EXPECT_EQ(from_value_text<Report>(R"("cookie_inventory")"), (Report{ReportKind::CookieInventory, ""}));
  EXPECT_EQ(from_value_text<Report>(R"({"crawl_path":"https://a.test/p"})"),
            (Report{ReportKind::CrawlPath, "https://a.test/p"}));
  // The four names differ in letter case, belong to another enumeration or an unknown word, or
  // start with a space. The last shows that names are not trimmed before the comparison.
  for (std::string name : {"Cookie_Inventory", "cookies", "crawl_overview", " crawl_summary"}) {
    std::string error = value_error<Report>("\"" + name + "\"");
    // rfind at position 0 checks the start of the message, which must repeat the refused name
    // unchanged, leading space included.
    EXPECT_EQ(error.rfind("unknown variant `" + name + "`, expected one of `crawl_summary`, `redirect_map`, ", 0), 0u)
        << error;
    EXPECT_NE(error.find("`cookie_inventory`, `crawl_path`"), std::string::npos) << error;
  }
}

TEST(SitemapOptionsJson, DefaultsAndRules) {
  // No key is required; the written form that follows fixes each default and the order of the
  // members.
  SitemapOptions d = from_value_text<SitemapOptions>("{}");
  EXPECT_EQ(d, SitemapOptions{});
  EXPECT_EQ(*json::to_compact(d),
            R"({"kind":"xml","base_url":null,"file_stem":null,"include_noindex":false,"include_canonicalised":false,)"
            R"("include_paginated":false,"include_pdfs":false,"include_non_200":false,"lastmod":"from_last_modified",)"
            R"("lastmod_datetime":false,"priority":"none","changefreq":"none","include_images":false,)"
            R"("image_cdn_domains":[],"include_external_images":false,"min_image_inlinks":0,"hreflang":false,)"
            R"("include_patterns":[],"exclude_patterns":[],"max_urls_per_file":49999,"max_bytes_per_file":52428800,)"
            R"("gzip":false})");

  // change_freq is an unknown key and must not replace the daily set through changefreq. The
  // integer 1 is accepted as a fixed priority, and a limit of 0 is kept as given instead of
  // falling back to 49999.
  SitemapOptions o = from_value_text<SitemapOptions>(
      R"({"priority":{"fixed":1},"changefreq":{"fixed":{"daily":null}},"change_freq":"never","max_urls_per_file":0,
          "lastmod":{"custom":"2024-05-01"}})");
  EXPECT_EQ(o.priority, PriorityRule{1.0f});
  // The frequency was given in its object form with null, nested inside the object of the rule.
  EXPECT_EQ(o.changefreq, ChangeFreqRule{ChangeFreq::Daily});
  EXPECT_EQ(o.lastmod, LastMod{std::string("2024-05-01")});
  EXPECT_EQ(o.max_urls_per_file, 0u);
  auto pretty = *json::to_pretty(o);
  // The rule is written as 1.0 and the frequency as a bare word, although the input used 1 and an
  // object.
  EXPECT_NE(pretty.find("\"priority\": {\n    \"fixed\": 1.0\n  },"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"changefreq\": {\n    \"fixed\": \"daily\"\n  },"), std::string::npos) << pretty;

  // by_last_modified takes a list of pairs and keeps their order. by_depth takes a plain list
  // whose entries may mix the two forms of a word.
  o = from_value_text<SitemapOptions>(
      R"({"priority":{"by_last_modified":[[7,1.0],[30,0.5]]},"changefreq":{"by_depth":["daily",{"weekly":null}]}})");
  EXPECT_EQ(o.priority, PriorityRule{(ByLastModified<float>{{7, 1.0f}, {30, 0.5f}})});
  EXPECT_EQ(o.changefreq, ChangeFreqRule{(ByDepth<ChangeFreq>{ChangeFreq::Daily, ChangeFreq::Weekly})});
  // 32-bit values are written in their own shortest form.
  o.priority = PriorityRule{0.8f};
  // Widening 0.8f to a double before writing would give 0.800000011920929, so the shortest form
  // has to be found for the 32-bit value itself.
  EXPECT_NE(json::to_compact(o)->find(R"("priority":{"fixed":0.8})"), std::string::npos);
}

TEST(SitemapOptionsJson, ReadingErrors) {
  // The record has 22 members, so the final 1 is the 23rd element.
  std::string twenty_three = R"(["xml",null,null,false,false,false,false,false,"from_last_modified",false,"none",)"
                             R"("none",false,[],false,0,false,[],[],49999,52428800,false,1])";
  // Words that need a payload, such as custom and fixed, are refused as bare strings, and words
  // without one, such as none, refuse a payload other than null. 1e39 is beyond the largest 32-bit
  // float, about 3.4e38, and is refused instead of becoming infinity; the message spells the
  // number out in full.
  ErrorCase cases[] = {
      {R"({"kind":"XML"})", "unknown variant `XML`, expected `xml` or `image`"},
      {R"({"lastmod":"custom"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"lastmod":"never"})", "unknown variant `never`, expected one of `none`, `from_last_modified`, `custom`"},
      {R"({"lastmod":{"custom":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"lastmod":{"none":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"lastmod":{}})", "invalid value: map, expected map with a single key"},
      {R"({"lastmod":null})", "invalid type: null, expected string or map"},
      {R"({"priority":"fixed"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"priority":"by_age"})",
       "unknown variant `by_age`, expected one of `none`, `fixed`, `by_depth`, `by_last_modified`"},
      {R"({"priority":{"fixed":"high"}})", "invalid type: string \"high\", expected f32"},
      {R"({"priority":{"fixed":1e39}})", "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32"},
      {R"({"priority":{"by_depth":"x"}})", "invalid type: string \"x\", expected a sequence"},
      {R"({"priority":{"by_last_modified":[[7,1.0,3]]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"priority":{"by_last_modified":[[7]]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"priority":{"by_last_modified":[7]}})", "invalid type: integer `7`, expected a tuple of size 2"},
      {R"({"priority":{"by_last_modified":[[-1,1.0]]}})", "invalid value: integer `-1`, expected u32"},
      {R"({"changefreq":{"fixed":"sometimes"}})",
       "unknown variant `sometimes`, expected one of `always`, `hourly`, `daily`, `weekly`, `monthly`, `yearly`, "
       "`never`"},
      {R"({"min_image_inlinks":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"max_bytes_per_file":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"gzip":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"base_url":1})", "invalid type: integer `1`, expected a string"},
      {R"({"include_patterns":[1]})", "invalid type: integer `1`, expected a string"},
      {twenty_three.c_str(), "invalid length 23, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct SitemapOptions"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error<SitemapOptions>(c.text), c.want) << c.text;
}

TEST(CardsExportOptionsJson, ReadAndCompactCopy) {
  // The three missing lists read as empty, and the unknown key extra is ignored.
  auto o = from_value_text<CardsExportOptions>("{" + std::string(kTenCardKeys) + R"(,"extra":[1]})");
  EXPECT_TRUE(o.target_countries.empty() && o.content_include.empty() && o.content_exclude.empty());
  EXPECT_EQ(o.llms_section_limit, 5u);

  // The limit is 0 in a fresh record, yet reading does not fall back to it: a text without
  // llms_section_limit is refused below.
  EXPECT_EQ(*json::to_compact(CardsExportOptions{}),
            R"({"markdown":false,"llms":false,"openai_feed":false,"merchant_feed":false,"jsonld":false,)"
            R"("seller_name":"","target_countries":[],"store_country":"","include_unverified_price":false,)"
            R"("llms_section_limit":0,"links_to_markdown":false,"content_include":[],"content_exclude":[]})");

  // The array stops after links_to_markdown, the 11th member. Only the two content lists follow,
  // and both may be missing; with ten elements the required 11th is gone and the read fails.
  auto eleven = json::from_text<CardsExportOptions>(R"([true,true,false,false,false,"s",["IT"],"IT",false,3,true])");
  ASSERT_TRUE(eleven);
  EXPECT_EQ(eleven->target_countries, std::vector<std::string>{"IT"});
  EXPECT_TRUE(eleven->content_include.empty());

  std::string no_limit = "{" + std::string(kTenCardKeys) + "}";
  // The length of 23 covers the key with its quotes, the colon, the 5 and the comma, so the rest
  // stays valid JSON. It has to be adapted if the limit in kTenCardKeys gets more digits.
  no_limit.replace(no_limit.find(R"("llms_section_limit":5,)"), 23, "");
  std::string minus = "{" + std::string(kTenCardKeys) + "}";
  minus.replace(minus.find(":5,"), 3, ":-1,");
  std::string fraction = "{" + std::string(kTenCardKeys) + "}";
  // Replaces the whole number with a fraction; like the -1 above it is well-formed JSON that the
  // unsigned integer member cannot take.
  fraction.replace(fraction.find(":5,"), 3, ":2.5,");
  // llms is already among the ten keys, so this is its second appearance, with a different value.
  std::string twice = "{" + std::string(kTenCardKeys) + R"(,"llms":false})";
  ErrorCase cases[] = {
      {no_limit.c_str(), "missing field `llms_section_limit`"},
      {minus.c_str(), "invalid value: integer `-1`, expected usize"},
      {fraction.c_str(), "invalid type: floating point `2.5`, expected usize"},
      {twice.c_str(), "duplicate field `llms`"},
      {R"([true,true,false,false,false,"s",["IT"],"IT",false,3])",
       "invalid length 10, expected struct CardsExportOptions with 13 elements"},
      {R"([true,true,false,false,false,"s",[],"IT",false,3,true,[],[],1])", "trailing characters"},
      {"null", "invalid type: null, expected struct CardsExportOptions"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<CardsExportOptions>(c.text), c.want) << c.text;
  // The same 14 elements give trailing characters when read straight from text. Through a parsed
  // value the number of elements is known, and the message names it.
  EXPECT_EQ(value_error<CardsExportOptions>(R"([true,true,false,false,false,"s",[],"IT",false,3,true,[],[],1])"),
            "invalid length 14, expected fewer elements in array");
  // Reading from text refuses the repeated key, but the parsed value holds llms only once, so
  // nothing is left to refuse on this route.
  EXPECT_EQ(value_error<CardsExportOptions>(twice), "ok");
}

TEST(CardsExportOptionsJson, OpenAiFeedNeedsTheSellerFacts) {
  CardsExportOptions o;
  EXPECT_TRUE(check_cards_export(o));  // no feed: the seller fields may be empty
  // From here on the seller name, the target countries and the store country are all required.
  o.openai_feed = true;
  o.seller_name = "Shop";
  o.target_countries = {"IT"};
  o.store_country = "IT";
  EXPECT_TRUE(check_cards_export(o));
  const std::string message =
      "the OpenAI feed needs the seller name, the target countries and the store country: fill them in the export "
      "dialog";
  // Each pass starts from a fresh copy of the valid options and spoils one fact, so a check that
  // looked at only one or two of them would let a pass through.
  for (int broken = 0; broken < 3; ++broken) {
    CardsExportOptions b = o;
    // A name made up of a space, a tab and a no-break space counts as empty, so the check has to
    // look beyond ASCII blanks.
    if (broken == 0) b.seller_name = " \t\u00a0";
    if (broken == 1) b.target_countries.clear();
    if (broken == 2) b.store_country = "  ";
    // ASSERT_FALSE ends the test if the options are accepted, since there would be no error to
    // read on the next line.
    auto r = check_cards_export(b);
    ASSERT_FALSE(r) << broken;
    // The message is the same whichever fact is missing and names all three.
    EXPECT_EQ(r.error(), message);
  }
}
