/*
 * Turns an agent's card proposals and recommendation answers into records in a crawl's store,
 * checking them against the stored pages first. A proposal is validated against the card and text
 * of its page, and those that pass are saved with the status Proposed. A recommendation is scored
 * against its scenario and filed in the test run that carries its label. A refused proposal comes
 * back as a reason in the results, whereas a store failure before or during the main save ends the
 * call with an error.
 */
#include "brinvalk/service/card_agent.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "brinvalk/analysis/card_proposals.hpp"
#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::service::cards {

namespace {

auto store_error(const core::CoreError& e) { return unexpected(error::from_store_error(e)); }

// The page's record, which must be a card page.
Result<core::PageRecord> card_page(store::CrawlStore& store, std::string_view url) {
  // Two layers of failure: the outer result is a failed read of the store, the inner optional a
  // URL the crawl does not hold. The caller gets the store's error for the first and not_found for
  // the second.
  auto record = store.page_record_by_url(url);
  if (!record) return store_error(record.error());
  if (!*record) return unexpected(ServiceError::not_found(std::string(url) + " is not in this crawl"));
  if (!is_card_page(**record))
    return unexpected(
        ServiceError::invalid_input("this URL has no card: cards are built for internal, indexable HTML pages"));
  return std::move(**record);
}

}  // namespace

Result<CardOfPage> card_of_page(store::CrawlStore& store, std::string_view given) {
  // The lookups below need the URL as the store spells it, so the given text is translated once
  // and only the translated one is used from here on.
  auto as_stored = store::url_as_stored(store, given);
  if (!as_stored) return store_error(as_stored.error());
  const std::string& url = *as_stored;
  auto page = card_page(store, url);
  if (!page) return unexpected(page.error());
  auto stored = store.card_props_for_url(url);
  if (!stored) return store_error(stored.error());
  // The card joins the page record with the properties stored for its URL. The text is empty when
  // the record has no data, so callers can pass it on without a check.
  CardOfPage out{analysis::cards::build_page_card(*page, *stored), page->data ? page->data->text : std::string()};
  return out;
}

// One walk over the page records hands each to add_page_card, which gathers the cards in `out`. A
// failed walk returns its error and drops the cards gathered so far.
Result<std::vector<core::PageCard>> collect_page_cards(store::CrawlStore& store) {
  PageCards out;
  auto walked =
      store.for_each_page_record([&](const core::PageRecord& page) { return add_page_card(out, store, page); });
  if (!walked) return store_error(walked.error());
  return std::move(out.cards);
}

// Answers one result per proposal, in the order given; a result without a reason was accepted.
// Accepted ones are saved together after the loop, so a failed save returns an error instead of
// results that claim acceptance.
Result<std::vector<ProposalResult>> propose_properties(store::CrawlStore& store, std::string_view url,
                                                       const std::vector<Proposal>& proposals,
                                                       const std::optional<std::string>& proposed_by,
                                                       core::DateTime now) {
  auto card = card_of_page(store, url);
  if (!card) return unexpected(card.error());
  const std::string& page_url = card->card.url;  // the stored text of the URL given
  std::vector<ProposalResult> results;
  std::vector<core::CardProperty> accepted;
  std::set<std::string> seen;
  for (const auto& p : proposals) {
    ProposalResult r{p.key, std::nullopt};
    // The key counts as seen before it is validated, so only its first proposal is looked at. With
    // the same key sent twice, the second is refused even when the first one failed validation.
    if (!seen.insert(p.key).second) r.reason = "the same property appears twice in one call";
    else r.reason = analysis::cards::validate_proposal(card->card, card->text, p.key, p.value, p.quote);
    if (!r.reason) {
      core::CardProperty prop;
      prop.url = page_url;
      prop.key = p.key;
      // What was checked: the value and the quote without the white space
      // around them, which would otherwise reach the feeds and the copies.
      prop.value = std::string(core::trim_unicode_ws(p.value));
      prop.evidence = std::string(core::trim_unicode_ws(p.quote));
      // Properties of group 1 are stored as inferences, those of any other group as facts.
      prop.property_class = core::cards::property_group(p.key) == 1 ? core::CardPropertyClass::Inference
                                                                   : core::CardPropertyClass::Fact;
      prop.source = core::CardPropertySource::Agent;
      prop.status = core::CardPropertyStatus::Proposed;
      prop.proposed_by = proposed_by;
      prop.created_at = prop.updated_at = now;
      accepted.push_back(std::move(prop));
    }
    results.push_back(std::move(r));
  }
  if (!accepted.empty()) {
    if (auto saved = store.save_card_props(accepted); !saved) return store_error(saved.error());
    // The proposals are stored: a card row left behind does not undo them,
    // and the next card build brings it up to date.
    if (auto ok = refresh_card_row(store, page_url); !ok)
      spdlog::warn("card row of {} not updated: {}", page_url, ok.error().display());
  }
  return results;
}

