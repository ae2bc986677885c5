/*
 * Covers the demo's product cards: the fixed catalogue, queries over the cards, decisions on
 * proposed properties, test scenarios with their stored runs, and the exports that the demo
 * refuses. Most tests go through a backend with a frozen clock, so timestamps can be compared
 * exactly. Changes made through one call, such as a decision or a saved scenario, are read back
 * through another to show that they were stored. Each test gets a backend of its own, so these
 * changes do not reach the next one.
 */
#include <gtest/gtest.h>

#include "backend/demo/cards.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "brinvalk/testkit/scoped_env.hpp"

namespace demo = brinvalk::backend::demo;
namespace core = brinvalk::core;
using brinvalk::backend::CardsQuery;
using core::CardPropertyStatus;

namespace {

const std::chrono::system_clock::time_point kNow{std::chrono::milliseconds(1'794'000'000'000)};

std::shared_ptr<demo::DemoBackend> fixed_backend() {
  // The clock is passed as a function and returns the same instant on every call, so time never
  // advances within a test.
  return demo::new_demo_backend([] { return kNow; });
}

// The path has to bring its own leading slash; nothing is put between host and path.
std::string shop(std::string_view path) { return "https://" + std::string(demo::kShopHost) + std::string(path); }

}  // namespace

TEST(DemoCards, Catalogue) {
  const auto cards = demo::catalogue_cards(core::millis_to_datetime(0));
  ASSERT_EQ(cards.size(), 3U);
  EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](const auto& c) { return c.kind == core::CardKind::Product; }), 2);
  EXPECT_TRUE(cards[0].notes.empty());
  EXPECT_EQ(cards[1].notes, std::vector<std::string>{"The page declares a price the content text does not show."});
  // Properties are addressed by position here, so their order within a card is part of what is
  // checked: price must be the fifth.
  EXPECT_EQ(cards[1].properties[4].key, "price");
  EXPECT_EQ(cards[1].properties[4].status, CardPropertyStatus::NotFound);
  std::size_t proposed = 0;
  for (const auto& c : cards)
    for (const auto& p : c.properties) {
      // Origin and status go together: a proposed property names its proposer and has the agent as
      // source, while any other comes from the page's JSON-LD and names nobody.
      if (p.status == CardPropertyStatus::Proposed) {
        ++proposed;
        EXPECT_EQ(p.proposed_by, "Claude");
        EXPECT_EQ(p.source, core::CardPropertySource::Agent);
      } else {
        EXPECT_FALSE(p.proposed_by);
        EXPECT_EQ(p.source, core::CardPropertySource::JsonLd);
      }
    }
  EXPECT_EQ(proposed, 2U);
  EXPECT_EQ(cards[0].properties[6].value.size(), 9U);  // the article number
  // The test answer cites the trail shoe by its 49-character URL.
  const auto answer = demo::test_answer(core::AnswerOutcome::Passed, {}, {}, 1.0);
  // Using at() makes an empty ranking end in an exception instead of an invalid read.
  EXPECT_EQ(answer.answer.ranking.at(0).url.size(), 49U);
}

