// Recommendation tests for an agent: the scenarios it may answer (never
// their answer key), drafts it proposes for the user to review, and its
// recorded answers, which are scored but never sent back.
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/card_agent.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;
using service::OpenCrawlHandle;
using service::ServiceError;
using Refusal = tl::unexpected<std::string>;

// The job fetches the whole list and the page is cut from it here, so the total is that of all
// scenarios and not of the page.
asio::awaitable<ToolOutcome> list_scenarios(ToolContext c, ListScenariosParams p) {
  const std::string id = trimmed(p.crawl_id);
  auto job = [](OpenCrawlHandle& h) { return service::cards::list_scenarios(h); };
  auto scenarios = co_await on_open_crawl(c, id, std::move(job));
  if (!scenarios) co_return tool_error(scenarios.error());
  // With 250 scenarios and no limit given, offset 100 returns 100 rows and a next offset of 200;
  // offset 200 returns the last 50 and null, since 200 + 50 is not below 250. An offset past the
  // end gives no rows and null.
  const std::uint64_t total = scenarios->size(), offset = p.offset.value_or(0), limit = page_limit(p.limit, 100, 200);
  json::Value::Array rows;
  for (std::uint64_t i = offset; i < total && rows.size() < limit; ++i) {
    const auto& s = (*scenarios)[i];
    // Fields are named one by one, so whatever else a scenario holds stays out of the answer. A
    // missing scope is written as null, and the draft flag is turned round into "active".
    rows.push_back(json::Value::Object{{"id", s.id},
                                       {"name", s.name},
                                       {"need", s.need},
                                       {"scope", s.scope ? json::Value(*s.scope) : json::Value()},
                                       {"active", !s.draft}});
  }
  // Counted before the rows are moved into the answer below; afterwards their size would no longer
  // be reliable.
  const std::uint64_t returned = rows.size();
  json::Value answer = json::Value::Object{{"total", total}, {"offset", offset}};
  answer.set("returned", returned);
  answer.set("next_offset", next_offset(offset, returned, total));
  answer.set("scenarios", std::move(rows));
  co_return answer;
}

// The same checks as a scenario the user saves; a new id, and a draft.
service::Result<core::CardScenario> draft_of(const ScenarioParam& p, core::DateTime now) {
  // Only the name, need and scope come from the agent. Expected products are not copied, which is
  // what the answer of propose_scenarios tells the client.
  core::CardScenario s;
  s.name = p.name;
  s.need = p.need;
  s.scope = p.scope;
  s.draft = true;
  return service::cards::checked_scenario(std::move(s), now);
}

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<ToolOutcome> propose_scenarios(ToolContext c, ProposeScenariosParams p) {
  // Checked before the loop, so a call with 21 scenarios stores none of them.
  if (p.scenarios.size() > 20) co_return Refusal(std::string("at most 20 scenarios per call"));
  const std::string id = trimmed(p.crawl_id);
  std::uint64_t stored = 0;
  // One at a time: a refused scenario leaves those before it stored.
  for (const auto& given : p.scenarios) {
    auto scenario = draft_of(given, c.service->clock().now());
    if (!scenario) co_return tool_error(scenario.error());
    // The job owns its scenario, since it runs on the blocking pool. The value true only stands
    // for success; what counts is the error.
    auto job = [s = std::move(*scenario)](OpenCrawlHandle& h) -> service::Result<bool> {
      if (auto ok = service::cards::save_scenarios(h, {s}); !ok) return service::unexpected(ok.error());
      return true;
    };
    // If the second of three is refused, the first stays stored, the third is not tried, and the
    // client gets the error alone, without a count of what was stored.
    if (auto saved = co_await on_open_crawl(c, id, std::move(job)); !saved) co_return tool_error(saved.error());
    ++stored;
  }
  // An empty list comes straight here and answers 0, without the crawl being looked up.
  json::Value answer = json::Value::Object{{"proposed", stored}, {"draft", true}};
  answer.set("expected_products", "left to the user; any value sent by the agent is ignored");
  co_return answer;
}

#pragma GCC diagnostic pop

asio::awaitable<ToolOutcome> submit_recommendation(ToolContext c, SubmitRecommendationParams p) {
  // Applies even when no_fit is set: four products are refused although they would not be used.
  if (p.products.size() > 3) co_return Refusal(std::string("at most three products, best first"));
  service::cards::RecommendationAnswer answer;
  answer.scenario_id = p.scenario_id;
  answer.missing = p.missing;
  // With no_fit the list of products stays empty, whatever the agent sent along.
  if (!p.no_fit)
    for (const auto& product : p.products) {
      core::Recommendation r{product.url, {}};
      for (const auto& reason : product.reasons) r.reasons.push_back({reason.text, reason.quote});
      answer.products.push_back(std::move(r));
    }
  // The order matters: trimming first makes a label of blanks alone fall back to the default, and
  // keeps outer blanks out of the length. The limit counts characters, not bytes, so 100 accented
  // letters still pass.
  answer.run_label = trimmed(p.run_label);
  if (answer.run_label.empty()) answer.run_label = "Run";
  if (analysis::text::char_count(answer.run_label) > 100)
    co_return tool_error(ServiceError::invalid_input("the run label is longer than 100 characters"));
  const std::string id = trimmed(p.crawl_id);
  // The answer is moved into the job, so nothing after this line may read it. The captured service
  // pointer keeps card_runs_mu alive until the job, which hands that mutex on by reference, has
  // ended.
  auto job = [svc = c.service, answer = std::move(answer)](OpenCrawlHandle& h) -> service::Result<bool> {
    if (auto ok = service::cards::record_recommendation(*h.store, svc->card_runs_mu, answer, svc->clock().now()); !ok)
      return service::unexpected(ok.error());
    return true;
  };
  if (auto recorded = co_await on_open_crawl(c, id, std::move(job)); !recorded) co_return tool_error(recorded.error());
  co_return json::Value::Object{{"recorded", true}};
}

}  // namespace

// The strings are the names under which clients call the tools, and each template argument must be
// the record that its body takes.
void add_scenario_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<ListScenariosParams>(bodies, context, "list_scenarios", list_scenarios);
  add_tool<ProposeScenariosParams>(bodies, context, "propose_scenarios", propose_scenarios);
  add_tool<SubmitRecommendationParams>(bodies, context, "submit_recommendation", submit_recommendation);
}

}  // namespace brinvalk::mcp::tools