// Checks run from cheap to costly: the scenario, the size limits, then the page reads for scoring.
// The store is written only by the last call, so any earlier refusal leaves the test runs as they
// were.
Status record_recommendation(store::CrawlStore& store, std::mutex& runs_lock, const RecommendationAnswer& answer,
                             core::DateTime now) {
  // Held from here to the save, because a run is read whole, changed and written back whole.
  // Without it, two answers under one label could both start from the same copy, and the later
  // save would lose the earlier answer.
  std::lock_guard lock(runs_lock);
  auto scenarios = store.list_card_scenarios();
  if (!scenarios) return store_error(scenarios.error());
  auto scenario = std::find_if(scenarios->begin(), scenarios->end(),
                               [&](const core::CardScenario& s) { return s.id == answer.scenario_id; });
  if (scenario == scenarios->end()) return unexpected(ServiceError::not_found("unknown scenario"));
  if (scenario->draft)
    return unexpected(ServiceError::invalid_input(
        "this scenario is still a draft: the user must review and activate it first"));
  // The tools refuse more first, with their own wording; every caller meets the same limit here.
  if (answer.products.size() > 3) return unexpected(ServiceError::invalid_input("at most three products per answer"));
  if (answer.missing.size() > 20)
    return unexpected(ServiceError::invalid_input("at most 20 missing-information entries per answer"));
  for (const auto& product : answer.products) {
    if (product.reasons.size() > 20) return unexpected(ServiceError::invalid_input("at most 20 reasons per product"));
    // Lengths are counted in characters, not bytes, and the limits are inclusive: 500 characters
    // pass and 501 are refused.
    for (const auto& reason : product.reasons)
      if (analysis::text::char_count(reason.text) > 500 || analysis::text::char_count(reason.quote) > 500)
        return unexpected(ServiceError::invalid_input("a reason or its quote is longer than 500 characters"));
  }
  // What each product's reasons may quote: its filled facts, then its page text.
  std::vector<std::pair<std::string, std::optional<std::string>>> grounds;
  for (const auto& product : answer.products) {
    auto record = store.page_record_by_url(product.url);
    if (!record) return store_error(record.error());
    // Stays none when the crawl does not hold the product's URL. Such a product does not fail the
    // call; its quotes simply count as ungrounded when scored.
    std::optional<std::string> text;
    if (*record) {
      auto stored = store.card_props_for_url(product.url);
      if (!stored) return store_error(stored.error());
      auto card = analysis::cards::build_page_card(**record, *stored);
      std::vector<core::CardProperty> filled;
      for (const auto* p : core::cards::filled_card_properties(card.properties)) filled.push_back(*p);
      // The facts come before the page text with a line break between them, so that the last fact
      // and the first word of the page do not run together.
      std::string t = analysis::cards::facts_text(filled) + "\n";
      if ((*record)->data) t += (*record)->data->text;
      text = std::move(t);
    }
    grounds.emplace_back(product.url, std::move(text));
  }
  // A quote is grounded only in the facts and text of the product it was given for, not in those
  // of another product in the answer. An empty quote is refused here before the text search.
  auto grounded = [&](std::string_view url, std::string_view quote) {
    for (const auto& [u, text] : grounds)
      if (u == url) return text && !quote.empty() && analysis::cards::text_contains(*text, quote);
    return false;
  };
  auto scored = analysis::cards::score_recommendations(scenario->expected, scenario->must_not, answer.products, grounded);

  auto runs = store.list_card_runs();
  if (!runs) return store_error(runs.error());
  // Runs are matched by label, so answers sent under the same label gather in one run, which keeps
  // its id and start time. A label not yet used starts a new run.
  auto run = std::find_if(runs->begin(), runs->end(), [&](const core::CardRun& r) { return r.label == answer.run_label; });
  core::CardRun updated;
  if (run != runs->end()) {
    updated = *run;
  } else {
    // The limit applies to new runs only: a crawl that has reached it still takes further answers
    // under its existing labels.
    if (runs->size() >= kMaxCardRuns)
      return unexpected(ServiceError::invalid_input(
          "this crawl already has 100 test runs: use a new crawl or fewer labels"));
    updated.id = new_scenario_id();
    updated.label = answer.run_label;
    updated.started_at = now;
  }
  // A run keeps one answer per scenario. Answering a scenario again removes its former answer and
  // adds the new one at the end.
  std::erase_if(updated.answers, [&](const core::CardRunAnswer& a) { return a.scenario_id == scenario->id; });
  core::CardRunAnswer entry;
  entry.scenario_id = scenario->id;
  entry.scenario_name = scenario->name;
  entry.answer = core::ScenarioAnswer{scenario->id, answer.products, answer.missing};
  entry.scored = std::move(scored);
  updated.answers.push_back(std::move(entry));
  if (auto saved = store.save_card_run(updated); !saved) return store_error(saved.error());
  return {};
}

}  // namespace brinvalk::service::cards