TEST(DemoCards, RowsFiltersSortAndPaging) {
  auto backend = fixed_backend();
  // Three cards are built, one of them without HTML; the query below has to report the same two
  // numbers.
  EXPECT_EQ(*backend->build_cards(), (brinvalk::backend::CardsBuilt{3, 1}));
  CardsQuery q;
  auto page = *backend->query_cards(q);
  EXPECT_EQ(page.total, 3U);
  EXPECT_EQ(page.without_html, 1U);
  // Each entry pairs a filter code with the number of cards it keeps out of three. The groups
  // overlap, so the totals are not meant to add up.
  const struct {
    std::uint8_t filter;
    std::uint64_t total;
  } kChips[] = {{1, 2}, {6, 2}, {5, 1}, {3, 1}};
  for (const auto& chip : kChips) {
    q.filter = chip.filter;
    EXPECT_EQ(backend->query_cards(q)->total, chip.total) << int(chip.filter);
  }
  q = {};
  // Sort key 8 orders by bot hits, and 18 is the highest in the sample.
  q.sort = 8;
  q.descending = true;
  EXPECT_EQ(backend->query_cards(q)->rows.front().bot_hits, 18U);
  q.sort = 0;
  q.descending = false;
  page = *backend->query_cards(q);
  EXPECT_EQ(page.rows.back().kind, core::CardKind::Page);
  // Key 9 gives address order. Ascending still applies, because the flag was reset for the query
  // before.
  q.sort = 9;
  page = *backend->query_cards(q);
  EXPECT_TRUE(std::is_sorted(page.rows.begin(), page.rows.end(), [](auto& a, auto& b) { return a.url < b.url; }));
  q = {};
  // The search text is trimmed and its case ignored, so the padded capitals still find the one
  // card.
  q.search = "  RIDGE ";
  EXPECT_EQ(backend->query_cards(q)->total, 1U);
  // Full Unicode lower case, as the crawl store's search: the Kelvin sign is a k.
  q.search = "JAC\u212AET";
  EXPECT_EQ(backend->query_cards(q)->total, 1U);
  q = {};
  // An offset beyond the three cards returns no rows, yet the total stays 3 and the offset comes
  // back as given, not pulled back to the end.
  q.offset = 5;
  page = *backend->query_cards(q);
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.total, 3U);
  EXPECT_EQ(page.offset, 5U);
}

TEST(DemoCards, ProposalDecisionsAndDetail) {
  auto backend = fixed_backend();
  const std::string ridge = shop("/products/ridge-jacket");
  ASSERT_TRUE(backend->decide_card_proposal(ridge, "material", false));
  // Fetches the card anew on each call, so it sees what the backend stored. A card without the
  // property gives Stale, which neither expectation accepts.
  auto material = [&] {
    const auto card = backend->card_detail(ridge, false);
    for (const auto& p : card->properties)
      if (p.key == "material") return p.status;
    return CardPropertyStatus::Stale;
  };
  EXPECT_EQ(material(), CardPropertyStatus::Rejected);
  // A decision is not final: the rejected proposal can still be accepted.
  ASSERT_TRUE(backend->decide_card_proposal(ridge, "material", true));
  EXPECT_EQ(material(), CardPropertyStatus::Accepted);
  // The accepted proposal no longer counts as one.
  CardsQuery q;
  q.filter = 5;
  EXPECT_EQ(backend->query_cards(q)->total, 1U);

  // With the flag set, the detail holds only properties that are filled in.
  const auto published = backend->card_detail(ridge, true);
  for (const auto& p : published->properties) EXPECT_TRUE(core::cards::is_filled(p)) << p.key;
  // Addresses are compared exactly, so the same one with a trailing slash is a different page, and
  // the message quotes it as asked.
  EXPECT_EQ(backend->card_detail(ridge + "/", false).error(), ridge + "/ is not in this crawl");
}

