// brinvalk::mcp brinvalk::core
// Reading a start_crawl call with configuration overrides, and building and
// writing a 200-row answer as a tool result.
#include <benchmark/benchmark.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/mcp/answers.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

// The JSON parsing, the reading into typed parameters and the merge over the base configuration
// are timed together. The base is const and shared, so each iteration starts from the same
// defaults.
static void StartCrawlWithOverrides(benchmark::State& state) {
  const std::string text =
      R"({"url":"https://example.com/","max_urls":500,"threads":4,"include":["/docs/"],"overrides":{"crawl_subdomains":true,"max_rps":2.0,"headers":[["X-A","1"]],"thresholds":{"title_max_chars":70}}})";
  const brinvalk::core::CrawlConfig base;
  for (auto _ : state) {
    auto args = json::parse(text);
    auto params = read_tool_params<StartCrawlParams>(&*args);
    // The overrides can be dereferenced because the fixed text contains that member. It mixes a
    // flag, a number, a list of pairs and a nested object, so several kinds of value are
    // converted.
    auto config = apply_config_overrides("CrawlConfig", base, *params->overrides);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(StartCrawlWithOverrides)->Unit(benchmark::kMicrosecond);

static void Answer200Rows(benchmark::State& state) {
  for (auto _ : state) {
    // The rows are rebuilt in each iteration because they are moved into the answer, which is
    // itself moved into the result. Building them is therefore part of the measured time.
    json::Value::Array rows;
    rows.reserve(200);
    for (int i = 0; i < 200; ++i)
      rows.push_back(json::Value::Object{{"url", "https://example.com/docs/page-" + std::to_string(i) + ".html"},
                                         {"status", 200},
                                         {"indexability", "indexable"},
                                         {"title", "A page title of about the usual length, number " + std::to_string(i)},
                                         {"depth", i % 7},
                                         {"inlinks", i * 3}});
    json::Value answer = json::Value::Object{{"crawl_id", "c1"}, {"total", 5000}, {"offset", 0}, {"returned", 200},
                                             {"next_offset", 200}, {"rows", std::move(rows)}};
    // The strings built here are about 50 characters or shorter, well under 300, so the time is
    // that of checking them and not of cutting. It has to run before the answer is moved away.
    truncate_json_strings(answer, 300);
    auto result = to_tool_result(std::move(answer));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(Answer200Rows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
