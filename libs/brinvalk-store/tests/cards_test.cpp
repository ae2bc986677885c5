/*
 * Tests how the store keeps cards, their properties and the scenarios and runs that test them.
 * Records are saved through the store and read back through its lists and queries, checking order,
 * defaults and what a second save replaces. In several places raw SQL first puts a value into a
 * table that the API would not write, to fix what the reader falls back to.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace {
// A card time from milliseconds, as the tables store it.
brinvalk::core::CardTime at_ms(std::int64_t ms) { return brinvalk::core::millis_to_datetime(ms); }
}  // namespace

using namespace brinvalk;
using namespace brinvalk::store;

namespace {

// The build time is fixed, so a card read back can be compared whole with the one saved.
core::Card card(const std::string& url, core::CardKind kind, std::optional<std::string> title,
                std::optional<double> rank = {}) {
  core::Card c;
  c.url = url;
  c.kind = kind;
  c.title = std::move(title);
  c.internal_rank = rank;
  c.built_at = at_ms(1700000000000);
  return c;
}

std::vector<std::string> urls_of(const CardPage& page) {
  std::vector<std::string> out;
  for (const auto& c : page.cards) out.push_back(c.url);
  return out;
}

}  // namespace

TEST(Cards, ReplaceListAndQuery) {
  StoreFixture f;
  EXPECT_FALSE(*f.store->has_cards());
  // The three cards differ on purpose: only p1 has missing_openai set, only /page lacks a title,
  // and only shoes-p2 lacks a rank. The filters and sorts below tell them apart by this.
  auto p1 = card("https://s/p1", core::CardKind::Product, "Red SHOES", 0.5);
  p1.missing_openai = 2;
  ASSERT_TRUE(f.store->replace_cards({p1, card("https://s/page", core::CardKind::Page, std::nullopt, 0.9),
                                      card("https://s/shoes-p2", core::CardKind::Product, "Ärger")}));
  EXPECT_TRUE(*f.store->has_cards());
  std::vector<core::Card> listed;
  ASSERT_TRUE(f.store->list_cards([&](const core::Card& c) {
    listed.push_back(c);
    // Returning false stops the listing, so exactly one card arrives although three are stored.
    return false;
  }));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], p1);

  // A duplicate URL fails the whole replacement and keeps the old cards.
  EXPECT_FALSE(f.store->replace_cards({card("https://s/x", core::CardKind::Page, {}), card("https://s/x", core::CardKind::Page, {})}));
  EXPECT_EQ(f.store->query_cards_page({})->total, 3u);

  auto q = [&](CardQuery query) { return *f.store->query_cards_page(query); };
  // The default order is not by URL, which would put /page second.
  EXPECT_EQ(urls_of(q({})), (std::vector<std::string>{"https://s/p1", "https://s/shoes-p2", "https://s/page"}));
  CardQuery search;
  search.search = "  shoes ";
  // The search text is trimmed and matched against title and URL: p1 is found by "Red SHOES", the
  // other by "shoes-p2" in its URL.
  EXPECT_EQ(urls_of(q(search)), (std::vector<std::string>{"https://s/p1", "https://s/shoes-p2"}));
  // Letter case is ignored beyond ASCII too: the title as shown, and in
  // either case, finds its card.
  for (const char* text : {"Ärger", "ärger", "ÄRGER"}) {
    search.search = text;
    EXPECT_EQ(urls_of(q(search)), std::vector<std::string>{"https://s/shoes-p2"}) << text;
  }
  CardQuery none;
  // Filter and kind must both hold, and no card is both a product and a plain page.
  none.filter = CardFilter::Products;
  none.kind = core::CardKind::Page;
  EXPECT_EQ(q(none).total, 0u);
  CardQuery missing;
  missing.filter = CardFilter::Missing;
  EXPECT_EQ(urls_of(q(missing)), std::vector<std::string>{"https://s/p1"});
  CardQuery by_rank;
  by_rank.sort = CardSort::InternalRank;
  EXPECT_EQ(urls_of(q(by_rank)).front(), "https://s/shoes-p2");  // no rank sorts first
  by_rank.descending = true;
  // Descending gives 0.9, 0.5, then no rank, so skipping two leaves the unranked card.
  by_rank.offset = 2;
  auto last = q(by_rank);
  EXPECT_EQ(urls_of(last), std::vector<std::string>{"https://s/shoes-p2"});
  EXPECT_EQ(last.offset, 2u);
  // An offset past the end gives an empty page. As a signed 64-bit integer in SQLite this value
  // would be -1, and a negative OFFSET counts as 0, which would return the first cards instead.
  by_rank.offset = UINT64_MAX;
  EXPECT_TRUE(q(by_rank).cards.empty());

  // Replacing with an empty list is valid and clears the cards.
  ASSERT_TRUE(f.store->replace_cards({}));
  EXPECT_FALSE(*f.store->has_cards());
}

TEST(Cards, PageLimits) {
  StoreFixture f;
  std::vector<core::Card> cards;
  // One card more than the largest page, so a full page of 10,000 shows the limit at work and not
  // the end of the data.
  for (int i = 0; i < 10001; ++i) cards.push_back(card("https://s/" + std::to_string(i), core::CardKind::Page, {}));
  ASSERT_TRUE(f.store->replace_cards(cards));
  CardQuery q;
  EXPECT_EQ(f.store->query_cards_page(q)->cards.size(), 100u);
  // A limit above the maximum is lowered to 10,000, not refused; without a limit a page has 100
  // cards.
  q.limit = 20000;
  EXPECT_EQ(f.store->query_cards_page(q)->cards.size(), 10000u);
}

TEST(Cards, PropertiesAndMeta) {
  StoreFixture f;
  core::CardProperty p;
  p.url = "https://s/p";
  p.key = "price";
  p.value = "9";
  p.status = core::CardPropertyStatus::Proposed;
  p.source = core::CardPropertySource::Agent;
  p.created_at = at_ms(1000);
  core::CardProperty q = p;
  q.key = "brand";
  q.created_at = at_ms(-5);  // before the epoch: reads back absent
  ASSERT_TRUE(f.store->save_card_props({p, q}));
  auto props = *f.store->card_props_for_url("https://s/p");
  ASSERT_EQ(props.size(), 2u);
  // Properties come back by key, brand before price, although price was saved first.
  EXPECT_EQ(props[0].key, "brand");
  EXPECT_EQ(props[0].created_at, std::nullopt);
  // No updated_at was set on p, so the store filled it in.
  EXPECT_EQ(props[1].updated_at, at_ms(1000));  // stored from created_at
  EXPECT_EQ(props[1].status, core::CardPropertyStatus::Proposed);

  p.value = "10";
  p.updated_at = at_ms(2000);
  // Same URL and key, so this save updates the existing price row; its value turns from 9 to 10
  // and no third property appears.
  ASSERT_TRUE(f.store->save_card_props({p}));
  // A status the code does not know reads back as Verified, not as an error, and replaces the
  // Proposed that was saved.
  f.sql("UPDATE card_props SET status='someday' WHERE key='brand'");
  std::vector<core::CardProperty> all;
  ASSERT_TRUE(f.store->all_card_props([&](const core::CardProperty& c) {
    all.push_back(c);
    return true;
  }));
  EXPECT_EQ(all[0].status, core::CardPropertyStatus::Verified);
  EXPECT_EQ(all[1].value, "10");
  EXPECT_EQ(all[1].updated_at, at_ms(2000));

  // A key that was never set is an empty optional inside a successful result.
  EXPECT_EQ(*f.store->cards_meta("last_export"), std::nullopt);
  ASSERT_TRUE(f.store->set_cards_meta("last_export", "{}"));
  EXPECT_EQ(*f.store->cards_meta("last_export"), "{}");
  // The name is stored with a "cards." prefix, which callers leave out, in the general meta table.
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM meta WHERE key='cards.last_export'"), 1);
}

TEST(CardTests, ScenariosAndRuns) {
  StoreFixture f;
  core::CardScenario s{"s1", "Zeta shoes", "red shoes", {"https://s/p1"}, {}, std::nullopt, true, std::nullopt};
  ASSERT_TRUE(f.store->save_card_scenario(s));
  s.id = "s2";
  s.name = "Alpha bags";
  s.updated_at = at_ms(1234);
  ASSERT_TRUE(f.store->save_card_scenario(s));
  // Damages the stored list so that it no longer parses; it must read back as an empty list
  // without failing the whole query.
  f.sql("UPDATE card_scenarios SET must_not='{not a list' WHERE id='s1'");
  auto scenarios = *f.store->list_card_scenarios();
  ASSERT_EQ(scenarios.size(), 2u);
  // Scenarios are listed by name, so s2, "Alpha bags", comes before s1, "Zeta shoes", although it
  // was saved second.
  EXPECT_EQ(scenarios[0], s);
  EXPECT_GT(brinvalk::core::datetime_to_millis(scenarios[1].updated_at.value_or(brinvalk::core::DateTime{})), 1700000000000);  // the time of saving
  EXPECT_TRUE(scenarios[1].must_not.empty());

  // The answer's inner id "ignored" is not what comes back: reading gives the outer scenario id,
  // s1. The scored details are not stored either.
  core::CardRunAnswer a1{"s1", "Zeta shoes", {"ignored", {{"https://s/p1", {{"red", "Red shoes"}}}}, {"size"}},
                         {core::AnswerOutcome::Passed, 0.75, {"kept only in memory"}}};
  core::CardRunAnswer a2 = a1;
  a2.scenario_id = "s2";
  a2.scenario_name = "Alpha bags";
  a2.scored.outcome = core::AnswerOutcome::Partial;
  ASSERT_TRUE(f.store->save_card_run({"r1", "first", at_ms(1000), {a1}}));
  // a2 is passed twice, but a run keeps one answer per scenario, so r2 ends up with two answers
  // and not three.
  ASSERT_TRUE(f.store->save_card_run({"r2", "second", at_ms(2000), {a1, a2, a2}}));
  // Saving under an existing run id replaces the run: r1 gets the new label, and its answer for s1
  // gives way to the one for s2.
  ASSERT_TRUE(f.store->save_card_run({"r1", "first again", at_ms(1000), {a2}}));
  // An unknown outcome reads back as Failed, and the integer 1 as the score 1.0.
  f.sql("UPDATE card_run_answers SET outcome='great', grounded=1 WHERE run_id='r1'");

  auto runs = *f.store->list_card_runs();
  ASSERT_EQ(runs.size(), 2u);
  // The newest run comes first: r2 at 2000 ms, then r1 at 1000 ms. Within a run the answers follow
  // scenario name, so Alpha precedes Zeta.
  EXPECT_EQ(runs[0].id, "r2");
  ASSERT_EQ(runs[0].answers.size(), 2u);
  EXPECT_EQ(runs[0].answers[0].scenario_name, "Alpha bags");
  const auto& zeta = runs[0].answers[1];
  EXPECT_EQ(zeta.answer.scenario_id, "s1");
  EXPECT_EQ(zeta.answer.ranking, a1.answer.ranking);
  EXPECT_EQ(zeta.answer.missing, a1.answer.missing);
  EXPECT_TRUE(zeta.scored.details.empty());
  EXPECT_EQ(runs[1].label, "first again");
  EXPECT_EQ(runs[1].answers.at(0).scored.outcome, core::AnswerOutcome::Failed);
  EXPECT_EQ(runs[1].answers.at(0).scored.grounded, 1.0);

  // Deleting a scenario also deletes its answers in saved runs, but not the runs: r1 remains with
  // none, and r2 keeps the one for s1.
  ASSERT_TRUE(f.store->delete_card_scenario("s2"));
  runs = *f.store->list_card_runs();
  EXPECT_TRUE(runs[1].answers.empty());
  EXPECT_EQ(runs[0].answers.size(), 1u);
  EXPECT_EQ(f.store->list_card_scenarios()->size(), 1u);
}