TEST(DemoCards, ScenariosRunsAndFixedAnswers) {
  auto backend = fixed_backend();
  // The two scenarios a fresh demo starts with, the trail one that the
  // canned runs answer and a draft.
  const auto canned = backend->card_scenarios().value();
  ASSERT_EQ(canned.size(), 2U);
  EXPECT_EQ(canned[0].id, "s-trail");
  EXPECT_EQ(canned[0].need, "I run on wet trails, my feet are wide and I spend up to 150 EUR.");
  EXPECT_EQ(canned[0].expected, std::vector<std::string>{shop("/products/aria-2")});
  EXPECT_EQ(canned[0].scope, "/products/");
  EXPECT_FALSE(canned[0].draft);
  EXPECT_EQ(canned[1].id, "s-winter");
  EXPECT_EQ(canned[1].name, "Winter jacket for commuting");
  EXPECT_EQ(canned[1].need, "A waterproof jacket for -5 \u00B0C, worn on a bike every morning, under 200 EUR.");
  EXPECT_TRUE(canned[1].draft);
  EXPECT_TRUE(canned[1].must_not.empty());
  EXPECT_EQ(canned[1].expected, std::vector<std::string>{shop("/products/ridge-jacket")});
  EXPECT_EQ(canned[0].updated_at, canned[1].updated_at);
  ASSERT_TRUE(canned[0].updated_at);
  // The timestamp equals the injected instant to the millisecond, so scenarios are stamped from
  // that clock and not from the system's.
  EXPECT_EQ(core::datetime_to_millis(*canned[0].updated_at),
            std::chrono::duration_cast<std::chrono::milliseconds>(kNow.time_since_epoch()).count());
  // Clears the two initial scenarios so that the sizes checked below count only those saved here.
  // The loop runs over a copy, which the deletions do not touch.
  for (const auto& c : canned) ASSERT_TRUE(backend->delete_card_scenario(c.id));

  core::CardScenario s;
  s.name = "Rain jacket";
  // A scope of blanks only is stored as no scope at all.
  s.scope = "   ";
  const auto saved = *backend->save_card_scenario(s);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(saved.id.rfind("s-", 0), 0U);
  EXPECT_FALSE(saved.scope);
  ASSERT_TRUE(saved.updated_at);
  // The copy carries the assigned id, so saving it replaces the stored scenario instead of adding
  // one.
  auto again = saved;
  again.name = "Rain jacket, renamed";
  backend->save_card_scenario(again);
  auto stored = *backend->card_scenarios();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].name, "Rain jacket, renamed");
  // The original still has no id, so saving it again creates a new scenario. The clock stands
  // still between the two saves, so the ids cannot differ by time alone.
  const auto second = *backend->save_card_scenario(s);
  EXPECT_NE(second.id, saved.id);
  backend->delete_card_scenario(saved.id);
  EXPECT_EQ(backend->card_scenarios()->size(), 1U);

  const auto runs = *backend->card_test_results();
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].id, "run-baseline");
  EXPECT_EQ(runs[0].answers[0].scored.outcome, core::AnswerOutcome::Partial);
  EXPECT_EQ(runs[0].answers[0].answer.missing.size(), 2U);
  EXPECT_EQ(runs[1].answers[0].scored.grounded, 1.0);
  // The runs are exactly 48 hours apart, which is 172,800,000 milliseconds.
  EXPECT_EQ(core::datetime_to_millis(*runs[1].started_at) - core::datetime_to_millis(*runs[0].started_at),
            48LL * 3600 * 1000);

  const auto defaults = *backend->cards_export_defaults();
  EXPECT_EQ(defaults.seller_name, demo::kShopName);
  EXPECT_EQ(defaults.target_countries, (std::vector<std::string>{"IT", "DE"}));
  EXPECT_EQ(defaults.llms_section_limit, 50U);
  EXPECT_TRUE(defaults.openai_feed && defaults.merchant_feed && !defaults.include_unverified_price);
  {
    // The backend was built before this override, so the directory is worked out when it is asked
    // for and not at construction. The braces keep the override's lifetime to this one check.
    brinvalk::testkit::ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(backend->ai_export_dir(), "/var/tmp/brinvalk-demo/ai-pages");
  }
}

TEST(DemoCards, AiFixAndExportsThatNeedTheLiveBackend) {
  auto backend = fixed_backend();
  const std::string home = demo::page_url_for_index(0);
  const auto prompt = backend->ai_fix_prompt(home);
  // The error text is read only when the assertion fails, that is, when there is an error to read.
  ASSERT_TRUE(prompt) << prompt.error();
  // The prompt must name the page it is about as well as the finding to be fixed.
  EXPECT_NE(prompt->find(home), std::string::npos);
  EXPECT_NE(prompt->find("structured_data.missing"), std::string::npos);
  EXPECT_EQ(backend->ai_fix_prompt("https://elsewhere.example/x").error(),
            "No data for https://elsewhere.example/x in this crawl.");
  // These calls report an error with a fixed text, so a caller gets a message to show and not a
  // silent success. The wording is compared in full.
  EXPECT_EQ(backend->export_ai_fix("/tmp/x.zip").error(), "This backend cannot write the AI fix package.");
  EXPECT_EQ(backend->export_reports({core::Report{}}, core::Format::Csv, "/tmp").error(), "Reports need the live backend");
  EXPECT_EQ(backend->export_sitemaps({}, "/tmp").error(), "Sitemaps need the live backend");
  EXPECT_EQ(backend->bulk_export({}, "/tmp/x.csv").error(), "Bulk exports need the live backend");
}
