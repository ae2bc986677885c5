/*
 * Checks the JSON codecs that store crawl records: which keys are written, which may be absent on
 * reading, which values are refused and with what message. The tests take a record's own JSON,
 * change it as a tree, and decode the result again, directly or as a stored blob. Objects and
 * plain arrays of values are both accepted forms, so many cases are tried in each. The partial
 * page decoders are held against the full record, with the fields they should keep copied by hand
 * into an otherwise blank one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brinvalk/store/codec/blob.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/codec/records_json.hpp"

using namespace brinvalk;
using namespace brinvalk::core;
namespace codec = brinvalk::store::codec;

namespace {

// "ok" or the decoder's error text.
template <class T>
std::string read_error(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("ok") : r.error().display();
}

// A failure is reported with the offending text, and a default T is returned so that the rest of
// the test still runs.
template <class T>
T read(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << r.error().display() << "\n" << text;
  return r ? *r : T{};
}

template <class T>
std::string write(const T& v) {
  return *json::to_compact(v);
}

json::Value tree(const std::string& text) { return *json::parse(text); }
std::string text(const json::Value& v) { return json::to_compact_text(v); }

// A stored page record's JSON with one key removed or replaced.
std::string edited(const PageRecord& r, std::initializer_list<std::string_view> drop,
                   std::initializer_list<std::pair<std::string, std::string>> set = {}) {
  // Keys are dropped first and then set, and a key the record does not have is added. The new
  // values are raw JSON: null stands for a JSON null, and a string needs its own quotes inside the
  // C++ literal.
  auto v = tree(*codec::page_record_json(r));
  auto& members = v.as_object();
  for (auto k : drop) std::erase_if(members, [&](const auto& m) { return m.first == k; });
  for (const auto& [k, raw] : set) v.set(k, tree(raw));
  return text(v);
}

// The decoder takes a stored blob, so the text is encoded first. This gives the bare message,
// where read_error gives the display text.
std::string page_error(const std::string& json_text) {
  auto r = codec::decode_page_record(*codec::encode_blob(json_text));
  return r ? std::string("ok") : r.error().message;
}

// Filled with values that a careless codec would lose: a repeated header name, an empty lang that
// is not null, a quote and a newline in the title, and a simhash too large for a signed 64-bit
// integer. The scores 0.5 and 0.125 are exact in binary, so they can be compared for equality
// after a round trip.
PageRecord full_record() {
  PageRecord r;
  r.url = "https://example.com/a";
  r.depth = 2;
  r.is_internal = true;
  r.resource_type = ResourceType::Html;
  r.fetch.url = r.url;
  r.fetch.final_url = r.url;
  r.fetch.status = 200;
  r.fetch.status_text = "OK";
  r.fetch.headers = {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}};
  // The explicit length keeps the zero byte; without it the string would end before its first
  // character.
  r.fetch.body = std::string("\x00\xff\n", 3);
  r.fetch.rendered_html = "<html></html>";
  r.fetch.rendered = true;
  r.fetch.screenshot_png = "\x89PNG";
  r.fetch.redirect_chain = {{"https://example.com/", 301, "/a"}};
  r.fetch.redirect_end_status = 404;
  r.fetch.error = std::pair{FetchErrorKind::Timeout, std::string("timed out")};
  PageData d;
  d.titles = {"Title \"quoted\"\n"};
  d.lang = "";
  d.simhash = std::numeric_limits<std::uint64_t>::max();
  d.links = {{r.url, "https://example.com/b", LinkKind::Hyperlink, "b", std::nullopt, false,
              LinkPosition::Content, LinkPathType::RootRelative, std::nullopt, "nofollow", false}};
  d.og.set("og:title", "T");
  d.custom_extraction.set("sku", {"1", "2"});
  d.unnamed_links = 3;
  d.canonicals = {"https://example.com/c", "https://example.com/d"};
  d.canonicals_outside_head = {1};
  r.data = d;
  r.link_score = 0.5;
  r.spelling_errors = {"teh"};
  r.axe_violations = {{"color-contrast", "serious", "h", "https://x", {"wcag2aa"}, 4}};
  r.perf = PerfMetrics{};
  r.perf->cls = 0.125;
  return r;
}

}  // namespace

TEST(PageRecordCodec, WritesEveryKeyAndRoundTrips) {
  PageRecord empty;
  auto json_text = *codec::page_record_json(empty);
  auto v = tree(json_text);
  ASSERT_EQ(v.as_object().size(), 25u);
  // Absent values are written as null and not left out, so a blank record still has all 25 keys,
  // 11 of them null. Lists are written empty, as the next check shows.
  int nulls = 0;
  for (const auto& [k, val] : v.as_object()) nulls += val.is_null();
  EXPECT_EQ(nulls, 11);
  EXPECT_EQ(v.find("spelling_errors")->as_array().size(), 0u);
  // This holds because the blank record has no text with a space in it; a full one could not be
  // tested this way.
  EXPECT_EQ(json_text.find(' '), std::string::npos);
  EXPECT_EQ(*codec::decode_page_record(*codec::encode_page_record(empty)), empty);

  PageRecord full = full_record();
  PageRecord before = full;
  auto back = codec::decode_page_record(*codec::encode_page_record(full));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(full, before);  // the caller's record keeps its HTML
  PageRecord expected = full;
  // The body, the rendered HTML and the screenshot are not part of the stored record, so they come
  // back empty while everything else must match.
  expected.fetch.body.clear();
  expected.fetch.rendered_html.reset();
  expected.fetch.screenshot_png.reset();
  EXPECT_EQ(*back, expected);
}

TEST(PageRecordCodec, ReadingRules) {
  PageRecord r = full_record();
  // The cases pin down the limits of each type. A depth fits 32 unsigned bits, so 4294967295
  // passes and 4294967296 is an invalid value, while 2.0 is the wrong type altogether; a score
  // does take the whole number 1. Unknown keys are skipped, but a repeated known key is refused.
  // With both url and depth gone, url is the one reported.
  struct Case {
    std::string json;
    std::string expected;  // "ok" or the start of the error
  } cases[] = {
      {edited(r, {"spelling_errors"}), "missing field `spelling_errors`"},
      {edited(r, {"axe_violations", "main_keyword", "perf"}), "ok"},
      {edited(r, {"url", "depth"}), "missing field `url`"},
      {edited(r, {"fetch"}), "missing field `fetch`"},
      {edited(r, {"data"}), "ok"},
      {edited(r, {}, {{"spelling_errors", "null"}}), "invalid type: null"},
      {edited(r, {}, {{"resource_type", "\"pdf\""}}), "ok"},
      {edited(r, {}, {{"resource_type", "{\"pdf\":null}"}}), "ok"},
      {edited(r, {}, {{"resource_type", "\"PDF\""}}), "unknown variant `PDF`, expected one of `html`"},
      {edited(r, {}, {{"resource_type", "{\"pdf\":1}"}}), "invalid type"},
      {edited(r, {}, {{"depth", "4294967295"}}), "ok"},
      {edited(r, {}, {{"depth", "4294967296"}}), "invalid value"},
      {edited(r, {}, {{"depth", "-1"}}), "invalid value"},
      {edited(r, {}, {{"depth", "2.0"}}), "invalid type"},
      {edited(r, {}, {{"link_score", "1"}}), "ok"},
      {edited(r, {}, {{"extra", "{\"a\":[1,{\"b\":null}]}"}}), "ok"},
      {"{\"url\":\"a\",\"url\":\"b\"}", "duplicate field `url`"},
      {*codec::page_record_json(r) + "x", "trailing characters"},
      {*codec::page_record_json(r) + " \n", "ok"},
  };
  for (const auto& c : cases) {
    std::string got = page_error(c.json);
    // Only the start is compared, because the position that follows depends on the length of the
    // JSON.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
    if (c.expected != "ok") {
      EXPECT_NE(got.find(" at line 1 column "), std::string::npos) << got;
    }
  }
  // The object form with a null inside must give the same type as the plain word, so the value
  // itself is checked too.
  auto pdf = codec::decode_page_record(*codec::encode_blob(edited(r, {}, {{"resource_type", "{\"pdf\":null}"}})));
  EXPECT_EQ(static_cast<int>(pdf->resource_type), 4);
}

// What a comparison reads, and nothing more: the same values as the full
// decoder gives them, the rest left at its starting value.
TEST(PageRecordCodec, BriefKeepsTheComparedFields) {
  PageRecord full = full_record();
  full.depth = 3;
  full.indexability = Indexability::NonIndexable;
  full.inlinks = 7;
  full.outlinks = 9;
  // The second description and heading are here because lists must be kept whole, not just their
  // first entry. The text and json_ld set below are missing from the expected record, so reading
  // them by mistake would fail the comparison.
  full.data->meta_descriptions = {"  Desc ", "second"};
  full.data->h1 = {"H", "H2"};
  full.data->word_count = 321;
  full.data->text = "the words";
  full.data->structured.types = {"Product", "Offer"};
  full.data->structured.json_ld = {"{\"@type\":\"Product\"}"};
  PageRecord expected;
  expected.url = full.url;
  expected.depth = full.depth;
  expected.fetch.status = full.fetch.status;
  expected.fetch.redirect_chain = full.fetch.redirect_chain;
  expected.fetch.redirect_end_status = full.fetch.redirect_end_status;
  expected.indexability = full.indexability;
  expected.inlinks = full.inlinks;
  expected.outlinks = full.outlinks;
  // The brief has page data whenever the record has it, even though few of its fields are filled.
  expected.data.emplace();
  expected.data->titles = full.data->titles;
  expected.data->meta_descriptions = full.data->meta_descriptions;
  expected.data->h1 = full.data->h1;
  expected.data->word_count = full.data->word_count;
  expected.data->structured.types = full.data->structured.types;
  auto brief = codec::decode_page_brief(*codec::encode_page_record(full));
  ASSERT_TRUE(brief) << brief.error().message;
  EXPECT_EQ(*brief, expected);

  // Without page data the brief must have none either, rather than an empty one.
  PageRecord bare = full;
  bare.data.reset();
  expected.data.reset();
  EXPECT_EQ(*codec::decode_page_brief(*codec::encode_page_record(bare)), expected);

  // The array form reads by position as the full record does.
  auto values = tree(*codec::page_record_json(full));
  json::Value arr = json::Value::array();
  for (const auto& m : values.as_object()) arr.push_back(m.second);
  auto positional = codec::decode_page_brief(*codec::encode_blob(text(arr)));
  ASSERT_TRUE(positional) << positional.error().message;
  // The data was taken out for the bare record above, so it is put back before the comparison.
  expected.data = brief->data;
  EXPECT_EQ(*positional, expected);

  // A record of an older file, without the fields added since, reads alike.
  auto older = codec::decode_page_brief(*codec::encode_blob(edited(full, {"axe_violations", "main_keyword", "perf"})));
  ASSERT_TRUE(older) << older.error().message;
  EXPECT_EQ(*older, *brief);

  // A record the full decoder refuses for its shape is refused too.
  for (const auto& json_text : {edited(full, {"spelling_errors"}), edited(full, {"fetch"}),
                                std::string("{\"url\":\"a\",\"url\":\"b\"}"),
                                *codec::page_record_json(full) + "x",
                                edited(full, {}, {{"data", "{\"titles\":[\"t\"]}"}})}) {
    // The brief decoder must fail with the same message as the full one, even where the fault is
    // in a field it does not keep. The last case gives page data with titles alone: the brief
    // would need little more, yet the other required fields are still demanded.
    auto r = codec::decode_page_brief(*codec::encode_blob(json_text));
    ASSERT_FALSE(r) << json_text;
    EXPECT_EQ(r.error().message, page_error(json_text));
  }
  auto broken = *codec::page_record_json(full);
  // The search text is 7 characters long, so the bracket lands right after the colon and opens an
  // array that is not closed. Its leading quote keeps it from matching status_text. The brief
  // drops this field, but its JSON still has to be well formed.
  broken.insert(broken.find("\"text\":") + 7, "[");
  EXPECT_FALSE(codec::decode_page_brief(*codec::encode_blob(broken)));
}

// What the hreflang and canonical reports read of a page or target, and nothing more.
TEST(PageRecordCodec, AlternatesKeepTheCanonicalAndHreflangFields) {
  PageRecord full = full_record();
  // One reference is left with the default source and the other comes from a header, so the source
  // has to survive the read as well.
  full.data->hreflang = {HreflangRef{"de", "https://example.com/de"},
                         HreflangRef{"en", "https://example.com/en", HreflangSource::Header}};
  full.data->lang = "en-GB";
  full.data->text = "the words";
  full.indexability = Indexability::NonIndexable;
  full.data->directives.noindex = true;
  // Depth is set in the full record but not here: unlike the brief, this read leaves it at its
  // starting value.
  PageRecord expected;
  expected.url = full.url;
  expected.indexability = full.indexability;
  expected.fetch.status = full.fetch.status;
  expected.fetch.redirect_chain = full.fetch.redirect_chain;
  expected.fetch.redirect_end_status = full.fetch.redirect_end_status;
  expected.data.emplace();
  expected.data->directives = full.data->directives;
  expected.data->hreflang = full.data->hreflang;
  expected.data->lang = full.data->lang;
  expected.data->canonicals = full.data->canonicals;
  expected.data->canonicals_outside_head = full.data->canonicals_outside_head;
  // Guards the comparison below: were this list empty in the sample, a decoder that skipped the
  // field would pass unnoticed.
  ASSERT_FALSE(expected.data->canonicals_outside_head.empty());
  auto read = codec::decode_page_alternates(*codec::encode_page_record(full));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, expected);

  PageRecord bare = full;
  bare.data.reset();
  expected.data.reset();
  EXPECT_EQ(*codec::decode_page_alternates(*codec::encode_page_record(bare)), expected);
  auto broken = *codec::page_record_json(full);
  // As with the brief, a field that is skipped must still be well-formed JSON.
  broken.insert(broken.find("\"text\":") + 7, "[");
  EXPECT_FALSE(codec::decode_page_alternates(*codec::encode_blob(broken)));
}

// Each reader's part of the record holds its fields as the full record does,
// and nothing else.
TEST(PageRecordCodec, FieldReadsKeepOnlyTheirFields) {
  // The fields below are given values other than their defaults, so that one read by the wrong
  // group shows as a difference.
  PageRecord full = full_record();
  full.blocked_by_robots = true;
  full.indexability = Indexability::NonIndexable;
  full.indexability_reason = "Noindex";
  full.in_sitemap = true;
  full.inlinks = 4;
  full.unique_inlinks = 3;
  full.title_px = 400;
  full.desc_px = 700;
  full.fetch.cookies = {"sid=1; Secure"};
  full.fetch.console_log = {"[error] boom"};
  full.fetch.content_type = "text/html";
  full.fetch.size_bytes = 1234;
  full.fetch.response_ms = 56;
  full.data->meta_descriptions = {"d"};
  full.data->h1 = {"h"};
  full.data->text = "the words";
  full.data->forms = {FormInfo{"http://example.com/post", "post"}};
  full.data->structured.types = {"Article"};
  full.data->structured.parse_errors = {"bad"};
  using store::PageFields;
  // Each entry pairs a group of fields with a function that copies just those from the full record
  // f into the blank record e. Groups that read page data create it first; for the others, such as
  // Headers, it must stay absent although the stored record has it. A field added to a group has
  // to be added here too.
  const std::pair<PageFields, void (*)(const PageRecord&, PageRecord&)> cases[] = {
      {PageFields::Summary,
       [](const PageRecord& f, PageRecord& e) {
         e.is_internal = f.is_internal;
         e.blocked_by_robots = f.blocked_by_robots;
         e.depth = f.depth;
         e.resource_type = f.resource_type;
         e.indexability = f.indexability;
         e.indexability_reason = f.indexability_reason;
         e.in_sitemap = f.in_sitemap;
         e.fetch.status = f.fetch.status;
         e.fetch.redirect_chain = f.fetch.redirect_chain;
         e.fetch.redirect_end_status = f.fetch.redirect_end_status;
         e.fetch.content_type = f.fetch.content_type;
         e.fetch.size_bytes = f.fetch.size_bytes;
         e.fetch.response_ms = f.fetch.response_ms;
       }},
      {PageFields::Headers, [](const PageRecord& f, PageRecord& e) { e.fetch.headers = f.fetch.headers; }},
      {PageFields::Cookies, [](const PageRecord& f, PageRecord& e) { e.fetch.cookies = f.fetch.cookies; }},
      {PageFields::Console, [](const PageRecord& f, PageRecord& e) { e.fetch.console_log = f.fetch.console_log; }},
      {PageFields::Forms,
       [](const PageRecord& f, PageRecord& e) {
         e.data.emplace();
         e.data->forms = f.data->forms;
       }},
      {PageFields::Snippets,
       [](const PageRecord& f, PageRecord& e) {
         e.is_internal = f.is_internal;
         e.title_px = f.title_px;
         e.desc_px = f.desc_px;
         e.data.emplace();
         e.data->titles = f.data->titles;
         e.data->meta_descriptions = f.data->meta_descriptions;
         e.data->h1 = f.data->h1;
       }},
      {PageFields::Inlinks,
       [](const PageRecord& f, PageRecord& e) {
         e.is_internal = f.is_internal;
         e.depth = f.depth;
         e.resource_type = f.resource_type;
         e.indexability = f.indexability;
         e.inlinks = f.inlinks;
         e.unique_inlinks = f.unique_inlinks;
         e.in_sitemap = f.in_sitemap;
         e.fetch.status = f.fetch.status;
         e.fetch.redirect_chain = f.fetch.redirect_chain;
         e.fetch.redirect_end_status = f.fetch.redirect_end_status;
       }},
      {PageFields::Structured,
       [](const PageRecord& f, PageRecord& e) {
         e.is_internal = f.is_internal;
         e.data.emplace();
         e.data->structured = f.data->structured;
       }},
  };
  const auto blob = *codec::encode_page_record(full);
  for (const auto& [fields, keep] : cases) {
    PageRecord expected;
    // The URL is kept by each group, so it is set here and not in the functions.
    expected.url = full.url;
    keep(full, expected);
    // The group selects the decoder, which is then run on the one blob that all cases share.
    auto read = codec::page_fields_decoder(fields)(blob);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, expected) << static_cast<int>(fields);
  }
}

// Crawl files written before the crawler moved the browser's results up
// held them in the fetch result only: they read as they are stored now.
TEST(PageRecordCodec, RecordsWithTheBrowserResultsInTheFetchReadThemAtTheTop) {
  PageRecord old = full_record();
  // The results are copied into the fetch before the top-level ones are cleared, which leaves a
  // record holding them in the fetch alone.
  old.fetch.perf = old.perf;
  old.fetch.axe_violations = old.axe_violations;
  old.fetch.script_results = {{"num", "42"}, {"blank", ""}};
  old.perf.reset();
  old.axe_violations.clear();
  auto back = *codec::decode_page_record(*codec::encode_page_record(old));
  const PageRecord now = full_record();
  EXPECT_EQ(back.perf, now.perf);
  EXPECT_EQ(back.axe_violations, now.axe_violations);
  // The results are moved, not copied: after reading, the fetch no longer holds them. The script
  // results differ, as they are copied to custom_js and also stay in the fetch.
  EXPECT_EQ(back.fetch.perf, std::nullopt);
  EXPECT_TRUE(back.fetch.axe_violations.empty());
  ASSERT_TRUE(back.data);
  EXPECT_EQ(back.data->custom_js, (json::OrderedMap<std::string>{{"num", "42"}, {"blank", ""}}));
  EXPECT_EQ(back.fetch.script_results, old.fetch.script_results);

  // Values the record holds itself stay.
  PageRecord both = now;
  // This blank set of metrics has no cls, while the record's own has 0.125, so taking the wrong
  // one would show.
  both.fetch.perf = PerfMetrics{};
  both.data->custom_js.set("kept", "1");
  both.fetch.script_results = {{"num", "42"}};
  back = *codec::decode_page_record(*codec::encode_page_record(both));
  EXPECT_EQ(back.perf, now.perf);
  // A record that already has custom_js keeps just that; num from the fetch is not merged into it.
  EXPECT_EQ(back.data->custom_js, (json::OrderedMap<std::string>{{"kept", "1"}}));
}

TEST(PageRecordCodec, NonFiniteScoresAndArrayForm) {
  PageRecord r;
  // JSON has no way to write NaN or infinity, so both scores are stored as null and come back as
  // absent.
  r.link_score = std::nan("");
  r.readability = INFINITY;
  auto back = *codec::decode_page_record(*codec::encode_page_record(r));
  EXPECT_EQ(back.link_score, std::nullopt);
  EXPECT_EQ(back.readability, std::nullopt);

  auto full = full_record();
  auto values = tree(*codec::page_record_json(full));
  json::Value arr = json::Value::array();
  for (const auto& m : values.as_object()) arr.push_back(m.second);
  // Builds an array of the first n values, to find how many may be left off the end.
  auto prefix = [&](std::size_t n) {
    json::Value a = json::Value::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back(arr.as_array()[i]);
    return text(a);
  };
  auto as_array = read<PageRecord>(prefix(25));
  EXPECT_EQ(as_array.axe_violations, full.axe_violations);
  // The last three values may be left off and take their defaults, so 22 of 25 are enough. With 21
  // a required one is gone and the record is refused.
  auto short22 = read<PageRecord>(prefix(22));
  EXPECT_TRUE(short22.axe_violations.empty());
  EXPECT_EQ(short22.perf, std::nullopt);
  EXPECT_EQ(short22.spelling_errors, full.spelling_errors);
  EXPECT_EQ(read_error<PageRecord>(prefix(21)).substr(0, 70),
            "invalid length 21, expected struct PageRecord with 25 elements at line");
  // One value more than the record has fields is refused too, where an unknown key in the object
  // form would be skipped.
  arr.push_back(1);
  EXPECT_NE(read_error<PageRecord>(text(arr)), "ok");
}

TEST(FetchResultCodec, FormsAndRules) {
  FetchResult empty;
  auto v = tree(write(empty));
  ASSERT_EQ(v.as_object().size(), 21u);
  for (auto k : {"content_type", "error", "rendered_html", "screenshot_png", "perf"}) EXPECT_TRUE(v.find(k)->is_null()) << k;
  // The body is a list of byte values, so an empty one is an empty list and not an empty string.
  EXPECT_EQ(text(*v.find("body")), "[]");
  EXPECT_EQ(read<FetchResult>(write(empty)), empty);

  FetchResult f;
  f.body = std::string("\x00\xff\n", 3);
  f.headers = {{"link", "a"}, {"link", "b"}};
  f.error = std::pair{FetchErrorKind::Dns, std::string("no such host")};
  auto written = tree(write(f));
  // As numbers, bytes that are not valid text survive: zero, 255 and a newline here.
  EXPECT_EQ(text(*written.find("body")), "[0,255,10]");
  // Headers are written as pairs rather than as an object, which keeps repeated names and their
  // order.
  EXPECT_EQ(text(*written.find("headers")), "[[\"link\",\"a\"],[\"link\",\"b\"]]");
  EXPECT_EQ(read<FetchResult>(write(f)), f);

  // Both helpers work on a copy of the written tree, so one case does not change the next.
  auto with = [&](std::string_view key, std::string raw) {
    auto t = written;
    t.set(std::string(key), tree(raw));
    return text(t);
  };
  auto without = [&](std::initializer_list<std::string_view> keys) {
    auto t = written;
    for (auto k : keys) std::erase_if(t.as_object(), [&](const auto& m) { return m.first == k; });
    return text(t);
  };
  // The body takes values of 0 to 255 and the status up to 65535. An error is a pair of kind and
  // text: one element is reported as a wrong length, a third as trailing characters. A repeated
  // key is refused even when both values are the same.
  struct Case {
    std::string json;
    std::string expected;
  } cases[] = {
      {with("body", "[256]"), "invalid value: integer `256`, expected u8"},
      {with("body", "[-1]"), "invalid value"},
      {with("status", "65535"), "ok"},
      {with("status", "65536"), "invalid value: integer `65536`, expected u16"},
      {with("status", "200.5"), "invalid type"},
      {without({"perf", "axe_violations", "script_results", "rendered", "redirect_end_status"}), "ok"},
      {without({"console_log"}), "missing field `console_log`"},
      {with("error", "[{\"dns\":null},\"no such host\"]"), "ok"},
      {with("error", "[\"dns\"]"), "invalid length 1, expected a tuple of size 2"},
      {with("error", "[\"dns\",\"a\",\"b\"]"), "trailing characters"},
      {with("error", "[\"nxdomain\",\"x\"]"), "unknown variant `nxdomain`, expected one of `dns`, `connection_refused`"},
      {with("headers", "[[\"a\"]]"), "invalid length 1, expected a tuple of size 2"},
      {with("redirect_chain", "[{\"url\":\"u\",\"status\":301,\"location\":\"../x\"}]"), "ok"},
      {with("zzz", "{\"a\":[1,2]}"), "ok"},
      {"{\"url\":\"a\",\"url\":\"a\"}", "duplicate field `url`"},
  };
  for (const auto& c : cases) {
    std::string got = read_error<FetchResult>(c.json);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.json;
  }
  // Accepting the object form is not enough; it has to give the same kind and text as the plain
  // word.
  EXPECT_EQ(read<FetchResult>(with("error", "[{\"dns\":null},\"no such host\"]")).error, f.error);
  // A hop of the redirect chain may be an array as well, with its values in field order: URL,
  // status, location.
  EXPECT_EQ(read<FetchResult>(with("redirect_chain", "[[\"u\",301,\"../x\"]]")).redirect_chain[0].location, "../x");

  // Positional: 16 values suffice, 15 do not.
  json::Value arr = json::Value::array();
  auto fields = tree(write(empty));
  for (const auto& m : fields.as_object()) arr.push_back(m.second);
  // The last five of the 21 values may be left off, as many as the keys that the object form
  // allows to be absent in the cases above.
  arr.as_array().resize(16);
  EXPECT_EQ(read<FetchResult>(text(arr)), empty);
  arr.as_array().resize(15);
  EXPECT_EQ(read_error<FetchResult>(text(arr)).substr(0, 63),
            "invalid length 15, expected struct FetchResult with 21 elements");
}

TEST(PerfAndAxeCodec, FormsAndRules) {
  PerfMetrics none;
  // The timings and cls can be unknown and are written as null, while the byte and request counts
  // start at 0.
  EXPECT_EQ(write(none),
            "{\"lcp_ms\":null,\"lcp_element\":null,\"cls\":null,\"tbt_ms\":null,\"fcp_ms\":null,\"ttfb_ms\":null,"
            "\"dcl_ms\":null,\"load_ms\":null,\"transfer_bytes\":0,\"request_count\":0,\"js_bytes\":0,"
            "\"css_bytes\":0,\"img_bytes\":0,\"throttled\":false}");
  PerfMetrics p;
  p.cls = 0.125;
  EXPECT_NE(write(p).find("\"cls\":0.125,"), std::string::npos);
  // NaN is written as null here as well, so it reads back as no value.
  p.cls = std::nan("");
  EXPECT_EQ(read<PerfMetrics>(write(p)).cls, std::nullopt);

  // The five counts are required. The nullable fields are not among them, and leaving those out is
  // no error, so the first complaint below is about throttled.
  const std::string base = "\"transfer_bytes\":0,\"request_count\":0,\"js_bytes\":0,\"css_bytes\":0,\"img_bytes\":0";
  // A whole number is accepted where a fraction is expected.
  EXPECT_EQ(read<PerfMetrics>("{\"cls\":0," + base + ",\"throttled\":true}").cls, 0.0);
  EXPECT_EQ(read_error<PerfMetrics>("{" + base + "}").substr(0, 28), "missing field `throttled` at");
  EXPECT_NE(read_error<PerfMetrics>("{\"request_count\":4294967296}"), "ok");
  EXPECT_NE(read_error<PerfMetrics>("{\"lcp_ms\":-1}"), "ok");
  // The array form is held to the same rule: 13 values stop just short of throttled, which has no
  // default.
  EXPECT_EQ(read_error<PerfMetrics>("[null,null,null,null,null,null,null,null,0,0,0,0,0]").substr(0, 63),
            "invalid length 13, expected struct PerfMetrics with 14 elements");

  AxeViolation a{"id", "minor", "h", "u", {}, 2};
  EXPECT_EQ(write(a), "{\"id\":\"id\",\"impact\":\"minor\",\"help\":\"h\",\"help_url\":\"u\",\"tags\":[],\"nodes\":2}");
  EXPECT_EQ(read<AxeViolation>("[\"id\",\"minor\",\"h\",\"u\",[],2]"), a);
  // The impact must be a string; null does not stand for an empty one.
  EXPECT_NE(read_error<AxeViolation>("{\"id\":\"id\",\"impact\":null,\"help\":\"h\",\"help_url\":\"u\",\"tags\":[],\"nodes\":2}"),
            "ok");
}

TEST(PageDataCodec, FormsAndRules) {
  PageData fresh;
  auto v = tree(write(fresh));
  ASSERT_EQ(v.as_object().size(), 42u);
  EXPECT_TRUE(v.find("lang")->is_null());
  EXPECT_TRUE(v.find("unnamed_links")->is_null());
  EXPECT_EQ(text(*v.find("og")), "{}");
  EXPECT_EQ(read<PageData>(write(fresh)), fresh);

  PageData d;
  // An empty lang and an absent one are different values, so the first is written as an empty
  // string and the second as null.
  d.lang = "";
  // The largest 64-bit value, 18446744073709551615, would lose digits as a double and overflow a
  // signed integer, so it shows that the number is kept as unsigned throughout.
  d.simhash = std::numeric_limits<std::uint64_t>::max();
  auto dtext = write(d);
  EXPECT_NE(dtext.find("\"lang\":\"\""), std::string::npos);
  EXPECT_NE(dtext.find("\"simhash\":18446744073709551615"), std::string::npos);
  EXPECT_EQ(read<PageData>(dtext), d);

  // These eight keys may be absent, and each then takes the value it has in a fresh record.
  auto obj = tree(write(fresh));
  for (auto k : {"custom_js", "toc_links", "tables", "lists", "article_modified", "article_published", "unnamed_links",
                 "canonicals_outside_head"})
    std::erase_if(obj.as_object(), [&](const auto& m) { return m.first == k; });
  EXPECT_EQ(read<PageData>(text(obj)), fresh);

  auto og = tree(write(fresh));
  // Inside a map a repeated name is no error, unlike a repeated field of a record. The last value
  // wins and the first place is kept, which leaves two entries with og:title first, holding c.
  og.set("og", tree("{\"og:title\":\"a\",\"og:type\":\"b\",\"og:title\":\"c\"}"));
  auto twice = read<PageData>(text(og));
  ASSERT_EQ(twice.og.size(), 2u);
  EXPECT_EQ(twice.og[0], (std::pair<std::string, std::string>{"og:title", "c"}));

  json::Value arr = json::Value::array();
  auto fields = tree(write(fresh));
  for (const auto& m : fields.as_object()) arr.push_back(m.second);
  auto prefix = [&](std::size_t n) {
    json::Value a = json::Value::array();
    for (std::size_t i = 0; i < n && i < arr.as_array().size(); ++i) a.push_back(arr.as_array()[i]);
    // Asking for more values than there are adds a single extra one, so 43 gives the full 42 and a
    // zero.
    if (n > arr.as_array().size()) a.push_back(0);
    return text(a);
  };
  EXPECT_EQ(read<PageData>(prefix(35)), fresh);
  EXPECT_EQ(read_error<PageData>(prefix(12)).substr(0, 60), "invalid length 12, expected struct PageData with 42 elements");
  // The length named is where reading gave up, not how many values were given. After 30 values it
  // passes over one field that may be absent and fails at the next, so it reports 31.
  EXPECT_EQ(read_error<PageData>(prefix(30)).substr(0, 60), "invalid length 31, expected struct PageData with 42 elements");
  EXPECT_NE(read_error<PageData>(prefix(43)), "ok");

  // The repeated h1 and the bad word counts are reported although titles is absent as well: values
  // are checked as they are read, and absent fields after the object has ended.
  struct Case {
    std::string json;
    std::string expected;
  } cases[] = {
      {"{}", "missing field `titles`"},
      {"{\"h1\":[],\"h1\":[]}", "duplicate field `h1`"},
      {"{\"word_count\":-1}", "invalid value"},
      {"{\"word_count\":1.5}", "invalid type"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PageData>(c.json).substr(0, c.expected.size()), c.expected);
}

TEST(ReferenceRecordsCodec, FormsAndRules) {
  Link l{"f", "t", LinkKind::Css, "", std::nullopt, true, LinkPosition::Unknown, LinkPathType::PathRelative,
         std::nullopt, std::nullopt, false};
  EXPECT_EQ(write(l),
            "{\"from\":\"f\",\"to\":\"t\",\"kind\":\"css\",\"anchor\":\"\",\"alt\":null,\"nofollow\":true,"
            "\"position\":\"unknown\",\"path_type\":\"path_relative\",\"target\":null,\"rel\":null,"
            "\"in_rendered_only\":false}");
  // Left without its closing brace so that a case can add more keys. The alt, target and rel keys
  // are absent and must read as null, and the kind is given in its object form.
  const std::string head = "{\"from\":\"f\",\"to\":\"t\",\"kind\":{\"css\":null},\"anchor\":\"\",\"nofollow\":true,"
                           "\"position\":\"unknown\",\"path_type\":\"path_relative\",\"in_rendered_only\":false";
  EXPECT_EQ(read<Link>(head + ",\"score\":9}"), l);
  EXPECT_EQ(read_error<Link>("{\"from\":\"f\",\"to\":\"t\",\"kind\":\"css\"}").substr(0, 24), "missing field `anchor` a");
  // Names of variants are matched with their case. In the line below, unknown is refused as a kind
  // although it is a valid position.
  EXPECT_EQ(read_error<Link>("{\"kind\":\"Hyperlink\"}").substr(0, 29), "unknown variant `Hyperlink`, ");
  EXPECT_EQ(read_error<Link>("{\"kind\":\"unknown\"}").substr(0, 27), "unknown variant `unknown`, ");

  // The width is text and not a number, which lets a value such as 100% through unchanged.
  ImageRef img{"i.png", std::nullopt, std::nullopt, "100%", std::nullopt, {}, false};
  EXPECT_NE(write(img).find("\"width\":\"100%\",\"height\":null,\"srcset\":[]"), std::string::npos);
  EXPECT_EQ(read<ImageRef>(write(img)), img);
  // An image without srcset is refused, although the list may be empty when it is given.
  EXPECT_EQ(read_error<ImageRef>("{\"src\":\"a\",\"is_background\":false}").substr(0, 24), "missing field `srcset` a");
  EXPECT_EQ(read_error<HreflangRef>("{\"lang\":\"en\",\"url\":\"u\"}").substr(0, 24), "missing field `source` a");
  // Each field of a form has a default, so an empty object is a complete one.
  EXPECT_EQ(read<FormInfo>("{}"), FormInfo{});
  EXPECT_EQ(read<FormInfo>("{\"action\":null,\"method\":\"post\"}"), (FormInfo{std::nullopt, "post"}));

  Directives none;
  EXPECT_EQ(write(none),
            "{\"meta_robots\":[],\"x_robots\":[],\"noindex\":false,\"nofollow\":false,\"none\":false,"
            "\"noarchive\":false,\"nosnippet\":false,\"noimageindex\":false,\"max_snippet\":null,"
            "\"max_image_preview\":null,\"max_video_preview\":null,\"unavailable_after\":null,\"outside_head\":false}");
  auto dir = tree(write(none));
  // The limit is held as text, so -1 in quotes is read and the bare number -1 is refused.
  dir.set("max_snippet", "-1");
  EXPECT_EQ(read<Directives>(text(dir)).max_snippet, "-1");
  dir.set("max_snippet", -1);
  EXPECT_NE(read_error<Directives>(text(dir)), "ok");
  // The field is made valid again first, so that the error that follows is about outside_head and
  // not about this value.
  dir.set("max_snippet", nullptr);
  std::erase_if(dir.as_object(), [](const auto& m) { return m.first == "outside_head"; });
  EXPECT_EQ(read_error<Directives>(text(dir)).substr(0, 29), "missing field `outside_head` ");
  EXPECT_EQ(read_error<StructuredData>("{\"json_ld\":[],\"microdata_types\":[],\"rdfa_types\":[],\"types\":[],\"version\":1}")
                .substr(0, 30),
            "missing field `parse_errors` a");
}

TEST(MetaRecordsCodec, FormsAndRules) {
  HealthRecord h{87, 120, 16};
  EXPECT_EQ(codec::encode_health_record(h), "{\"score\":87,\"pages\":120,\"pages_with_errors\":16}");
  // Fixes the exact length of the stored text: an added space or key would change it.
  EXPECT_EQ(codec::encode_health_record(h).size(), 47u);
  auto health = [](std::string_view t) {
    auto r = codec::decode_health_record(t);
    return r ? std::string("ok") : r.error().message;
  };
  // The score fits one unsigned byte: 255 is the last value accepted, while 256, -1 and the
  // fraction 87.0 are refused.
  EXPECT_EQ(health("{\"score\":255,\"pages\":1,\"pages_with_errors\":0}"), "ok");
  for (auto bad : {"256", "-1", "87.0"})
    EXPECT_NE(health(std::string("{\"score\":") + bad + ",\"pages\":1,\"pages_with_errors\":0}"), "ok") << bad;
  EXPECT_EQ(health("{\"x\":[[{}]],\"score\":1,\"pages\":1,\"pages_with_errors\":0}"), "ok");
  EXPECT_EQ(health("{\"score\":1,\"pages\":1}").substr(0, 34), "missing field `pages_with_errors` ");
  EXPECT_EQ(health("{}").substr(0, 22), "missing field `score` ");
  // White space after the record is allowed, but another character there is an error, as the x
  // below shows.
  EXPECT_EQ(*codec::decode_health_record("[87,120,16]\n"), h);
  EXPECT_EQ(health("[87,120]").substr(0, 14), "invalid length");
  EXPECT_EQ(health("[87,120,16]x").substr(0, 19), "trailing characters");

  SiteFacts facts{"https://example.com", std::nullopt, 404};
  EXPECT_EQ(codec::encode_site_facts(facts),
            "{\"origin\":\"https://example.com\",\"robots_txt\":null,\"llms_txt_status\":404}");
  // The robots text may be absent or null, but the origin may be neither: the next line refuses a
  // null one.
  EXPECT_EQ(*codec::decode_site_facts("{\"origin\":\"o\",\"llms_txt_status\":1}"), (SiteFacts{"o", std::nullopt, 1}));
  EXPECT_FALSE(codec::decode_site_facts("{\"origin\":null,\"llms_txt_status\":1}"));
  EXPECT_EQ(*codec::decode_import_priority("{}"), ImportPriority{});

  // Object and array forms may be mixed within one list. The first entry has no reasons and gets
  // an empty list, while an entry without a URL makes the whole list fail.
  auto recs = codec::decode_recommendation_list("[{\"url\":\"a\"},[\"b\",[{\"text\":\"t\",\"quote\":\"q\"}]]]");
  ASSERT_TRUE(recs) << recs.error().message;
  EXPECT_EQ(*recs, (std::vector<Recommendation>{{"a", {}}, {"b", {{"t", "q"}}}}));
  EXPECT_FALSE(codec::decode_recommendation_list("[{\"url\":\"a\"},{\"reasons\":[]}]"));

  EXPECT_EQ(codec::encode_string_list({}), "[]");
  EXPECT_EQ(*codec::decode_string_list("[]"), std::vector<std::string>{});
  EXPECT_FALSE(codec::decode_string_list("[null]"));

  // The state is stored as a bare word and not as JSON, so the same word in quotes is refused, as
  // is one with a capital.
  EXPECT_EQ(codec::encode_crawl_state(CrawlState::Analysing), "analysing");
  EXPECT_EQ(*codec::decode_crawl_state("running"), CrawlState::Running);
  EXPECT_FALSE(codec::decode_crawl_state("Running"));
  EXPECT_FALSE(codec::decode_crawl_state("\"running\""));
  // A tab's word is turned into its number, and the word must match exactly: URL in capitals is
  // unknown and the error lists the accepted ones.
  EXPECT_EQ(*codec::decode_tab_word("url"), 4);
  EXPECT_EQ(*codec::decode_tab_word("logs"), 29);
  auto bad_tab = codec::decode_tab_word("URL");
  ASSERT_FALSE(bad_tab);
  EXPECT_EQ(bad_tab.error().message.substr(0, 46), "unknown variant `URL`, expected one of `intern");
}
