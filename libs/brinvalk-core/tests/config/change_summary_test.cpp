// Change summaries: written form, value form, reading rules.
#include "brinvalk/core/config/change_summary.hpp"

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "read_check.hpp"

using namespace brinvalk::core;
using checks::ErrorCase;
using checks::text_error;

namespace {

// ReadingErrors edits the compact text of this record by literal search, so changing health_after,
// counts, regression or reasons here means changing its search strings too. health_after is a
// present 0, which has to stay distinct from the null of an absent value.
ChangeSummary sample() {
  ChangeSummary s;
  s.health_before = 90;
  s.health_after = 0;
  s.urls_with_errors_after = 3;
  s.new_findings = {{"broken_link", "https://a.test/x"}};
  s.worsened_findings = {{"missing_title", 1, 4}};
  s.counts = {{"new_urls", 2}, {"removed_urls", 0}};
  s.new_broken = 1;
  s.regression = true;
  s.reasons = {"health_drop", "new_broken"};
  s.baseline = "20240501-100000-site";
  return s;
}

// The 16 values without a baseline, as an array.
constexpr const char* kSixteen = R"([null,null,0,0,0,0,0,0,[],[],[],[],0,0,false,[])";

}  // namespace

TEST(ChangeSummaryJson, WrittenFormAndValueFormAgree) {
  ChangeSummary empty;
  std::string text = *json::to_compact(empty);
  EXPECT_EQ(text, R"({"health_before":null,"health_after":null,"urls_with_errors_before":0,"urls_with_errors_after":0,)"
                  R"("urls_with_notices_before":0,"urls_with_notices_after":0,"urls_with_improvements_before":0,)"
                  R"("urls_with_improvements_after":0,"new_findings":[],"worsened_findings":[],"resolved_findings":[],)"
                  R"("counts":[],"lost_indexable":0,"new_broken":0,"regression":false,"reasons":[],"baseline":null})");
  // Reading the text back has to restore the absent health values and baseline as absent, not as
  // zero or empty text.
  EXPECT_EQ(*json::from_text<ChangeSummary>(text), empty);

  ChangeSummary s = sample();
  auto value = json::to_value(s);
  ASSERT_TRUE(value);
  // The record can be written directly or by way of a json value; both routes must give the same
  // bytes, including member order.
  EXPECT_EQ(json::to_pretty_text(*value), *json::to_pretty(s));
  // A count is written as a two-element array, not as an object, and each nesting level indents by
  // two more spaces.
  EXPECT_NE(json::to_pretty(s)->find("\"counts\": [\n    [\n      \"new_urls\",\n      2\n    ],"), std::string::npos);
  EXPECT_EQ(*json::from_value<ChangeSummary>(*value), s);
}

TEST(ChangeSummaryJson, ReadingRules) {
  // health_before and baseline are left out and read as absent, while the given health_after of 0
  // stays a value. The unknown member extra is skipped with everything inside it, and members may
  // come in any order.
  auto s = json::from_text<ChangeSummary>(R"({"urls_with_errors_before":1,"urls_with_errors_after":2,
      "urls_with_notices_before":0,"urls_with_notices_after":0,"urls_with_improvements_before":0,
      "urls_with_improvements_after":0,"new_findings":[],"worsened_findings":[["t",1,2]],"resolved_findings":[],
      "counts":[["title_changed",3]],"lost_indexable":0,"new_broken":0,"regression":false,"reasons":[],
      "health_after":0,"extra":{"a":[1]}})");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_FALSE(s->health_before);
  EXPECT_EQ(s->health_after, 0);
  EXPECT_FALSE(s->baseline);
  EXPECT_EQ(s->worsened_findings, (std::vector<WorsenedFinding>{{"t", 1, 2}}));
  EXPECT_EQ(s->counts.size(), 1u);

  // kSixteen leaves its bracket open so that a caller can close it or add more. The 17th value,
  // the baseline, may be missing at the end of the array.
  auto arr = json::from_text<ChangeSummary>(std::string(kSixteen) + "]");
  ASSERT_TRUE(arr);
  EXPECT_FALSE(arr->baseline);
  EXPECT_EQ(json::from_text<ChangeSummary>(std::string(kSixteen) + ",\"b\"]")->baseline, "b");
}

TEST(ChangeSummaryJson, ReadingErrors) {
  const std::string full = *json::to_compact(sample());
  // Works on a copy, so full stays intact for the next case. The searched text must occur in full:
  // otherwise find returns npos and replace throws std::out_of_range.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = full;
    return t.replace(t.find(from), from.size(), to);
  };
  std::string no_regression = replaced(R"("regression":true,)", "");
  std::string no_counts = replaced(R"("counts":[["new_urls",2],["removed_urls",0]],)", "");
  std::string_view reasons = R"("reasons":["health_drop","new_broken"],)";
  // With both counts and reasons gone, the error names counts, the earlier of the two in the
  // written order.
  no_counts.erase(no_counts.find(reasons), reasons.size());
  std::string health_300 = replaced(R"("health_after":0)", R"("health_after":300)");
  std::string health_fraction = replaced(R"("health_after":0)", R"("health_after":87.5)");
  // substr(1) drops the opening brace, which puts an extra counts member ahead of the complete
  // record.
  std::string counts_twice = "{\"counts\":[]," + full.substr(1);
  std::string sixteen(kSixteen);
  // The last comma stands before the final empty list, so the cut leaves 15 values. That is one
  // short, because reasons is required while the baseline after it is not.
  std::string fifteen = sixteen.substr(0, sixteen.rfind(',')) + "]";
  // The null fills the 17th place, so the 1 is the 18th value and is refused.
  std::string eighteen = sixteen + ",null,1]";

  // For an empty object the first missing field is urls_with_errors_before, since the two health
  // values ahead of it are optional.
  ErrorCase cases[] = {
      {"{}", "missing field `urls_with_errors_before`"},
      {no_regression.c_str(), "missing field `regression`"},
      {no_counts.c_str(), "missing field `counts`"},
      {health_300.c_str(), "invalid value: integer `300`, expected u8"},
      {health_fraction.c_str(), "invalid type: floating point `87.5`, expected u8"},
      {counts_twice.c_str(), "duplicate field `counts`"},
      {fifteen.c_str(), "invalid length 15, expected struct ChangeSummary with 17 elements"},
      {eighteen.c_str(), "trailing characters"},
      {R"([null,null,0,0,0,0,0,0,[],[],[],[["a"]],0,0,false,[]])", "invalid length 1, expected a tuple of size 2"},
      {R"([null,null,0,0,0,0,0,0,[],[],[],{"a":1},0,0,false,[]])", "invalid type: map, expected a sequence"},
      {R"([null,null,0,0,0,0,0,0,[{"issue_id":"x"}],[],[],[],0,0,false,[]])", "missing field `url`"},
      {R"([null,null,0,0,0,0,0,0,[],[["x",1]],[],[],0,0,false,[]])",
       "invalid length 2, expected struct WorsenedFinding with 3 elements"},
      {R"("changes")", "invalid type: string \"changes\", expected struct ChangeSummary"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<ChangeSummary>(c.text), c.want) << c.text;
}
