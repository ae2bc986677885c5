/*
 * Pins the texts and JSON shapes that the answer helpers hand to a client: cut strings, capped
 * arrays, paging fields, status hints and error sentences. Most JSON cases parse a value, let a
 * helper change it in place and compare the compact text, so the order of keys counts as much as
 * their values. The tests share no state and can run in any order. Much of the wording is compared
 * literally, so a reworded hint or message has to be changed here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brinvalk/core/config/export_request.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/mcp/answers.hpp"
#include "brinvalk/service/error.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {
// Uses EXPECT because ASSERT needs a function returning void. Bad input is thus reported with its
// text, and the test goes on with a null value.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}
}  // namespace

TEST(Answers, CutTextCountsCharacters) {
  // The ellipsis comes on top of the limit: 301 letters become 300 and the mark, while exactly 300
  // stay as they are.
  EXPECT_EQ(cut_text(std::string(301, 'a'), 300), std::string(300, 'a') + "\u2026");
  EXPECT_EQ(cut_text(std::string(300, 'a'), 300), std::string(300, 'a'));
  std::string accents;
  // Five letters of two bytes each: a count of bytes would see 10 and cut the text at a limit of
  // 5.
  for (int i = 0; i < 5; ++i) accents += "\u00e9";
  EXPECT_EQ(cut_text(accents, 5), accents);
  EXPECT_EQ(cut_text(accents, 2), "\u00e9\u00e9\u2026");

  json::Value v = parse(R"({"a":"ééé","b":["abcd",{"c":"xy"}],"abcdef":1})");
  // The cut reaches strings nested in arrays and objects but leaves keys alone: "abcdef" stays
  // whole at a limit of 2.
  truncate_json_strings(v, 2);
  EXPECT_EQ(json::to_compact_text(v), R"({"a":"éé…","b":["ab…",{"c":"xy"}],"abcdef":1})");
}

TEST(Answers, CapArraysRecordsTotals) {
  json::Value v = parse(R"({"inlinks":[1,2,3],"inlinks_total":0,"x":{"deep":[1,2,3,4]},"rows":[[1,2,3],{"y":[1,2,3]}],"ok":[1,2]})");
  // A total already there is overwritten in place, here 0 by 3; otherwise one is added. An array
  // directly inside another has no key to carry a total, so [1,2,3] in "rows" stays whole, while
  // "y" in the object beside it is capped. An array exactly at the limit gets no total.
  cap_json_arrays(v, 2);
  EXPECT_EQ(json::to_compact_text(v),
            R"({"inlinks":[1,2],"inlinks_total":3,"x":{"deep":[1,2],"deep_total":4},"rows":[[1,2,3],{"y":[1,2],"y_total":3}],"ok":[1,2]})");

  json::Value::Array list;
  for (int i = 0; i < 25; ++i) list.emplace_back(i);
  json::Value failures = json::Value::Object{{"failures", std::move(list)}};
  cap_json_arrays(failures, 10);
  EXPECT_EQ(failures.find("failures")->as_array().size(), 10u);
  // A new total goes to the end of the object, and it holds the length before the cut: 25, not 10.
  EXPECT_EQ(failures.as_object().back().first, "failures_total");
  EXPECT_EQ(failures.find("failures_total")->as_uint(), 25u);

  json::Value top = parse("[[1,2,3]]");
  cap_json_arrays(top, 1);
  EXPECT_EQ(json::to_compact_text(top), "[[1,2,3]]");
}

TEST(Answers, PercentRoundsToOneDecimal) {
  // 12.25 is exact in binary, so this is a true tie, and it rounds up. A whole percentage still
  // keeps its decimal in the text.
  EXPECT_EQ(json::to_compact_text(json::Value(round_percent(12.25))), "12.3");
  EXPECT_EQ(json::to_compact_text(json::Value(round_percent(50))), "50.0");
  EXPECT_EQ(round_percent(0.04), 0.0);
}

TEST(Answers, ToolResults) {
  // A success is written as compact JSON, where 2.0 must not shrink to 2; an error's text goes out
  // as it is, without quotes.
  auto ok = to_tool_result(parse(R"({"a":[1,2.0,"x\ny"]})"));
  EXPECT_FALSE(ok.is_error);
  EXPECT_EQ(ok.text, R"({"a":[1,2.0,"x\ny"]})");
  auto err = to_tool_result(tl::unexpected(std::string("no crawl with id 'x'")));
  EXPECT_TRUE(err.is_error);
  EXPECT_EQ(err.text, "no crawl with id 'x'");
  // An answer that cannot be written is a failure, never "null" as success.
  auto bad = to_tool_result(json_tool_result(std::vector<double>{std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_TRUE(bad.is_error);
  EXPECT_TRUE(bad.text.starts_with("internal error: could not serialise result: ")) << bad.text;
}

TEST(Answers, ParseChoice) {
  using brinvalk::core::TabId;
  // Blanks around a value are ignored but case is not, so "Links" is refused. The message quotes
  // the input untrimmed, as ' nope ' below shows, and lists the valid values in their fixed order.
  EXPECT_EQ(parse_choice<TabId>("tab", " links "), TabId::Links);
  auto bad = parse_choice<TabId>("tab", "Links");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid tab 'Links'. Valid values: internal, external, security, "));
  EXPECT_TRUE(bad.error().ends_with(", performance, geo, logs"));
  auto empty = parse_choice<brinvalk::core::ReportKind>("report", " nope ");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("invalid report ' nope '. Valid values: crawl_summary, redirect_map, "));
  EXPECT_FALSE(parse_choice<brinvalk::core::BulkExportKind>("bulk export", ""));
}

TEST(Answers, StatusHintsAndLinkPages) {
  using S = CrawlStateWord;
  EXPECT_EQ(crawl_status_hint(S::Idle, false), "idle: resume_crawl continues queued URLs, or the crawl never started");
  // The flag makes no difference while work goes on. For a finished or failed crawl it switches
  // the hint to run_analysis.
  EXPECT_EQ(crawl_status_hint(S::Running, false), crawl_status_hint(S::Analysing, true));
  EXPECT_EQ(crawl_status_hint(S::Running, false), "still working: call crawl_status again (wait_seconds lets the server wait)");
  EXPECT_EQ(crawl_status_hint(S::Paused, false), "paused: resume_crawl continues it");
  EXPECT_EQ(crawl_status_hint(S::Finished, true), "crawl data complete but analysis did not finish: call run_analysis");
  EXPECT_EQ(crawl_status_hint(S::Finished, false), "done: list_issues, query_urls, export");
  EXPECT_EQ(crawl_status_hint(S::Failed, false), "failed: see `error`; resume_crawl may continue it");
  // An analysis cut off by the end of the program leaves the crawl failed.
  EXPECT_EQ(crawl_status_hint(S::Failed, true), crawl_status_hint(S::Finished, true));
  EXPECT_EQ(crawl_state_word(S::Analysing), "analysing");

  // Each source is 250 characters long, over the 200 that a link row keeps, so the same pages test
  // both the cut and the paging.
  auto page = [](std::size_t rows, std::uint64_t total, std::uint64_t offset) {
    json::Value::Array list(rows, json::Value::Object{{"source", std::string(250, 'a')}});
    return links_page_answer("c", "https://a/", "in", std::move(list), total, offset);
  };
  // 150 + 49 = 199 is below 200, so one row is left and the next page starts at 199. With 50 rows
  // the sum reaches the total and the next offset is null.
  auto partial = page(49, 200, 150);
  EXPECT_EQ(partial.find("next_offset")->as_uint(), 199u);
  EXPECT_EQ(partial.find("returned")->as_uint(), 49u);
  EXPECT_EQ(partial.find("links")->as_array()[0].find("source")->as_string(), std::string(200, 'a') + "\u2026");
  EXPECT_TRUE(page(50, 200, 150).find("next_offset")->is_null());
  // Fixes the order of the keys too: the paging fields come before the links, so they are read
  // first.
  std::string keys;
  for (const auto& [k, v] : partial.as_object()) keys += k + ",";
  EXPECT_EQ(keys, "crawl_id,url,direction,total,offset,returned,next_offset,links,");
}

TEST(Answers, SmallRoutines) {
  // Blank, slash, colon and dot each become one hyphen, and hyphens already there are not merged.
  // Letters beyond ASCII, digits and underscores stay.
  EXPECT_EQ(sanitize_name_part("a b/c:d.e--Stra\u00dfe_\u00c9t\u00e9 2"), "a-b-c-d-e--Stra\u00dfe_\u00c9t\u00e9-2");
  EXPECT_EQ(sanitize_name_part(""), "");
  // The name is matched with its case, which passes over the first entry; of two equal names the
  // first one wins, so 7 and not 9.
  auto hit = find_internal_html_count({{"Internal.html", 1}, {"internal.html", 7}, {"internal.html", 9}});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->second, 7u);
  EXPECT_FALSE(find_internal_html_count({}));
}

TEST(Answers, ToolErrorTexts) {
  using brinvalk::service::ServiceError;
  using K = brinvalk::service::ServiceErrorKind;
  EXPECT_EQ(format_tool_error(ServiceError::invalid_input("the list file contains no URLs")),
            "invalid input: the list file contains no URLs.");
  EXPECT_EQ(format_tool_error(ServiceError::conflict("the crawl is still stopping: retry in a moment")),
            "conflict: the crawl is still stopping: retry in a moment. Hint: check the current state with crawl_status "
            "or mirror_status and retry.");
  // Full stops at the end are reduced to one. In the next case a blank follows them, so they are
  // not at the end: they stay, and a stop is added after the blank.
  EXPECT_EQ(format_tool_error(ServiceError::make(K::Io, "disk full...")), "I/O error: disk full.");
  EXPECT_EQ(format_tool_error(ServiceError::make(K::Io, "wait... ")), "I/O error: wait... .");
  EXPECT_EQ(format_tool_error(ServiceError::make(K::Storage, "caf\u00e9")), "storage error: caf\u00e9.");
  // A URL at the end keeps its own characters and gets no full stop.
  EXPECT_EQ(format_tool_error(ServiceError::invalid_input("URL not in crawl: http://127.0.0.1:8080/")),
            "invalid input: URL not in crawl: http://127.0.0.1:8080/");
  EXPECT_EQ(format_tool_error(ServiceError::invalid_input("URL not in crawl: http://127.0.0.1:8080/a.")),
            "invalid input: URL not in crawl: http://127.0.0.1:8080/a.");
  // The blank after the URL means that the text does not end in the URL, so the full stop is added
  // after all.
  EXPECT_EQ(format_tool_error(ServiceError::make(K::Network, "timed out: http://site.test/ ")),
            "network error: timed out: http://site.test/ .");
  // An empty message still gets its stop: "not found: ." is 12 characters. The hint after it is
  // checked by its length alone, so rewording it means counting again.
  std::string hint_a = format_tool_error(ServiceError::not_found(""));
  EXPECT_EQ(hint_a.substr(0, 12), "not found: .");
  EXPECT_EQ(hint_a.size() - 12, 155u);
  EXPECT_EQ(format_tool_error(ServiceError::make(K::Render, "Chromium is missing")),
            "rendering error: Chromium is missing. Hint: JavaScript rendering needs Chromium; call chromium_status.");
}
